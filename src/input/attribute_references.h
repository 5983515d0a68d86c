// Entity references that libxml2 cannot keep where they are, or that its
// save cannot write back.
#pragma once

#include <libxml/parser.h>

#include <cstddef>

// libxml2 only warns of an undeclared entity in an attribute value when the
// document has an external subset or a parameter-entity reference; it then
// drops the reference from the value and hands it on as content, so the
// document cannot be written back. Called for every reference the parser
// hands on: when it comes from an attribute value, says why in reason (the
// first time) and returns true. The parse goes on, so that libxml2 says no
// more than that it found an undeclared entity; the document is refused at
// its end.
bool refuse_reference_in_attribute(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                   std::size_t size);

// The same in content is kept in the tree, but the save writes each
// parameter-entity reference of the internal subset as what it stands for,
// and without them (and without an external subset) an undeclared entity
// is an error: says so in reason, the first time, for the default form to
// refuse. Called for every reference in content, so its test is cheap.
void note_undeclared_after_parameter_references(xmlParserCtxt *parser, const xmlChar *name,
                                                char *reason, std::size_t size);

// An undeclared entity in an attribute's default value, where libxml2 only
// warns (after a parameter-entity reference, or with an external subset),
// is dropped from the value, which the save then writes without it: says
// so in reason, the first time, for the default form to refuse. Called
// for every entity looked up in the internal subset that is not declared.
void note_undeclared_in_default_value(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                      std::size_t size);

// The document's own input, where a parameter entity's text (with lines of
// its own) may be the parser's current one.
const xmlParserInput *document_input(const xmlParserCtxt *parser);

// The form of a refusal found during the parse: "FILE:LINE: " or, for
// standard input, "line LINE: ", then format and its arguments.
void describe_refusal(char *reason, std::size_t size, const char *file, int line,
                      const char *format, ...) __attribute__((format(printf, 5, 6)));
