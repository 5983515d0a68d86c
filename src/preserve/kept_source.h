// The document's own bytes, as the parser took them (decompressed), kept
// for a writer that edits them, with where in them the parse found each
// text node and start tag.
#pragma once

#include <cstddef>

#include "byte_buffer.h"
#include "document_reader.h"
#include "source_positions.h"

struct kept_source : byte_buffer {
    // bytes[0] is byte base of the input: a reader that is done with the
    // start may drop it (and then the input is not reserved for whole).
    std::size_t base = 0;
    bool sliding = false;
    position_recorder positions;
};

// Keeps the bytes and notes the positions on the nodes (see
// source_positions.h); told of the parse before anyone else.
parse_listener source_keeper(kept_source &source);
