// The streaming path from the root element on: the parser's SAX events are
// trimmed and written as they come, with no node built, through a writer of
// either form: byte for byte as the tree path writes the nodes SAX2 would
// have built, or the input's own bytes with the edits the trimming makes.
// Entity content, which libxml2 parses with parser contexts of its own,
// still goes to SAX2 there.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <memory>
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

// The parser's events from the root element on, trimmed and written as
// they come: the open elements, the last child while the next event may
// still change it, and the content of an element not yet decided. Its
// state is the handlers' own (event_stream.cc), which nothing else reads
// or changes.
struct event_state;
class event_stream {
  public:
    event_stream(stream_matching &owner, xmlParserCtxt *document_parser);
    ~event_stream();
    event_stream(const event_stream &) = delete;
    event_stream &operator=(const event_stream &) = delete;

    // At the root element, which SAX2 has just made with everything before
    // it: writes the prolog and the root's start tag, and takes the
    // parser's handlers over for the rest of the parse. False when the
    // prolog cannot be written; nothing is taken over then.
    bool start(xmlNode *root, markup_writer &writer, read_listener *positions);
    // The document is complete and good: all of it is in the held output.
    void end();

  private:
    std::unique_ptr<event_state> state_;
};
