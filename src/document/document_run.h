// One document from its input to its output: read, trimmed on the path
// chosen for it (as it streams, or on the whole tree), written to its sink,
// and its outcome reported. The same for standard input and for every file.
#pragma once

#include <unistd.h>

#include <cstddef>

#include "document_mode.h"
#include "document_options.h"
#include "document_sink.h"
#include "exit_status.h"

struct document_input {
    int fd = STDIN_FILENO;
    // The name every message about the document begins with; null for
    // standard input without -e, whose messages stay as they always were.
    const char *subject = nullptr;
    // A regular file's size when its opener looked (0 when not known).
    std::size_t size = 0;
    // Its place in a run over files, which orders the run's gathered notes.
    std::size_t place = 0;
};

int trim_document(const document_options &options, const document_input &input,
                  const document_mode &mode, document_sink &sink, teardown at_exit);

// The document on standard input to standard output.
int trim_standard_input(const document_options &options, teardown at_exit);

// Makes libxml2 open nothing but standard input from now on: no catalog,
// external entity, DTD or network resource. (The benchmark's floor takes
// this step the same way.)
void open_standard_input_only();
