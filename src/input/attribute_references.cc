#include "attribute_references.h"

#include <libxml/parserInternals.h>

#include <cstdio>

bool refuse_reference_in_attribute(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                   std::size_t size) {
    if (parser->instate != XML_PARSER_ATTRIBUTE_VALUE) {
        return false;
    }
    if (reason[0] == '\0') {
        std::snprintf(reason, size,
                      "line %d: the entity %s in an attribute value is not declared; the document "
                      "cannot be written back unchanged",
                      parser->input ? parser->input->line : 0,
                      reinterpret_cast<const char *>(name));
    }
    return true;
}
