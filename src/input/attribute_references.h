// Entity references that libxml2 cannot keep where they are.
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
