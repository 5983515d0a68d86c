// The document's own bytes, as the parser took them (decompressed), kept
// for a writer that edits them: the reader hands them over as it reads.
#pragma once

#include <cstddef>

#include "byte_buffer.h"

struct kept_source : byte_buffer {
    // bytes[0] is byte base of the input: a reader that is done with the
    // start may drop it (and then the input is not reserved for whole).
    std::size_t base = 0;
    bool sliding = false;
};

// The parse begins on an input of size bytes (0: not known): a source
// kept whole gets its room at once.
inline void keep_source_of_size(kept_source &source, std::size_t size) {
    if (size > 0 && !source.sliding) {
        reserve_bytes(source, size + 1);
    }
}

inline void keep_source_bytes(kept_source &source, const char *bytes, std::size_t length) {
    append_bytes(source, bytes, length, 65536);
}
