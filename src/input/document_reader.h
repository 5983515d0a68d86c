// Parses the document on standard input with libxml2, fed by our own
// reader, and accepts it only when every byte of the input went into it.
#pragma once

#include <cstddef>

#include "byte_buffer.h"
#include "xml_handles.h"

// What the parse saw that later steps need to know, so that they need not
// walk the whole tree to find out.
struct document_facts {
    bool entity_references = false;         // in element content
    bool namespace_names_to_escape = false; // see escape_namespace_names_for_saving
    bool elements_in_a_namespace = false;
};

struct read_document {
    // Absent after a diagnostic: libxml2's for a malformed document, ours
    // for an input that could not be read or was not taken whole.
    DocPtr doc;
    document_facts facts;
    bool empty = false; // standard input held no byte at all
    // Why the document was refused, when libxml2 has not said it: for
    // "fenwisk: <error>"; empty otherwise.
    char error[256] = {};
};

// The document's own bytes, as the parser took them (decompressed), kept
// for a writer that edits them.
struct kept_source : byte_buffer {
    // bytes[0] is byte base of the input: a reader that is done with the
    // start may drop it (and then the input is not reserved for whole).
    std::size_t base = 0;
    bool sliding = false;
    // The input up to here is parsed into nodes: the end of the last tag,
    // comment, processing instruction, CDATA section, reference or text.
    std::size_t parsed_to = 0;
    // libxml2's name for the encoding it converted from; null for UTF-8.
    char encoder_name[64] = {};
};

// Told of the tree the parse builds as it builds it, each time after
// libxml2's own handler, also for entity content (made with other parser
// contexts) and whatever comes after a fatal error.
struct parse_listener {
    void *context;
    // The parser's current node is the new element.
    void (*element_started)(void *context, xmlParserCtxt *parser);
    // The parser's current node is the element's parent again.
    void (*element_ended)(void *context, xmlParserCtxt *parser, xmlNode *element);
    // Text, a CDATA section, a comment, a processing instruction or an
    // entity reference went to the current node, or to the document when
    // there is none: it is that one's last child, text and CDATA perhaps
    // appended to the one that was.
    void (*child_added)(void *context, xmlParserCtxt *parser);
};

struct read_request {
    int parser_options = 0; // libxml2's: 0 or XML_PARSE_HUGE
    // Keep the bytes, and note on each text node and start tag where in
    // them the parser found it (see source_positions.h).
    kept_source *source = nullptr;
    parse_listener *listener = nullptr;
    // The input, its name in our errors, and in libxml2's.
    int fd = 0;
    const char *name = "standard input";
    const char *parse_name = "-";
};

read_document read_standard_input_document(const read_request &request);
