#include "parse_messages.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "quoting.h"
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
// The pieces since the heading: the text, then the line of context and its
// caret.
thread_local unsigned after_heading = 0;
enum : unsigned { text_piece = 1, context_piece, caret_piece };

bool begins_a_message(const char *format) {
    bool where = is_where(format);
    bool heading = is_heading(format);
    bool begins = where || (heading && !in_heading);
    in_heading = where || heading;
    after_heading = in_heading ? 0 : after_heading + 1;
    return begins;
}

// A file that is not XML from its first byte (a link to a file of secrets,
// say) has no line of it quoted.
bool quotes_no_context(const xmlError &error) {
    return error.code == XML_ERR_DOCUMENT_EMPTY;
}

// What libxml2 says, with the document's bytes in it made safe to show. A
// line end within it is escaped too, so that a document cannot forge a
// message line (a namespace URI may hold one), except the one libxml2 puts
// before the bytes it could not decode; those ending it stay.
std::string safe_message(std::string_view text) {
    std::size_t end = text.find_last_not_of('\n') + 1; // npos + 1 is 0
    std::string out;
    for (std::size_t at = 0; at < end;) {
        std::size_t next = std::min(text.find('\n', at), end);
        out += escaped_text(text.substr(at, next - at), "\t");
        if (next < end) {
            out += text.substr(next + 1, 7) == "Bytes: " ? "\n" : "\\x0a";
        }
        at = next + 1;
    }
    out.append(text.substr(end));
    return out;
}

// libxml2's line of context as it came (without its line end): its control
// characters and bytes that are not UTF-8 escaped, and its caret moved to
// stay under the same character.
std::string safe_line(std::string_view line) {
    return escaped_text(line, "\t");
}
std::string safe_caret(std::string_view line, std::string_view caret) {
    return safe_line(line) == line ? std::string(caret) : caret_under_escaped(line, caret);
}

// The line and its caret, each ending in a line end.
std::string safe_context(std::string_view context) {
    std::size_t end = context.find('\n');
    if (end == context.npos) {
        return safe_line(context);
    }
    std::string_view line = context.substr(0, end);
    return safe_line(line) + '\n' + safe_caret(line, context.substr(end + 1));
}

// The compiler form's line of context and caret behind a gutter, as in
// "   12 | <b>x</b>" and "      |    ^": a line that begins with one is never
// a message line, which a problem matcher can tell even when the document's
// line reads like one ("a: error: b").
std::string in_gutter(const std::string &context, int line) {
    if (context.empty()) {
        return context;
    }
    std::string number = line > 0 ? std::to_string(line) : std::string();
    std::size_t width = std::max<std::size_t>(5, number.size() + 1);
    std::string gutter = std::string(width - number.size(), ' ') + number + " |";
    std::string out;
    for (std::size_t at = 0; at < context.size();) {
        std::size_t end = std::min(context.find('\n', at), context.size());
        out += gutter;
        if (end > at) {
            out += ' ';
            out.append(context, at, end - at);
        }
        out += '\n';
        gutter = std::string(width, ' ') + " |";
        at = end + 1;
    }
    return out;
}

thread_local std::string context_line; // the last one of libxml2's reporter
thread_local bool context_dropped = false;

// A piece of a message of libxml2's own reporter, made safe as the compiler
// form makes its own, or dropped.
std::string safe_piece(const std::string &piece) {
    switch (after_heading) {
    case context_piece:
        context_line = piece.substr(0, piece.find('\n'));
        return context_dropped ? std::string() : safe_context(piece);
    case caret_piece:
        return context_dropped ? std::string() : safe_caret(context_line, piece);
    default:
        return safe_message(piece);
    }
}

void say_as_warning(const parse_messages &messages, const xmlError &error) {
    std::string text = error.message ? error.message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    text = safe_message(text);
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
        context_dropped = error && quotes_no_context(*error);
        if (error) {
            note_parse_error(*error);
        }
        if (messages->in_our_words) {
            say_as_warning(*messages, *error);
        }
    }
    if (!messages || !messages->in_our_words) {
        // Through the reporter, so that a file's messages go out together.
        va_list copy;
        va_copy(copy, arguments);
        int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length > 0) {
            std::string piece(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(piece.data(), piece.size(), format, arguments);
            piece.pop_back();
            std::string shown = messages ? safe_piece(piece) : safe_message(piece);
            report_text(shown.data(), shown.size());
        }
    }
    va_end(arguments);
}

void gather_context(void *context, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char piece[256];
    int length = std::vsnprintf(piece, sizeof piece, format, arguments);
    va_end(arguments);
    if (length > 0) {
        static_cast<std::string *>(context)->append(
            piece, std::min(static_cast<std::size_t>(length), sizeof piece - 1));
    }
}

// libxml2's line of context and caret, as its own reporter prints them: the
// input of an entity without a name is shown by the one that referred to it.
std::string context_of(const xmlError &error) {
    std::string context;
    auto *parser = static_cast<xmlParserCtxt *>(error.ctxt);
    if (!parser) {
        return context;
    }
    switch (error.domain) {
    case XML_FROM_PARSER:
    case XML_FROM_NAMESPACE:
    case XML_FROM_DTD:
    case XML_FROM_IO:
        break;
    default:
        return context;
    }
    xmlParserInput *input = parser->input;
    if (input && !input->filename && parser->inputNr > 1) {
        input = parser->inputTab[parser->inputNr - 2];
    }
    if (!input) {
        return context;
    }
    xmlSetGenericErrorFunc(&context, gather_context);
    xmlParserPrintFileContext(input);
    xmlSetGenericErrorFunc(nullptr, take_message);
    return context;
}

void take_structured(void *context, xmlError *error) {
    auto &messages = *static_cast<parse_messages *>(context);
    std::string text = error->message ? error->message : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    text = safe_message(text);
    note_parse_error(*error);
    // As in the other form: what the parse recovered from is a warning.
    bool failure = error->level == XML_ERR_FATAL || error->code == XML_ERR_NO_MEMORY;
    if (!failure && is_quiet()) {
        return;
    }
    auto say = failure ? report : report_warning;
    if (error->line > 0 && error->int2 > 0) {
        say("%s:%d:%d: %s", messages.name, error->line, error->int2, text.c_str());
    } else if (error->line > 0) {
        say("%s:%d: %s", messages.name, error->line, text.c_str());
    } else {
        say("%s: %s", messages.name, text.c_str());
    }
    if (quotes_no_context(*error)) {
        return;
    }
    // libxml2 gives the message the line of the input the context shows.
    std::string shown = in_gutter(safe_context(context_of(*error)), error->line);
    report_text(shown.data(), shown.size());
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

parse_messages::parse_messages(const char *input_name, bool in_compiler_form)
    : name(input_name), compiler_form(in_compiler_form),
      handlers(take_message, nullptr, in_compiler_form ? take_structured : xmlStructuredError,
               in_compiler_form ? this : xmlStructuredErrorContext),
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
