#include "parse_messages.h"

#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "report.h"

namespace {

thread_local parse_messages *current = nullptr;

// libxml2's limits on a document, by the words of the message that says
// one stopped the parse, and what was too big.
const struct {
    const char *words;
    const char *what;
} limits[] = {
    {"Excessive depth in document", "the document nests elements deeper than 256 levels"},
    {"AttValue length too long", "an attribute value is longer than 10,000,000 bytes"},
    {"huge text node", "a text is longer than 10,000,000 bytes"},
    {"Huge input lookup", "a construct of the document is longer than libxml2 looks ahead"},
    {"Name too long", "a name is longer than 50,000 bytes"},
    {"Comment too big", "a comment is longer than 10,000,000 bytes"},
    {"too big found", "a processing instruction or CDATA section is longer than 10,000,000 bytes"},
    {"entity value too long", "an entity value is longer than 10,000,000 bytes"},
};

void note_limit(parse_messages &messages, const char *text) {
    for (std::size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        if (std::strstr(text, limits[i].words)) {
            messages.limits_met |= 1u << i;
        }
    }
}

// libxml2's reporter writes a message in pieces: where (the input's name and
// line, or "Entity: line" for entity content), then the element, the domain
// ("parser ") and the level ("error : "), and then the text. Entity content
// without a line has no where, and begins at the element or the domain.
bool is_where(const char *format) {
    return std::strcmp(format, "%s:%d: ") == 0 || std::strcmp(format, "Entity: line %d: ") == 0;
}
bool is_heading(const char *format) {
    std::size_t length = std::strlen(format);
    return std::strcmp(format, "element %s: ") == 0 ||
           (length > 0 && length < 24 && format[length - 1] == ' ' && !std::strchr(format, '%'));
}

thread_local bool in_heading = false; // the last piece was one before the text

bool begins_a_message(const char *format) {
    bool where = is_where(format);
    bool heading = is_heading(format);
    bool begins = where || (heading && !in_heading);
    in_heading = where || heading;
    return begins;
}

void say_as_warning(const parse_messages &messages, const xmlError &error) {
    std::string text = error.message ? error.message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (std::strcmp(messages.name, "-") == 0) {
        report_warning("line %d: %s", error.line, text.c_str());
    } else {
        report_warning("%s:%d: %s", messages.name, error.line, text.c_str());
    }
}

// libxml2 stops the parse at a failed allocation (a limit, often) but calls
// it an error it could recover from.
bool ends_the_parse(const xmlError &error) {
    return error.level == XML_ERR_FATAL || error.code == XML_ERR_NO_MEMORY;
}

void take_message(void *, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    parse_messages *messages = current;
    if (messages && begins_a_message(format)) {
        const xmlError *error = xmlGetLastError();
        messages->in_our_words = error && !ends_the_parse(*error);
        if (error) {
            note_parse_error(*error);
        }
        if (messages->in_our_words) {
            say_as_warning(*messages, *error);
        }
    }
    if (!messages || !messages->in_our_words) {
        std::vfprintf(stderr, format, arguments);
    }
    va_end(arguments);
}

} // namespace

void note_parse_error(const xmlError &error) {
    if (!current) {
        return;
    }
    current->stopped = current->stopped || ends_the_parse(error);
    if (error.message) {
        note_limit(*current, error.message);
    }
}

parse_messages::parse_messages(const char *input_name)
    : name(input_name),
      handlers(take_message, nullptr, xmlStructuredError, xmlStructuredErrorContext),
      outer(current) {
    current = this;
}

parse_messages::~parse_messages() {
    current = outer;
}

void parse_messages::finish() {
    in_our_words = false;
    for (std::size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        if (limits_met & (1u << i)) {
            report("%s, past libxml2's limit; --relax-limits lifts its limits (use it only on "
                   "input you trust)",
                   limits[i].what);
        }
    }
    limits_met = 0;
}
