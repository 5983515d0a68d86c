/*
 * Converts namespace names between plain text, the form held in the tree and the form written out.
 * One direction escapes "&" in a URI so that it compares equal to a held name; the other leaves
 * "&" alone and escapes the bytes that the serializer would write raw. Both measure first, then
 * fill a buffer of exactly that size, and end the process if it cannot be had. Saving changes the
 * tree's own declarations in place.
 */
#include "namespace_names.h"

#include <cstring>

#include "checked_allocator.h"
#include "tree_walk.h"

namespace {

// The reference for each byte that a quoted namespace name cannot hold
// as itself; "&" already stands only at the start of a reference.
const char *reference_for(xmlChar byte) {
    switch (byte) {
    case '<':
        return "&lt;";
    case '\t':
        return "&#9;";
    case '\n':
        return "&#10;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

} // namespace

// The two passes must agree on every byte, which is why both ask reference_for: "a<b" measures 1 +
// 4 + 1, takes 7 bytes with the terminator and becomes "a&lt;b".
xmlChar *namespace_name_for_saving(const xmlChar *name) {
    std::size_t length = 0;
    for (const xmlChar *c = name; *c; ++c) {
        const char *reference = reference_for(*c);
        length += reference ? std::strlen(reference) : 1;
    }
    auto *escaped = static_cast<xmlChar *>(xmlMalloc(length + 1));
    if (!escaped) {
        die_out_of_memory();
    }
    xmlChar *out = escaped;
    for (const xmlChar *c = name; *c; ++c) {
        if (const char *reference = reference_for(*c)) {
            std::size_t size = std::strlen(reference);
            std::memcpy(out, reference, size);
            out += size;
        } else {
            *out++ = *c;
        }
    }
    *out = '\0';
    return escaped;
}

namespace {

void escape_namespace_name(xmlNs *ns) {
    xmlChar *escaped = namespace_name_for_saving(ns->href);
    // The old name is freed only after the new one has been built from it; the declaration owns
    // the new string from here on.
    xmlFree(const_cast<xmlChar *>(ns->href));
    ns->href = escaped;
}

} // namespace

bool namespace_name_needs_escaping(const xmlChar *name) {
    // A null name counts as needing nothing, which keeps declarations without one away from the
    // escaping, where null is not handled.
    for (const xmlChar *c = name; c && *c; ++c) {
        if (reference_for(*c)) {
            return true;
        }
    }
    return false;
}

// Expects plain text: a name already in the held form would have its "&" escaped again, "&#38;"
// becoming "&#38;#38;". "a&b" takes 3 + 4 + 1 = 8 bytes.
XmlString namespace_name_as_held(const xmlChar *uri) {
    std::size_t ampersands = 0;
    std::size_t length = 0;
    for (const xmlChar *c = uri; *c; ++c, ++length) {
        ampersands += *c == '&';
    }
    // "&" becomes "&#38;": four bytes more for each.
    XmlString held(static_cast<xmlChar *>(xmlMalloc(length + 4 * ampersands + 1)));
    if (!held) {
        die_out_of_memory();
    }
    xmlChar *out = held.get();
    for (const xmlChar *c = uri; *c; ++c) {
        if (*c == '&') {
            std::memcpy(out, "&#38;", 5);
            out += 5;
        } else {
            *out++ = *c;
        }
    }
    *out = '\0';
    return held;
}

void escape_namespace_names_for_saving(xmlDoc *doc) {
    // Entity references and the DTD hold no namespace declarations of the
    // document's elements: only elements are entered.
    for (xmlNode *node = doc->children; node;
         node = next_in_walk(node, doc, node->type == XML_ELEMENT_NODE)) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        // Elements and attributes point to these declarations, so changing one here changes the
        // name for every node that uses it.
        for (xmlNs *ns = node->nsDef; ns; ns = ns->next) {
            if (namespace_name_needs_escaping(ns->href)) {
                escape_namespace_name(ns);
            }
        }
    }
}
