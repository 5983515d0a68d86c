// Element arguments that can be decided node by node as the document is
// read: a name, *, a prefixed name or p:*, each also as an attribute (@...)
// and each also written with a leading //. Each means what its XPath means.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <vector>

#include "xml_handles.h"

struct name_test {
    int argument;       // its index among the element arguments
    bool attribute;     // @...: the attributes of every element
    bool any_namespace; // * alone: a name in any namespace, or none
    XmlString uri;      // a prefix's namespace name, as held; null: no namespace
    XmlString name;     // null: any local name
};

struct stream_selection {
    std::vector<name_test> tests;
    bool attributes = false; // some test is for attributes
};

// Fills selection when every argument is such a test, with its prefix bound
// in namespaces (the context the XPath path would evaluate with).
bool make_stream_selection(char **arguments, int count, xmlXPathContext *namespaces,
                           stream_selection &selection);

// Whether the node (an element, or an attribute for an attribute test)
// passes the test.
bool name_test_passes(const name_test &test, const xmlNode *node);
// The same for a name as the tree would hold it (a prefixed name when its
// prefix is bound to nothing) and its namespace name (null: none).
bool name_test_passes_name(const name_test &test, const xmlChar *name, const xmlChar *uri);

// Whether any test of the kind selects the name; each one that does is
// marked in selected, by its argument.
bool select_by_tests(const stream_selection &selection, bool attribute, const xmlChar *name,
                     const xmlChar *uri, std::vector<unsigned char> &selected);
