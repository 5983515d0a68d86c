// Trimming and writing the document while it is read, when every element
// argument is a path of name tests, so that memory does not grow with the
// document.
// Either form is written from the parser's events from the root element on
// (event_stream.h): the default one as the save writes it, or with
// --preserve-formatting the input's own bytes, edited.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

#include "document_reader.h"
#include "event_stream.h"
#include "held_output.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "source_edits.h"
#include "source_positions.h"
#include "source_writer.h"
#include "stream_selection.h"
#include "xml_handles.h"
#include "xml_writer.h"

// What a document's stream is made with.
struct stream_request {
    const stream_selection &selection;
    // The same paths with their names in the document's first namespace,
    // for the notes (null: none).
    const stream_selection *shadow = nullptr;
    bool normalize = false;
    bool respect_xml_space = false;
    std::size_t count = 0; // element arguments
    // With --preserve-formatting: the input's bytes, kept.
    located_source *kept = nullptr;
    // --stream: a document the stream declines is not read on.
    bool required = false;
    // Reads every edit, when set (--check).
    edit_reader *reader = nullptr;
    std::size_t held_bound = held_output_bound;
};

struct document_stream : stream_matching {

    xmlParserCtxt *parser = nullptr; // the document's own
    // Off for a document that the tree path must take (see the .cc);
    // decided at the root element, before anything is written.
    bool streaming = false;
    bool declined = false;
    std::string declined_why; // for --stream
    bool required;            // --stream: a declined document is not read on
    output_file file;         // where out.to started, for the cut-back
    // From the root element on, the parser's events are written (see
    // event_stream.h) by one of the two writers.
    std::unique_ptr<event_stream> events;
    xml_writer form;
    // With --preserve-formatting: the output is the input's own bytes,
    // edited, taken from this window of them.
    located_source *source = nullptr;
    source_writer source_form;
    edit_failure failure; // see source_edits.h
    // Reads every edit, when set.
    edit_reader *reader;

    document_stream(const stream_request &request, document_sink &output);
    ~document_stream();
    document_stream(const document_stream &) = delete;
    document_stream &operator=(const document_stream &) = delete;

    parse_listener listener();
};

enum class stream_end {
    written,         // the document was good, and all of it is sent
    not_editable,    // it was good, but an edit could not be made (failure); then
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
