// Element arguments that can be decided element by element as the document
// is read, from the start tags of the element and its open ancestors and
// the elements before it: unions of location paths of name tests (name,
// p:name, *, p:*) on the child (/), descendant (//) and, after a name step,
// following-sibling:: steps, each with predicates decided at its start tag
// (@a, @a='v', local-name()='x', namespace-uri()='u', and, or, not() of
// these, and a position [N]), with an attribute step or [not(*)] last. A
// plain name is //name. Each means what its XPath means, evaluated as the tree
// path evaluates it: with no context node, so that a relative path selects
// nothing. Each argument's paths are read with it (stream_program.h); here
// they are bound to the run's prefixes and laid out, and matched.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "element_argument.h"
#include "xml_handles.h"

struct name_test {
    int argument;       // its index among the element arguments
    bool attribute;     // @...: the attributes of every element
    bool any_namespace; // * alone: a name in any namespace, or none
    XmlString uri;      // a prefix's namespace name, as held; null: no namespace
    XmlString name;     // null: any local name
    // An unprefixed name taken as in the document's first namespace, as
    // the note on an argument that selected nothing rewrites it.
    bool in_document_namespace = false;
};

// A test of a predicate, bound: its kind and literal are the program's.
struct predicate_test {
    test_kind kind;
    name_test attribute;       // the attribute kinds' name test
    std::string literal;       // the value compared with
    std::vector<int> operands; // the connectives' tests, in the selection
};

// One step of a path, numbered in the selection's space of positions:
// position p is reached at an element when the steps before p match it and
// its ancestors.
struct path_step {
    name_test test;
    bool descendant; // after //
    std::vector<step_predicate> predicates;
};

// The attributes of an element as it starts, as the predicates read them:
// SAX2's five pointers each, or the attributes of a node SAX2 made.
struct element_attributes {
    const xmlChar *const *given = nullptr;
    int count = 0;
    // A value with references is given as SAX2 takes it apart into nodes,
    // unless the parser replaces them.
    bool values_as_given = false;
    xmlDoc *document = nullptr;
    const xmlAttr *properties = nullptr;
};

struct selection_state;
struct element_match;
struct stream_refusal;

// The run's arguments bound and laid out: the arguments that are one name
// test anywhere (name, //name, @name) as a list of tests, and the others'
// paths numbered in one space of positions. Made whole by
// make_stream_selection or make_namespace_shadow, or empty; no position
// past 63, and each position's argument, step and bits in step.
class stream_selection {
  public:
    // The arguments that are one name test anywhere.
    const std::vector<name_test> &name_tests() const { return tests_; }
    bool has_attributes() const { return attributes_; } // some test or step is for attributes
    bool has_paths() const { return !steps_.empty(); }

    friend bool make_stream_selection(std::span<const element_argument> arguments,
                                      xmlXPathContext *namespaces, stream_selection &selection,
                                      stream_refusal *refusal);
    friend bool make_namespace_shadow(std::span<const element_argument> arguments,
                                      xmlXPathContext *namespaces, stream_selection &shadow);
    friend bool select_by_tests(const stream_selection &selection, bool attribute,
                                const xmlChar *name, const xmlChar *uri,
                                std::vector<unsigned char> &selected);
    friend element_match enter_paths(const stream_selection &selection, selection_state &state,
                                     const xmlChar *name, const xmlChar *uri, const xmlChar *prefix,
                                     const element_attributes &attributes,
                                     std::vector<unsigned char> &selected, bool by_tests);
    friend bool attribute_selected(const stream_selection &selection, const selection_state &state,
                                   const xmlChar *name, const xmlChar *uri,
                                   std::vector<unsigned char> &selected);
    friend bool leave_paths(const stream_selection &selection, selection_state &state,
                            std::vector<unsigned char> &selected);

  private:
    bool add_paths(int argument, const stream_program &program, xmlXPathContext *namespaces,
                   bool in_document_namespace, stream_refusal *refusal);
    bool test_passes(int index, const xmlChar *name, const xmlChar *uri,
                     const element_attributes &attributes) const;
    bool predicates_pass(const path_step &step, const xmlChar *name, const xmlChar *uri,
                         const element_attributes &attributes, std::uint32_t *counts) const;
    void mark(std::uint64_t positions, std::vector<unsigned char> &selected) const;

    std::vector<name_test> tests_;
    bool attributes_ = false;
    // Each path of n steps takes n + 1 positions, the last one reached
    // when the path selects an element.
    std::vector<path_step> steps_; // null test for a path's end position
    std::vector<int> argument_at_; // each position's argument
    std::uint64_t starts_ = 0;     // the first position of every absolute path
    std::uint64_t stepping_ = 0;   // positions with an element step to take
    std::uint64_t descendant_ = 0; // positions whose step is //
    std::uint64_t attribute_steps_ = 0;
    std::uint64_t ends_ = 0;      // an element path's end
    std::uint64_t leaf_ends_ = 0; // the end of a path whose last step is [not(*)]
    std::uint64_t following_ = 0; // positions whose step is following-sibling::
    std::uint64_t filtered_ = 0;  // positions whose step has predicates
    std::vector<predicate_test> predicate_tests_;
    int counters_ = 0; // the positions' counts kept for each open element
};

// Why arguments do not stream: the first that does not, and why.
struct stream_refusal {
    int argument = -1;
    std::string reason;
};

// Fills selection when every argument streams, with its prefixes bound in
// namespaces (the context the XPath path would evaluate with); otherwise
// says why in refusal, when given.
bool make_stream_selection(std::span<const element_argument> arguments, xmlXPathContext *namespaces,
                           stream_selection &selection, stream_refusal *refusal = nullptr);

// The same paths with every unprefixed element name taken as in the
// document's first namespace, for the arguments whose note would rewrite
// them so; false when no argument would be.
bool make_namespace_shadow(std::span<const element_argument> arguments, xmlXPathContext *namespaces,
                           stream_selection &shadow);

// Whether a name as the tree would hold it (a prefixed name when its
// prefix is bound to nothing) and its namespace name (null: none). Inline:
// it runs for every element and every test.
inline bool name_test_passes_name(const name_test &test, const xmlChar *name, const xmlChar *uri) {
    if (test.any_namespace) {
        return true;
    }
    if (test.uri) {
        if (!uri || !xmlStrEqual(uri, test.uri.get())) {
            return false;
        }
    } else if (uri) {
        return false;
    }
    const xmlChar *wanted = test.name.get();
    // Most names differ in their first byte.
    return !wanted || name == wanted || (name[0] == wanted[0] && xmlStrEqual(name, wanted));
}

// Whether any test of the kind selects the name; each one that does is
// marked in selected, by its argument.
bool select_by_tests(const stream_selection &selection, bool attribute, const xmlChar *name,
                     const xmlChar *uri, std::vector<unsigned char> &selected);

// Where the paths are, for each open element.
struct match_frame {
    std::uint64_t active;  // the positions whose step may match the element
    std::uint64_t reached; // the positions reached at it
    std::uint64_t leaf;    // leaf ends reached, while it has no child element
    // following-sibling:: positions reached at its children so far: their
    // steps may match its later children.
    std::uint64_t later = 0;
};

struct selection_state {
    std::vector<match_frame> frames;
    // The positions' counts among the children of the document (first) and
    // of each open element, selection.counters each.
    std::vector<std::uint32_t> counts;
    // The first namespace an element is in, for a shadow selection.
    std::string document_namespace;
    std::string document_prefix;
    bool namespace_seen = false;
};

// What an element's start decides.
struct element_match {
    bool selected;
    bool undecided; // selected only if it turns out to have no child element
};

// An element starts, its open ancestors entered before it and not left:
// whether it is selected, each argument that selects it marked. Its parent,
// if undecided, now has a child element and is not selected by [not(*)].
// prefix only tells the document's first namespace its prefix.
// attributes are its start tag's, for the predicates.
element_match enter_paths(const stream_selection &selection, selection_state &state,
                          const xmlChar *name, const xmlChar *uri, const xmlChar *prefix,
                          const element_attributes &attributes,
                          std::vector<unsigned char> &selected, bool by_tests);
// Inline, so that a run of name tests alone pays for no more than them.
inline element_match enter_element(const stream_selection &selection, selection_state &state,
                                   const xmlChar *name, const xmlChar *uri, const xmlChar *prefix,
                                   std::vector<unsigned char> &selected,
                                   const element_attributes &attributes = {}) {
    bool by_tests =
        !selection.name_tests().empty() && select_by_tests(selection, false, name, uri, selected);
    if (!selection.has_paths()) {
        return {by_tests, false};
    }
    return enter_paths(selection, state, name, uri, prefix, attributes, selected, by_tests);
}
// Whether an attribute of the element entered last is selected, marking.
bool attribute_selected(const stream_selection &selection, const selection_state &state,
                        const xmlChar *name, const xmlChar *uri,
                        std::vector<unsigned char> &selected);
// The element entered last ends: whether [not(*)] selects it, marking.
bool leave_paths(const stream_selection &selection, selection_state &state,
                 std::vector<unsigned char> &selected);
inline bool leave_element(const stream_selection &selection, selection_state &state,
                          std::vector<unsigned char> &selected) {
    return selection.has_paths() && leave_paths(selection, state, selected);
}
