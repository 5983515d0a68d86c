/*
 * Spots a reference that libxml2 hands on while still inside an attribute value, going by the
 * parser's state, and words the refusal in the caller's buffer.
 */
#include "attribute_references.h"

#include <libxml/parserInternals.h>

#include <cstdio>
#include <cstring>

bool refuse_reference_in_attribute(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                   std::size_t size) {
    if (parser->instate != XML_PARSER_ATTRIBUTE_VALUE) {
        return false;
    }
    // Only an empty buffer is filled, so the caller starts with one and later references keep the
    // first message.
    if (reason[0] == '\0') {
        // A file is named, as every message about it is; standard input
        // keeps its old form.
        const char *file = parser->input ? parser->input->filename : nullptr;
        int line = parser->input ? parser->input->line : 0;
        const char *what = "the entity %s in an attribute value is not declared; the document "
                           "cannot be written back unchanged";
        int used = file && std::strcmp(file, "-") != 0
                       ? std::snprintf(reason, size, "%s:%d: ", file, line)
                       : std::snprintf(reason, size, "line %d: ", line);
        // snprintf returns the length it wanted: at size or more the prefix was cut, and reason +
        // used would be past the buffer.
        if (used > 0 && static_cast<std::size_t>(used) < size) {
            std::snprintf(reason + used, size - static_cast<std::size_t>(used), what,
                          reinterpret_cast<const char *>(name));
        }
    }
    return true;
}
