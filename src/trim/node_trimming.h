// Trimming of the nodes an element expression selected. Only the content of
// existing text nodes changes: no node is added, removed or moved.
#pragma once

#include "text_operations.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

// How the nodes of a set are trimmed.
struct trimming_rules {
    bool normalize = false; // the inner runs collapsed too
    // An element under xml:space="preserve" (its own or inherited, until an
    // xml:space="default") left as it is.
    bool respect_xml_space = false;
};

// For every node of the set: trims the start of its first child and the end
// of its last child where these are text nodes, and with normalize collapses
// the whitespace runs of all its direct text children. Namespace nodes and
// nodes without children are passed over.
void trim_node_set(const xmlNodeSet *nodes, trimming_rules rules);

// The rule for one text child of a trimmed node: the first loses its
// leading whitespace, the last its trailing, and with normalize every one
// has its runs collapsed. Returns false for a child the rule leaves alone.
bool child_text_edits(bool first, bool last, bool normalize, space_edits &edits);

// Shared texts repeat (the same indentation stands between thousands of
// elements), and so do their results: a small cache of the latest ones
// spares the edit and, more costly, the dictionary lookup.
struct shared_result {
    const xmlChar *source = nullptr;
    const xmlChar *result = nullptr;
    unsigned edits = 0;
};
struct shared_results {
    shared_result slots[64];
};

// The same trimming, a node at a time, for nodes met one by one as the
// document is read: a node's edits depend on its own children alone.
class node_trimmer {
  public:
    explicit node_trimmer(bool normalize) : normalize_(normalize) {}

    // As trim_node_set does to each node of its set.
    void trim(xmlNode *node);
    bool normalizes() const { return normalize_; }

  private:
    bool normalize_;
    shared_results cache_;
};
