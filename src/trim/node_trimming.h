// Trimming of the nodes an element expression selected. Only the content of
// existing text nodes changes: no node is added, removed or moved.
#pragma once

#include "text_operations.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

// For every node of the set: trims the start of its first child and the end
// of its last child where these are text nodes, and with normalize collapses
// the whitespace runs of all its direct text children. Namespace nodes and
// nodes without children are passed over.
void trim_node_set(const xmlNodeSet *nodes, bool normalize);

// Replaces the content of one text node by what the operation makes of it.
void replace_text_content(xmlNode *text, text_operation operation);
