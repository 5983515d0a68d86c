// The streaming path from the root element on: the parser's SAX events are
// trimmed and written as they come, with no node built, through a writer of
// either form: byte for byte as the tree path writes the nodes SAX2 would
// have built, or the input's own bytes with the edits the trimming makes.
// Entity content, which libxml2 parses with parser contexts of its own,
// still goes to SAX2 there.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "byte_buffer.h"
#include "held_output.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "sightings.h"
#include "stream_selection.h"
#include "stream_writer.h"

// What the events read and fill of the document's run: the selection and
// what each argument came to, the sightings for the notes, the trimming,
// and the held output.
struct stream_matching {
    const stream_selection &selection;
    node_trimmer trimmer;
    // What each argument came to, for the notes.
    std::vector<unsigned char> selected;
    std::vector<argument_sighting> sightings;
    // Where the paths are among the open elements.
    selection_state state;
    // For the note on a path that selects nothing: the same paths with
    // their names in the document's first namespace.
    const stream_selection *shadow = nullptr;
    selection_state shadow_state;
    std::vector<unsigned char> shadow_selected;
    // The element names already looked at for a near name (the parser's
    // dictionary holds each name once).
    std::unordered_set<const xmlChar *> names_seen;
    // Whether any argument is a name test of an element name, which alone
    // takes those notes: no other run looks at the names.
    bool names_noted = false;
    bool root_ended = false;
    // Why the default form cannot write the document so that it reads back
    // the same (see document_facts); empty while it can.
    char unwritable[512] = {};
    held_output out;
    std::size_t bound; // how much is held before it goes out
    // --respect-xml-space: an element under xml:space="preserve" is not trimmed.
    bool respect_xml_space = false;

    stream_matching(const stream_selection &tests, bool normalize, std::size_t count,
                    std::size_t held_bound);
};

struct event_frame {
    bool selected;
    bool had_child;
    bool preserve; // under xml:space="preserve"
};

// What an undecided element holds of its content, in order.
enum class held_kind : unsigned char { text, cdata, comment, processing_instruction, reference };
struct held_event {
    held_kind kind;
    std::size_t offset; // in held
    std::size_t length;
    bool has_second; // a processing instruction's data
    std::size_t second_length;
};

// The last child of the open element while the next event may still add to
// it, or decide whether it is the last.
enum class pending_child : unsigned char {
    none,
    held_text,    // of a selected element: written once its position is known
    written_text, // of any other: already written
    cdata,        // joined with an adjacent section, as SAX2 joins them
};

struct event_stream {
    stream_matching &stream;
    xmlParserCtxt *parser; // the document's own
    markup_writer *writer = nullptr;
    read_listener *positions = nullptr; // for a writer that edits the input
    std::vector<event_frame> frames;
    pending_child pending = pending_child::none;
    bool pending_first = false;
    // The length of the text node SAX2 would be growing, for its limit.
    std::size_t text_length = 0;
    byte_buffer text;                 // a held text or CDATA section
    std::size_t held_text_length = 0; // of a held text, when only that is kept
    byte_buffer value;                // an attribute value being trimmed
    std::vector<attribute_part> parts;
    // The open element is undecided: its content is held.
    bool holding = false;
    byte_buffer held;
    std::vector<held_event> held_events;
    // The reader's own handler, which still judges a reference that libxml2
    // hands on from inside an attribute value.
    referenceSAXFunc reader_reference = nullptr;

    explicit event_stream(stream_matching &owner, xmlParserCtxt *document_parser)
        : stream(owner), parser(document_parser) {}
};

// At the root element, which SAX2 has just made with everything before it:
// writes the prolog and the root's start tag, and takes the parser's
// handlers over for the rest of the parse. False when the prolog cannot be
// written; nothing is taken over then.
bool start_events(event_stream &events, xmlNode *root, markup_writer &writer,
                  read_listener *positions);

// The document is complete and good: all of it is in the held output.
void end_events(event_stream &events);
