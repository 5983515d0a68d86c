// The two ways a document is trimmed: as the parse reads it, by a plan
// whose arguments all stream, or on the whole tree once it is read. One is
// chosen for the document before it is read; the stream hands a document
// it cannot take (found at its root element) to the tree path.
#pragma once

#include <memory>

#include "argument_plan.h"
#include "document_mode.h"
#include "document_options.h"
#include "document_outcome.h"
#include "document_reader.h"
#include "document_sink.h"
#include "source_positions.h"

// What a path works with: the run's options and plan, where the output
// goes, the name the messages begin with (null: none), and the input's
// bytes as kept for the preserving writer.
struct path_setting {
    const document_options &options;
    const argument_plan &plan;
    const document_mode &mode;
    document_sink &sink;
    const char *subject;
    located_source &source;
};

// The parse's listeners, in the order they are told of each event.
struct parse_listeners {
    parse_listener list[2]{};
    int count = 0;
    void add(const parse_listener &listener) { list[count++] = listener; }
};

class document_path {
  public:
    virtual ~document_path() = default;
    // Before the parse: what the path is told of it, after the kept source.
    virtual void listen(parse_listeners &listeners) = 0;
    // After it: the document trimmed (unless it was as read) and written
    // to the sink, and what came of it in outcome.
    virtual void finish(read_document &input, document_outcome &outcome) = 0;
};

std::unique_ptr<document_path> choose_path(const path_setting &setting);
