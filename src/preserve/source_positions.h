// Where each text node and start tag of a document lies in the document's
// own bytes. libxml2 does the parsing; at each SAX2 event this asks its
// parser context how far into the input it has come, and notes the answer
// on the node the event made.
#pragma once

#include <libxml/parser.h>

#include <cstddef>

#include "document_reader.h"
#include "kept_source.h"

struct byte_range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct position_recorder {
    // The document's own parser: entity content is parsed by others, and
    // what they make never reaches the output.
    const xmlParserCtxt *parser = nullptr;
    // Where a text that starts now begins: just after the last event.
    std::size_t boundary = 0;
    // The input's encoder, when libxml2 converts it. Offsets under one are
    // counted as if every character were one byte of input; whether that
    // holds is decided once the parse is over (see source_encoding).
    const xmlCharEncodingHandler *encoder = nullptr;
    bool identity_encoder = false;
    // The last offset computed under an encoder, to count on from.
    bool counted = false;
    std::size_t counted_decoded = 0;
    std::size_t counted_raw = 0;
};

// Calls for the SAX2 events of the document's parse. Each is made after
// libxml2's own tree handler has run for the event.
void position_after_start_tag(position_recorder &recorder, xmlParserCtxt *parser);
// An end tag, comment, processing instruction, CDATA section or entity
// reference: what follows begins where the parser stands.
void position_after_markup(position_recorder &recorder, xmlParserCtxt *parser);
// Text went to the current element: the node it made or extended is its
// last child, which was last_before before the event.
void position_after_characters(position_recorder &recorder, xmlParserCtxt *parser,
                               const xmlNode *last_before, const xmlChar *text, int length);

// The same positions without the nodes, for a writer that takes the
// parser's events itself: the offset in the input where the parser stands,
// and where characters it has just handed over end.
std::size_t parser_offset(position_recorder &recorder, const xmlParserCtxt *parser);
std::size_t characters_end(position_recorder &recorder, const xmlParserCtxt *parser,
                           const xmlChar *text, int length);

// What the parse noted, for nodes of the document's parse. A text node
// covers [begin, end) of the input; a start tag ends at the offset of its
// '>' or "/>".
bool recorded_text_range(const xmlNode *text, byte_range &range);
bool recorded_start_tag_end(const xmlNode *element, std::size_t &end);

// The document's own bytes, kept, with where in them the parse found each
// text node and start tag.
struct located_source {
    kept_source kept;
    position_recorder positions;
};

// Keeps the bytes and notes the positions on the nodes; told of the parse
// before anyone else.
parse_listener source_keeper(located_source &source);
