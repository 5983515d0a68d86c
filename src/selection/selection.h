// Turning element arguments into node sets on the whole tree: the tree
// path's selection, whichever way the result is written (a document that
// streams is selected by stream_selection.h, element by element).
#pragma once

#include "element_argument.h"
#include "xml_handles.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

// The nodes that one element argument selects. Absent when libxml2 reports
// any error for the evaluation, also one that still hands back a partial
// result (as at its node-set limit); then libxml2's first message and one
// line of ours naming the argument are on standard error, and past_limit
// tells whether that error was libxml2's node-set limit.
struct selected_nodes {
    XPathObjectPtr nodes;
    bool past_limit = false;
};
selected_nodes select_nodes(xmlXPathContext *context, const element_argument &argument);

// The argument compiled, for evaluation with select_compiled on any
// document with context's bindings; null when it does not compile (then
// select_compiled says why, as select_nodes does).
XPathCompiledPtr compile_element_argument(xmlXPathContext *context,
                                          const element_argument &argument);
// select_nodes with the argument compiled: the same nodes, and on a failure
// the same messages (it is then evaluated again as select_nodes does, which
// says them).
selected_nodes select_compiled(xmlXPathContext *context, xmlXPathCompExpr *compiled,
                               const element_argument &argument);

// Numbers the document's elements, so that libxml2 compares two nodes'
// document order by those numbers instead of by walking their ancestors
// (xmlXPathOrderDocElems). It keeps the number in each element's content
// field, which libxml2 leaves unused for elements; trimming changes no
// element, so the numbers hold for every argument of the run.
void number_elements_in_document_order(xmlDoc *doc);

// libxml2 2.9's following and preceding axes step from an entity reference
// into the entity's declaration, and from the root element back into the
// internal subset; from there following:: comes back into the document,
// round and round. No XPath step needs these links (an entity's text is
// looked up by name, and the subset is no part of XPath's tree), so they
// are cut while this lives and restored, as the parser made them, when it
// goes: before the document is saved.
class declarations_unlinked {
  public:
    declarations_unlinked(xmlDoc *doc, bool document_has_references);
    ~declarations_unlinked();
    declarations_unlinked(const declarations_unlinked &) = delete;
    declarations_unlinked &operator=(const declarations_unlinked &) = delete;

  private:
    xmlDoc *doc_;
    bool references_;
    xmlNode *subset_first_ = nullptr;
    xmlNode *subset_last_ = nullptr;
};
