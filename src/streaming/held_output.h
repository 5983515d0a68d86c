// Output held back, so that a document that turns out malformed writes
// nothing, up to a bound past which it goes out; and, for a regular file,
// where the output started, so that a failed run can take it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "byte_buffer.h"
#include "document_sink.h"

struct held_output : byte_buffer {
    unsigned long long sent = 0; // bytes gone to the output
    document_sink *to = nullptr;
    // The input's size, when it is a plain file: the output's first room is
    // made for about that much.
    std::size_t input_size = 0;
};

// Where the output started, when it is a regular file that a failed run
// can cut back to that point.
struct output_file {
    bool regular = false;
    off_t start = 0;
    // What the file held when the run began: bytes past start are not the
    // run's to cut away.
    off_t size = 0;
};
output_file output_file_of(const document_sink &to);

// How much output is held back before it goes out.
constexpr std::size_t held_output_bound = 64u << 20;

unsigned char *make_room(held_output &out, std::size_t length);
void hold(held_output &out, const void *bytes, std::size_t length);
// The same, inline, for the preserving stream's copies of the input, which
// come one for every edit.
inline void hold_copy(held_output &out, const void *bytes, std::size_t length) {
    if (length == 0) {
        return;
    }
    if (out.size + length > out.capacity) {
        make_room(out, length);
    }
    std::memcpy(out.bytes.get() + out.size, bytes, length);
    out.size += length;
}
// Room for length more bytes at out.bytes + out.size, which the caller
// fills and then counts into out.size.
inline unsigned char *hold_room(held_output &out, std::size_t length) {
    if (out.size + length <= out.capacity) {
        return out.bytes.get() + out.size;
    }
    return make_room(out, length);
}
// An xmlOutputWriteCallback that holds what it is given.
int write_held(void *context, const char *bytes, int length);
void send_held(held_output &out);

enum class held_end {
    sent,        // all of it is out
    nothing_out, // nothing was out, and nothing is
    cut_back,    // the regular file is as it was
    partly_out,  // a prefix of it is out
    left_over,   // a prefix of it is in a regular file that held more, left as it is
};
// Sends what is held after a good document; otherwise drops it and takes
// back what went out where it can (file is where out.to started).
held_end settle_held(held_output &out, const output_file &file, bool good);
