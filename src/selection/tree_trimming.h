// The tree path's step for one element argument: the nodes it selects,
// trimmed.
#pragma once

#include <string>

#include <libxml/xpath.h>

#include "argument_outcome.h"
#include "element_argument.h"
#include "node_trimming.h"

// Selects with the compiled argument (as select_compiled does, with its
// messages on a failure) and trims what it selected by rules. When the
// failure was libxml2's node-set limit, whole_document (null or empty:
// none) is said after them: the line on why the tree path took the whole
// document.
argument_outcome trim_selected_nodes(xmlXPathContext *context, xmlXPathCompExpr *compiled,
                                     const element_argument &argument, trimming_rules rules,
                                     const std::string *whole_document);
