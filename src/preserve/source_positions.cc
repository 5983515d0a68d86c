#include "source_positions.h"

#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

bool is_document_parse(const position_recorder &recorder, const xmlParserCtxt *parser) {
    return parser == recorder.parser && parser->inputNr == 1 && parser->input && parser->input->buf;
}

// Characters of UTF-8 in [from, to): every byte but a continuation byte.
std::size_t characters_in(const xmlChar *from, const xmlChar *to) {
    std::size_t count = 0;
    for (; from < to; ++from) {
        count += (*from & 0xC0) != 0x80;
    }
    return count;
}

void note_encoder(position_recorder &recorder, const xmlCharEncodingHandler *encoder) {
    recorder.encoder = encoder;
    recorder.counted = false;
    recorder.identity_encoder = encoder->name && std::strcmp(encoder->name, "UTF-8") == 0;
}

// The offset in the input's bytes of a point of the parser's buffer, which
// holds the input converted to UTF-8. Without an encoder the two are the
// same bytes. With one, the buffer holds the conversion of the input up to
// rawconsumed, so the point lies as many input bytes before that as the
// buffer holds after it; counting on from the last point spares most of
// that count, as long as the last point is still in the buffer.
std::size_t input_offset(position_recorder &recorder, const xmlParserInput *input,
                         const xmlChar *point) {
    std::size_t decoded = input->consumed + static_cast<std::size_t>(point - input->base);
    const xmlCharEncodingHandler *encoder = input->buf->encoder;
    if (!encoder) {
        return decoded;
    }
    if (encoder != recorder.encoder) {
        note_encoder(recorder, encoder);
    }
    const xmlChar *end = input->end;
    std::size_t raw;
    if (recorder.identity_encoder) {
        raw = input->buf->rawconsumed - static_cast<std::size_t>(end - point);
    } else if (recorder.counted && decoded >= recorder.counted_decoded &&
               recorder.counted_decoded >= input->consumed) {
        const xmlChar *from = input->base + (recorder.counted_decoded - input->consumed);
        raw = recorder.counted_raw + characters_in(from, point);
    } else {
        raw = input->buf->rawconsumed - characters_in(point, end);
    }
    recorder.counted = true;
    recorder.counted_decoded = decoded;
    recorder.counted_raw = raw;
    return raw;
}

std::size_t offset_here(position_recorder &recorder, const xmlParserCtxt *parser) {
    return input_offset(recorder, parser->input, parser->input->cur);
}

void *as_field(std::size_t value) {
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
}

std::size_t from_field(const void *field) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(field));
}

bool points_into(const xmlParserInput *input, const xmlChar *point) {
    std::less_equal<const xmlChar *> at_most;
    return at_most(input->base, point) && at_most(point, input->end);
}

} // namespace

std::size_t parser_offset(position_recorder &recorder, const xmlParserCtxt *parser) {
    return offset_here(recorder, parser);
}

std::size_t characters_end(position_recorder &recorder, const xmlParserCtxt *parser,
                           const xmlChar *text, int length) {
    // Plain text is handed over where it stands in the buffer, and the
    // parser may not have moved past it yet; text it had to copy (other
    // characters, line ends, references) has been passed when it arrives.
    const xmlParserInput *input = parser->input;
    return points_into(input, text) && points_into(input, text + length)
               ? input_offset(recorder, input, text + length)
               : offset_here(recorder, parser);
}

void position_after_start_tag(position_recorder &recorder, xmlParserCtxt *parser) {
    if (!is_document_parse(recorder, parser) || !parser->node) {
        return;
    }
    // The parser reports the tag standing on its '>' or "/>"; an empty
    // element's end event follows at once and moves the boundary on.
    std::size_t tag_end = offset_here(recorder, parser);
    parser->node->psvi = as_field(tag_end + 1);
    recorder.boundary = tag_end + 1;
}

void position_after_markup(position_recorder &recorder, xmlParserCtxt *parser) {
    if (is_document_parse(recorder, parser)) {
        recorder.boundary = offset_here(recorder, parser);
    }
}

void position_after_characters(position_recorder &recorder, xmlParserCtxt *parser,
                               const xmlNode *last_before, const xmlChar *text, int length) {
    if (!is_document_parse(recorder, parser) || !parser->node) {
        return;
    }
    xmlNode *text_node = parser->node->last;
    if (!text_node || text_node->type != XML_TEXT_NODE) {
        return;
    }
    std::size_t end = characters_end(recorder, parser, text, length);
    if (text_node != last_before || !text_node->_private) {
        text_node->_private = as_field(recorder.boundary + 1);
    }
    text_node->psvi = as_field(end);
    recorder.boundary = end;
}

bool recorded_text_range(const xmlNode *text, byte_range &range) {
    if (!text->_private) {
        return false;
    }
    range.begin = from_field(text->_private) - 1;
    range.end = from_field(text->psvi);
    return range.begin <= range.end;
}

bool recorded_start_tag_end(const xmlNode *element, std::size_t &end) {
    if (!element->psvi) {
        return false;
    }
    end = from_field(element->psvi) - 1;
    return true;
}

// The keeper is here, beside the functions its hooks call for every event.
namespace {

located_source &source_of(void *context) {
    return *static_cast<located_source *>(context);
}

void parse_starting(void *context, xmlParserCtxt *parser, std::size_t size) {
    located_source &source = source_of(context);
    source.positions.parser = parser;
    keep_source_of_size(source.kept, size);
}

void bytes_read(void *context, const char *bytes, std::size_t length) {
    if (length > 0) {
        keep_source_bytes(source_of(context).kept, bytes, length);
    }
}

void element_started(void *context, xmlParserCtxt *parser) {
    position_after_start_tag(source_of(context).positions, parser);
}

void markup_added(void *context, xmlParserCtxt *parser) {
    position_after_markup(source_of(context).positions, parser);
}

void element_ended(void *context, xmlParserCtxt *parser, xmlNode *) {
    markup_added(context, parser);
}

void text_added(void *context, xmlParserCtxt *parser, const xmlNode *last_before,
                const xmlChar *text, int length) {
    position_after_characters(source_of(context).positions, parser, last_before, text, length);
}

} // namespace

parse_listener source_keeper(located_source &source) {
    return {&source,       parse_starting, bytes_read, element_started,
            element_ended, markup_added,   text_added, nullptr};
}
