// Parses a document (standard input, or a file named by -e's operands) with
// libxml2, fed by our own reader, and accepts it only when every byte of
// the input went into it. It knows no mode: what a mode needs to see of the
// parse, it sees as a parse listener.
#pragma once

#include <libxml/parser.h>

#include <cstddef>

#include "xml_handles.h"

// What the parse saw that later steps need to know, so that they need not
// walk the whole tree to find out.
struct document_facts {
    bool entity_references = false;         // in element content
    bool namespace_names_to_escape = false; // see escape_namespace_names_for_saving
    bool elements_in_a_namespace = false;
    std::size_t size = 0; // bytes of the document, as parsed
    // libxml2's name for the encoding it converted from; empty for none.
    char encoder_name[64] = {};
    // Why the default form's save cannot write the document so that it
    // reads back the same (its internal subset, or an undeclared entity
    // that only the subset's parameter-entity references allowed): for
    // that form to refuse; empty otherwise. The preserving form writes the
    // document's own bytes and takes no notice.
    char unwritable[512] = {};
};

struct read_document {
    // Absent after a diagnostic: libxml2's for a malformed document, ours
    // for an input that could not be read or was not taken whole.
    DocPtr doc;
    document_facts facts;
    bool empty = false; // standard input held no byte at all
    // Why the document was refused, when libxml2 has not said it: for
    // the run to report; empty otherwise.
    char error[256] = {};
};

// Told of the parse as it goes, each call after libxml2's own handler for
// the event, also for entity content (made with other parser contexts) and
// whatever comes after a fatal error. Any of the calls may be absent.
struct parse_listener {
    void *context;
    // Before the parse; size is the input's when it is a plain regular
    // file, and 0 when that is not known.
    void (*parse_starting)(void *context, xmlParserCtxt *parser, std::size_t size);
    // The document's bytes as the parser takes them (decompressed).
    void (*bytes_read)(void *context, const char *bytes, std::size_t length);
    // The parser's current node is the new element.
    void (*element_started)(void *context, xmlParserCtxt *parser);
    // The parser's current node is the element's parent again; element is
    // the one that ended (null only after an error).
    void (*element_ended)(void *context, xmlParserCtxt *parser, xmlNode *element);
    // A CDATA section, a comment, a processing instruction or an entity
    // reference went to the current node, or to the document when there is
    // none: it is that one's last child (CDATA perhaps appended to the one
    // that was).
    void (*markup_added)(void *context, xmlParserCtxt *parser);
    // Text went to the current node: the node it made or extended is its
    // last child, which was last_before before the event.
    void (*text_added)(void *context, xmlParserCtxt *parser, const xmlNode *last_before,
                       const xmlChar *text, int length);
    // The document type declaration is complete, before anything after it:
    // unwritable is document_facts' so far.
    void (*subset_read)(void *context, xmlParserCtxt *parser, const char *unwritable);
};

struct read_request {
    int parser_options = 0; // libxml2's: 0 or XML_PARSE_HUGE
    // In the order they are told of each event.
    const parse_listener *listeners = nullptr;
    int listener_count = 0;
    // The input, its name in our errors, and in libxml2's.
    int fd = 0;
    const char *name = "standard input";
    const char *parse_name = "-";
    // libxml2's messages as compilers write theirs (the file forms).
    bool compiler_form = false;
    // The input's size when its opener knows it (0: asked here).
    std::size_t size = 0;
};

// Reads and parses the document the request names: standard input or a
// file, plain or compressed.
read_document parse_document(const read_request &request);
