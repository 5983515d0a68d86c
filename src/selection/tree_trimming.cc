/*
 * Evaluates one compiled argument through select_compiled, passes the nodes found to
 * trim_node_set, and reports failure, nothing selected or success as an argument_outcome.
 */
#include "tree_trimming.h"

#include "report.h"
#include "selection.h"

argument_outcome trim_selected_nodes(xmlXPathContext *context, xmlXPathCompExpr *compiled,
                                     const element_argument &argument, trimming_rules rules,
                                     const std::string *whole_document) {
    selected_nodes selected = select_compiled(context, compiled, argument);
    const XPathObjectPtr &result = selected.nodes;
    if (!result) {
        if (selected.past_limit && whole_document && !whole_document->empty()) {
            report("%s", whole_document->c_str());
        }
        return argument_outcome::failed;
    }
    const xmlNodeSet *nodes = result->nodesetval;
    // An empty node set still means the evaluation worked, so it is kept apart from the missing
    // result above.
    if (!nodes || nodes->nodeNr <= 0 || !nodes->nodeTab) {
        return argument_outcome::selected_nothing;
    }
    trim_node_set(nodes, rules);
    return argument_outcome::selected;
}
