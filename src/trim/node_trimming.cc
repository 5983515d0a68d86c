#include "node_trimming.h"

#include "checked_allocator.h"

#include <libxml/dict.h>

#include <cstdint>
#include <cstring>

#include "xml_handles.h"

namespace {

bool is_text(const xmlNode *node) {
    return node->type == XML_TEXT_NODE;
}

// The parser keeps short texts, such as indentation, in the document's
// dictionary, shared by every node with the same text. Those are never
// written to; every other content belongs to its node alone.
xmlDict *shared_dictionary(const xmlNode *text) {
    xmlDict *dict = text->doc ? text->doc->dict : nullptr;
    return dict && xmlDictOwns(dict, text->content) == 1 ? dict : nullptr;
}

// Gives a node whose content is shared a content of its own: shared again
// where the dictionary takes it, so emptied indentation costs no memory.
void store_shared_text(xmlNode *text, xmlDict *dict, const xmlChar *result, std::size_t length) {
    if (const xmlChar *shared = xmlDictLookup(dict, result, static_cast<int>(length))) {
        text->content = const_cast<xmlChar *>(shared);
    } else {
        xmlNodeSetContentLen(text, result, static_cast<int>(length));
    }
}

unsigned edits_key(space_edits edits) {
    return (edits.trim_leading ? 1u : 0u) | (edits.trim_trailing ? 2u : 0u) |
           (edits.normalize ? 4u : 0u);
}

void edit_shared_text(xmlNode *text, xmlDict *dict, std::size_t length, space_edits edits,
                      shared_results &cache) {
    const xmlChar *source = text->content;
    unsigned key = edits_key(edits);
    std::size_t slot = ((reinterpret_cast<std::uintptr_t>(source) >> 3) ^ key) % 64;
    shared_result &cached = cache.slots[slot];
    if (cached.source == source && cached.edits == key) {
        text->content = const_cast<xmlChar *>(cached.result);
        return;
    }
    if (!space_edits_change(source, length, edits)) {
        cached = {source, source, key};
        return;
    }
    // Shared texts are short; a longer one gets a buffer of its own.
    xmlChar small[128];
    XmlString large;
    xmlChar *result = small;
    if (length >= sizeof small) {
        large.reset(static_cast<xmlChar *>(xmlMalloc(length + 1)));
        if (!large) {
            die_out_of_memory(); // never a text left untrimmed
        }
        result = large.get();
    }
    store_shared_text(text, dict, result, edit_space(result, source, length, edits));
    if (shared_dictionary(text)) {
        cached = {source, text->content, key};
    }
}

void edit_text_node(xmlNode *text, space_edits edits, shared_results &cache) {
    xmlChar *content = text->content;
    if (!content) {
        return;
    }
    std::size_t length = std::strlen(reinterpret_cast<const char *>(content));
    if (xmlDict *dict = shared_dictionary(text)) {
        edit_shared_text(text, dict, length, edits, cache);
    } else {
        // A result is never longer than its text, so it fits where the text was.
        edit_space(content, content, length, edits);
    }
}

void trim_node(xmlNode *node, bool normalize, shared_results &cache) {
    xmlNode *first = node->children;
    if (!first) {
        return;
    }
    xmlNode *last = xmlGetLastChild(node);
    // Without normalize only the ends can change.
    xmlNode *end = normalize ? nullptr : first->next;
    for (xmlNode *child = first; child != end; child = child->next) {
        space_edits edits;
        if (is_text(child) && child_text_edits(child == first, child == last, normalize, edits)) {
            edit_text_node(child, edits, cache);
        }
    }
    if (!normalize && last != first && is_text(last)) {
        space_edits edits;
        child_text_edits(false, true, false, edits);
        edit_text_node(last, edits, cache);
    }
}

} // namespace

bool child_text_edits(bool first, bool last, bool normalize, space_edits &edits) {
    edits = {.trim_leading = first, .trim_trailing = last, .normalize = normalize};
    return first || last || normalize;
}

void node_trimmer::trim(xmlNode *node) {
    trim_node(node, normalize_, cache_);
}

void trim_node_set(const xmlNodeSet *nodes, trimming_rules rules) {
    if (!nodes || !nodes->nodeTab) {
        return;
    }
    shared_results cache;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNode *node = nodes->nodeTab[i];
        // A namespace node is an xmlNs in disguise and has no children field.
        if (!node || node->type == XML_NAMESPACE_DECL) {
            continue;
        }
        // xml:space as libxml2 reads it: the nearest, a DTD's default too.
        if (rules.respect_xml_space && node->type == XML_ELEMENT_NODE &&
            xmlNodeGetSpacePreserve(node) == 1) {
            continue;
        }
        trim_node(node, rules.normalize, cache);
    }
}
