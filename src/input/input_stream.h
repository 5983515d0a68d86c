// An input (standard input or a file) as the bytes of the document: read in full, retried and
// waited for as a pipe needs, and decompressed strictly when it is gzip or
// xz, so that a cut or corrupt input is an error rather than a shorter
// document. Compressed input is decompressed on a thread of its own, ahead
// of the parser.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstddef>
#include <memory>

#include "xml_handles.h"

enum class input_format { unknown, plain, gzip, xz, lzma_alone };

struct input_stream {
    int fd = 0;
    const char *name = "standard input"; // for the errors
    input_format format = input_format::unknown;
    bool raw_ended = false;     // read() has returned 0
    bool decoded_ended = false; // the last byte of the document is out
    bool failed = false;
    unsigned long long total = 0; // raw bytes read
    char error[256] = {};

    // Raw bytes read but not yet decoded: raw[begin, end). On the heap, as
    // the run must work on a small stack.
    static constexpr std::size_t raw_capacity = 65536;
    XmlBytes raw;
    std::size_t begin = 0;
    std::size_t end = 0;

    z_stream gzip = {};
    bool gzip_started = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xz_started = false;

    // For compressed input: the thread that decompresses it, and the
    // blocks it hands over (see the .cc).
    std::unique_ptr<struct block_reader> reader;
    int stop_fd = -1; // the reader's: once readable, a read gives up

    input_stream();
    input_stream(const input_stream &) = delete;
    input_stream &operator=(const input_stream &) = delete;
    ~input_stream();
};

// The format the first bytes of an input (13 or all there are) announce.
input_format recognise_format(const unsigned char *head, std::size_t size);

// Reads the first bytes and recognises the format. Returns false, with
// error set, when standard input cannot be read at all.
bool open_document_input(input_stream &stream);

// Fills out with up to capacity bytes of the document. Sets produced to 0
// only at its end. Returns false on a read error or a broken compressed
// stream, after which error says what happened.
bool read_document_bytes(input_stream &stream, unsigned char *out, std::size_t capacity,
                         std::size_t &produced);
