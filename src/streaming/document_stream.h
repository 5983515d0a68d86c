// Trimming and writing the document while it is read, when every element
// argument is a name test, so that memory does not grow with the document.
// The default form is written from the parser's events from the root
// element on (event_stream.h); with --preserve-formatting each node is
// trimmed once its own children are known, its edits made on the input's
// bytes, and freed.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

#include "document_reader.h"
#include "held_output.h"
#include "kept_source.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "preserving_writer.h"
#include "stream_selection.h"
#include "xml_handles.h"

struct open_element {
    xmlNode *element;
    bool selected;
    // Selected only if it has no child element: its children are held in
    // the tree until its end or its first child element says.
    bool undecided;
    // Its children are written as they complete; otherwise it is held,
    // and written whole at its end.
    bool streamed;
    bool start_written;
    bool had_child;
    // The last child when it is text or a CDATA section, which the next
    // event may still extend, and whose edits depend on whether it is last.
    xmlNode *pending;
    bool pending_first;
    std::size_t tag_begin; // where its start tag begins in the input
};

struct event_stream;
struct event_stream_deleter {
    void operator()(event_stream *events) const;
};

struct document_stream {
    const stream_selection &selection;
    node_trimmer trimmer;
    char **arguments;
    // What each argument came to, for the notes.
    std::vector<unsigned char> selected;
    std::vector<namespace_note> namespace_notes;
    // Where the paths are among the open elements.
    selection_state state;
    // For the note on a path that selects nothing: the same paths with
    // their names in the document's first namespace (set after making).
    const stream_selection *shadow = nullptr;
    selection_state shadow_state;
    std::vector<unsigned char> shadow_selected;
    // The element names already looked at for a near name (the parser's
    // dictionary holds each name once).
    std::unordered_set<const xmlChar *> names_seen;
    // Whether any argument is a name test of an element name, which alone
    // takes those notes: no other run looks at the names.
    bool names_noted = false;

    xmlParserCtxt *parser = nullptr; // the document's own
    // Off for a document that the tree path must take (see the .cc);
    // decided at the root element, before anything is written.
    bool streaming = false;
    bool declined = false;
    std::string declined_why; // for --stream
    bool required = false;    // --stream: a declined document is not read on
    bool root_ended = false;
    std::vector<open_element> open;
    std::size_t streamed_frames = 0; // the first ones of open
    std::size_t held_nodes = 0;      // made below them since
    held_output out;
    output_file file;  // where out.to started, for the cut-back
    std::size_t bound; // how much is held before it goes out
    // The default form, from the root element on: written from the
    // parser's events (see event_stream.h).
    std::unique_ptr<event_stream, event_stream_deleter> events;

    // With --preserve-formatting: the output is the input's own bytes,
    // edited, taken from this window of them; the input before copied_to
    // is in the output.
    kept_source *source = nullptr;
    source_encoding encoding;
    std::size_t copied_to = 0;
    std::size_t failed_at = 0;
    const char *failed_what = nullptr; // see preserving_edits
    bool edit_failed = false;
    // Told of every edit, when set; active is the walk making them.
    edit_observer observer{};
    const preserving_edits *active = nullptr;

    document_stream(const stream_selection &tests, bool normalize, char **element_arguments,
                    int count, kept_source *preserved, std::FILE *output = stdout,
                    std::size_t held_bound = held_output_bound);
    ~document_stream();
    document_stream(const document_stream &) = delete;
    document_stream &operator=(const document_stream &) = delete;

    parse_listener listener();
};

enum class stream_end {
    written,         // the document was good, and all of it is sent
    not_editable,    // it was good, but an edit could not be made (failed_at); then
                     // the document is taken back as a failed one's is
    nothing_written, // it was not, and no byte of it is out
    cut_back,        // it was not, and the regular file is as it was
    partly_written,  // it was not, and a prefix of it is out
    left_over,       // it was not, and a prefix of it is in a file that held more
};

// After the parse: the namespace notes of the paths that selected nothing
// and would select something in the document's first namespace.
void settle_notes(document_stream &stream);

// After the parse: sends what is held when the document was good, and
// otherwise takes back what it can.
stream_end finish_stream(document_stream &stream, bool document_good);
