/*
 * Adds up what a document's entity references stand for without building the expanded text. A walk
 * over the tree finds the references in content and attributes, and each is looked up by name and
 * sized from its entity's text, recursively for nested ones. Sizes are remembered per entity, so
 * deep nesting costs little time, and sums are capped just past the limit, which ends the count
 * early.
 */
#include "entity_expansion.h"

#include <libxml/entities.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "tree_walk.h"

namespace {

struct expansion_count {
    const xmlDoc *doc;
    unsigned long long limit;
    // Each entity's expansion, once counted; an entity being counted has
    // the limit, so that a loop stops at once.
    std::unordered_map<const xmlEntity *, unsigned long long> sizes;
};

// Anything over the limit becomes limit + 1, which still reads as too much and keeps repeated sums
// from overflowing: with a limit of 10, 8 and 7 give 11.
unsigned long long capped_sum(const expansion_count &count, unsigned long long a,
                              unsigned long long b) {
    return std::min(a + b, count.limit + 1);
}

// Declared ahead because it and size_of_text call each other.
unsigned long long size_of(expansion_count &count, const xmlEntity *entity);

// The entity's replacement text holds its character references already
// replaced, and references to general entities as they are written.
unsigned long long size_of_text(expansion_count &count, const xmlChar *text) {
    unsigned long long size = 0;
    for (const xmlChar *at = text; at && *at && size <= count.limit;) {
        const xmlChar *semicolon = *at == '&' ? reinterpret_cast<const xmlChar *>(std::strchr(
                                                    reinterpret_cast<const char *>(at), ';'))
                                              : nullptr;
        // With b declared as "xy", the text "a&b;c" counts 1 + 2 + 1 = 4. An empty or unknown name
        // is no reference: its ampersand counts as one byte and the scan goes on right after it.
        if (semicolon && semicolon > at + 1) {
            xmlChar *name = xmlStrndup(at + 1, static_cast<int>(semicolon - at - 1));
            const xmlEntity *inner = xmlGetDocEntity(count.doc, name);
            xmlFree(name);
            if (inner) {
                size = capped_sum(count, size, size_of(count, inner));
                at = semicolon + 1;
                continue;
            }
        }
        size = capped_sum(count, size, 1);
        ++at;
    }
    return size;
}

unsigned long long size_of(expansion_count &count, const xmlEntity *entity) {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        return 1;
    }
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
        return 0; // external: never loaded
    }
    // The entry goes in before the text is scanned, already over the limit: an entity that leads
    // back to itself finds it and the recursion ends.
    auto [known, added] = count.sizes.try_emplace(entity, count.limit + 1);
    if (!added) {
        return known->second;
    }
    unsigned long long size = size_of_text(count, entity->content);
    // Looked up again rather than written through known, as entries added for nested entities may
    // have rehashed the map and invalidated that iterator.
    count.sizes[entity] = size;
    return size;
}

unsigned long long size_of_reference(expansion_count &count, const xmlNode *reference) {
    const xmlEntity *entity = xmlGetDocEntity(count.doc, reference->name);
    return entity ? size_of(count, entity) : 0;
}

} // namespace

unsigned long long entity_expansion(const xmlDoc *doc, unsigned long long limit) {
    expansion_count count{doc, limit, {}};
    unsigned long long total = 0;
    xmlNode *top = xmlDocGetRootElement(doc);
    // Entity content is not entered: its references are counted in the
    // entity's size.
    for (xmlNode *node = top; node && total <= limit;
         node = next_in_subtree(node, top, node->type == XML_ELEMENT_NODE)) {
        if (node->type == XML_ENTITY_REF_NODE) {
            total = capped_sum(count, total, size_of_reference(count, node));
        } else if (node->type == XML_ELEMENT_NODE) {
            // Attributes are not among an element's children, so their values are gone through
            // here.
            for (const xmlAttr *attribute = node->properties; attribute;
                 attribute = attribute->next) {
                for (const xmlNode *child = attribute->children; child; child = child->next) {
                    if (child->type == XML_ENTITY_REF_NODE) {
                        total = capped_sum(count, total, size_of_reference(count, child));
                    }
                }
            }
        }
    }
    return total;
}

bool entity_expansion_within_bound(const xmlDoc *doc, unsigned long long document_bytes,
                                   char *reason, std::size_t size) {
    if (!doc->intSubset || !doc->intSubset->entities) {
        return true;
    }
    // A document of 1000 bytes may expand to 5 * 1000 + 1000000 = 1005000. The count can come back
    // as limit + 1 at most, enough for the comparison but not the true size, so the message gives
    // only the limit.
    unsigned long long limit =
        entity_expansion_factor * document_bytes + entity_expansion_allowance;
    if (entity_expansion(doc, limit) <= limit) {
        return true;
    }
    std::snprintf(reason, size,
                  "the entity references of the document expand to more than %llu bytes (%llu "
                  "times its %llu bytes and %llu more); an expression would expand them",
                  limit, entity_expansion_factor, document_bytes, entity_expansion_allowance);
    return false;
}
