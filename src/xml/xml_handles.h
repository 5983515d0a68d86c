// Owning handles for the libxml2 objects the program makes. Each one frees
// with the matching libxml2 call, so objects go in reverse order of making.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <memory>

struct parser_context_deleter {
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
struct doc_deleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct node_deleter {
    void operator()(xmlNode *node) const { xmlFreeNode(node); }
};
struct xpath_context_deleter {
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct xpath_compiled_deleter {
    void operator()(xmlXPathCompExpr *compiled) const { xmlXPathFreeCompExpr(compiled); }
};
struct xpath_object_deleter {
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
// xmlFree is a variable holding a function pointer, so it is read at the call.
struct xml_string_deleter {
    void operator()(xmlChar *text) const { xmlFree(text); }
};

using ParserContextPtr = std::unique_ptr<xmlParserCtxt, parser_context_deleter>;
using DocPtr = std::unique_ptr<xmlDoc, doc_deleter>;
using NodePtr = std::unique_ptr<xmlNode, node_deleter>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, xpath_context_deleter>;
using XPathCompiledPtr = std::unique_ptr<xmlXPathCompExpr, xpath_compiled_deleter>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, xpath_object_deleter>;
using XmlString = std::unique_ptr<xmlChar, xml_string_deleter>;
using XmlBytes = std::unique_ptr<unsigned char[], xml_string_deleter>;
