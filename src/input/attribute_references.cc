/*
 * Finds references to undeclared entities that would keep a document from being written back, and
 * words the refusal. Three checks look at the parser's state: one for attribute values, one for
 * names let pass after parameter-entity references, one for default values in the internal subset.
 * They share the caller's reason buffer, which must start as an empty string; the first reason
 * written stays.
 */
#include "attribute_references.h"

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// True for every reference met in an attribute value, even when reason already holds an earlier
// refusal; elsewhere false, with reason untouched.
bool refuse_reference_in_attribute(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                   std::size_t size) {
    if (parser->instate != XML_PARSER_ATTRIBUTE_VALUE) {
        return false;
    }
    if (reason[0] == '\0') {
        describe_refusal(reason, size, parser->input ? parser->input->filename : nullptr,
                         parser->input ? parser->input->line : 0,
                         "the entity %s in an attribute value is not declared; the document "
                         "cannot be written back unchanged",
                         reinterpret_cast<const char *>(name));
    }
    return true;
}

void note_undeclared_after_parameter_references(xmlParserCtxt *parser, const xmlChar *name,
                                                char *reason, std::size_t size) {
    // Entity content is parsed with other contexts, which have neither flag
    // and make an undeclared entity there an error all the same.
    if (!parser->hasPErefs || parser->hasExternalSubset || reason[0] != '\0' ||
        xmlGetDocEntity(parser->myDoc, name)) {
        return;
    }
    describe_refusal(reason, size, parser->input ? parser->input->filename : nullptr,
                     parser->input ? parser->input->line : 0,
                     "the entity %s is not declared, which only the internal subset's "
                     "parameter-entity references allow, and those are written replaced, so the "
                     "document cannot be written back; --preserve-formatting keeps it as it is",
                     reinterpret_cast<const char *>(name));
}

void note_undeclared_in_default_value(xmlParserCtxt *parser, const xmlChar *name, char *reason,
                                      std::size_t size) {
    // In libxml2, inSubset is 1 within the internal subset and 2 within the external one.
    if (parser->inSubset != 1 || parser->instate != XML_PARSER_ATTRIBUTE_VALUE ||
        reason[0] != '\0') {
        return;
    }
    // The current input may be a parameter entity's text, so the line is taken from the document
    // itself.
    const xmlParserInput *input = document_input(parser);
    describe_refusal(reason, size, input ? input->filename : nullptr, input ? input->line : 0,
                     "the entity %s in a default value is not declared, and libxml2 drops it from "
                     "the value, so the document cannot be written back; --preserve-formatting "
                     "keeps it as it is",
                     reinterpret_cast<const char *>(name));
}

// The inputs form a stack with the document at the bottom; when it is empty the current input is
// returned, which may be null.
const xmlParserInput *document_input(const xmlParserCtxt *parser) {
    return parser->inputNr > 0 ? parser->inputTab[0] : parser->input;
}

void describe_refusal(char *reason, std::size_t size, const char *file, int line,
                      const char *format, ...) {
    // A file is named, as every message about it is; standard input keeps
    // its old form.
    int used = file && std::strcmp(file, "-") != 0
                   ? std::snprintf(reason, size, "%s:%d: ", file, line)
                   : std::snprintf(reason, size, "line %d: ", line);
    // snprintf returns the length it needed, not what it wrote: a prefix of 20 in a buffer of 16
    // is cut short, and size - used would wrap round.
    if (used > 0 && static_cast<std::size_t>(used) < size) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(reason + used, size - static_cast<std::size_t>(used), format, arguments);
        va_end(arguments);
    }
}
