// A depth-first walk over a document without recursion, since a document
// read with --relax-limits may nest deeper than the stack would take.
#pragma once

#include <libxml/tree.h>

// The node after node in document order: its first child when descend and
// it has one, else its next sibling or that of its nearest ancestor that has
// one; null at the end of the document.
inline xmlNode *next_in_walk(xmlNode *node, const xmlDoc *doc, bool descend) {
    if (descend && node->children) {
        return node->children;
    }
    while (!node->next) {
        node = node->parent;
        if (!node || node == reinterpret_cast<const xmlNode *>(doc)) {
            return nullptr;
        }
    }
    return node->next;
}

// The same walk kept within the subtree at top: null after its last node.
inline xmlNode *next_in_subtree(xmlNode *node, const xmlNode *top, bool descend) {
    if (descend && node->children) {
        return node->children;
    }
    while (node != top && !node->next) {
        node = node->parent;
    }
    return node == top ? nullptr : node->next;
}
