/*
 * Turns the parser's events into updates of one kept_source, which each handler gets back from the
 * listener's context: input bytes are appended as they are read, and tags, other markup and text
 * have their positions recorded.
 */
#include "kept_source.h"

namespace {

kept_source &source_of(void *context) {
    return *static_cast<kept_source *>(context);
}

void parse_starting(void *context, xmlParserCtxt *parser, std::size_t size) {
    kept_source &source = source_of(context);
    source.positions.parser = parser;
    // A size of 0 reserves nothing; 100 reserves 101 bytes.
    if (size > 0 && !source.sliding) {
        reserve_bytes(source, size + 1);
    }
}

void bytes_read(void *context, const char *bytes, std::size_t length) {
    if (length > 0) {
        append_bytes(source_of(context), bytes, length, 65536);
    }
}

void element_started(void *context, xmlParserCtxt *parser) {
    kept_source &source = source_of(context);
    position_after_start_tag(source.positions, parser);
    // Copied after the position call, so that it is this event's boundary, not the one before.
    source.parsed_to = source.positions.boundary;
}

void markup_added(void *context, xmlParserCtxt *parser) {
    kept_source &source = source_of(context);
    position_after_markup(source.positions, parser);
    source.parsed_to = source.positions.boundary;
}

void element_ended(void *context, xmlParserCtxt *parser, xmlNode *) {
    markup_added(context, parser);
}

void text_added(void *context, xmlParserCtxt *parser, const xmlNode *last_before,
                const xmlChar *text, int length) {
    kept_source &source = source_of(context);
    position_after_characters(source.positions, parser, last_before, text, length);
    source.parsed_to = source.positions.boundary;
}

} // namespace

// The listener holds only the address of source, which must therefore outlive the parse.
parse_listener source_keeper(kept_source &source) {
    return {&source,       parse_starting, bytes_read, element_started,
            element_ended, markup_added,   text_added};
}
