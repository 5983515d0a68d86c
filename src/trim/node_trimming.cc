#include "node_trimming.h"

#include "xml_handles.h"

#include <cstring>

void replace_text_content(xmlNode *text, text_operation operation) {
    XmlString content(xmlNodeGetContent(text));
    if (!content) {
        return;
    }
    std::size_t length = std::strlen(reinterpret_cast<const char *>(content.get()));
    XmlString buffer(static_cast<xmlChar *>(xmlMalloc(length + 1)));
    if (!buffer) {
        return;
    }
    std::memset(buffer.get(), 0, length + 1);
    operation(buffer.get(), content.get());
    content.reset();
    xmlNodeSetContent(text, buffer.get());
}

static bool is_text(const xmlNode *node) {
    return node->type == XML_TEXT_NODE;
}

static void trim_node(xmlNode *node, bool normalize) {
    xmlNode *first = node->children;
    if (!first) {
        return;
    }
    if (is_text(first)) {
        replace_text_content(first, trim_leading_space);
    }
    xmlNode *last = xmlGetLastChild(node);
    if (is_text(last)) {
        replace_text_content(last, trim_trailing_space);
    }
    if (normalize) {
        for (xmlNode *child = first; child; child = child->next) {
            if (is_text(child)) {
                replace_text_content(child, normalize_space);
            }
        }
    }
}

void trim_node_set(const xmlNodeSet *nodes, bool normalize) {
    if (!nodes || !nodes->nodeTab) {
        return;
    }
    for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNode *node = nodes->nodeTab[i];
        // A namespace node is an xmlNs in disguise and has no children field.
        if (node->type == XML_NAMESPACE_DECL) {
            continue;
        }
        trim_node(node, normalize);
    }
}
