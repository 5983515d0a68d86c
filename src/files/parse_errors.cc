/*
 * Installs a structured handler that receives the file's name as its context, notes each libxml2
 * error and reports it under that name.
 */
#include "parse_errors.h"

#include <libxml/xmlerror.h>

#include <cstring>

#include "parse_messages.h"
#include "report.h"

namespace {

// Each name carries its own trailing space, so an unlisted domain leaves no gap: "a.xml:3: error :
// ...".
const char *domain_of(int domain) {
    switch (domain) {
    case XML_FROM_PARSER:
        return "parser ";
    case XML_FROM_NAMESPACE:
        return "namespace ";
    case XML_FROM_IO:
        return "I/O ";
    case XML_FROM_DTD:
    case XML_FROM_VALID:
        return "validity ";
    default:
        return "";
    }
}

void report_parse_error(void *context, xmlError *error) {
    note_parse_error(*error);
    const char *name = static_cast<const char *>(context);
    const char *message = error->message ? error->message : "unknown error";
    int length = static_cast<int>(std::strlen(message));
    // Trailing newlines are cut by length, leaving the message itself unmodified: "bad\n" prints 3
    // characters.
    while (length > 0 && message[length - 1] == '\n') {
        --length;
    }
    const char *level = error->level == XML_ERR_WARNING ? "warning" : "error";
    if (error->line > 0) {
        report("%s:%d: %s%s : %.*s", name, error->line, domain_of(error->domain), level, length,
               message);
    } else {
        report("%s: %s%s : %.*s", name, domain_of(error->domain), level, length, message);
    }
}

} // namespace

void name_parse_errors(const char *name) {
    // The cast only fits the void pointer; the handler just reads the name.
    xmlSetStructuredErrorFunc(const_cast<char *>(name), report_parse_error);
}
