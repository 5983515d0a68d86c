#include "input_stream.h"

#include <libxml/xmlmemory.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checked_allocator.h"

namespace {

bool fail(input_stream &stream, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(stream.error, sizeof stream.error, format, arguments);
    va_end(arguments);
    stream.failed = true;
    return false;
}

// One read(2) that is retried on EINTR and waits on a non-blocking
// descriptor instead of taking EAGAIN for the end of the input.
bool read_some(input_stream &stream) {
    if (stream.begin == stream.end) {
        stream.begin = stream.end = 0;
    }
    for (;;) {
        ssize_t n =
            read(stream.fd, stream.raw.get() + stream.end, input_stream::raw_capacity - stream.end);
        if (n > 0) {
            stream.end += static_cast<std::size_t>(n);
            stream.total += static_cast<unsigned long long>(n);
            return true;
        }
        if (n == 0) {
            stream.raw_ended = true;
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait = {stream.fd, POLLIN, 0};
            if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
                return fail(stream, "cannot read %s: %s", stream.name, std::strerror(errno));
            }
            continue;
        }
        return fail(stream, "cannot read %s: %s", stream.name, std::strerror(errno));
    }
}

// Makes at least wanted raw bytes available, fewer only at the end of input.
bool fill_raw(input_stream &stream, std::size_t wanted) {
    if (stream.begin > 0 && stream.end - stream.begin < wanted) {
        std::memmove(stream.raw.get(), stream.raw.get() + stream.begin, stream.end - stream.begin);
        stream.end -= stream.begin;
        stream.begin = 0;
    }
    while (stream.end - stream.begin < wanted && !stream.raw_ended) {
        if (!read_some(stream)) {
            return false;
        }
    }
    return true;
}

// libxml2 takes an input for the legacy .lzma format when its header has a
// valid properties byte, a dictionary size of 2^n or 2^n + 2^(n-1), and a
// plausible uncompressed size; recognise exactly what it recognises.
bool looks_like_lzma_alone(const unsigned char *header, std::size_t size) {
    if (size < 13) {
        return false;
    }
    if (header[0] > (4 * 5 + 4) * 9 + 8) {
        return false;
    }
    uint32_t dict_size = 0;
    for (int i = 0; i < 4; ++i) {
        dict_size |= static_cast<uint32_t>(header[1 + i]) << (i * 8);
    }
    if (dict_size != UINT32_MAX) {
        uint32_t d = dict_size - 1;
        d |= d >> 2;
        d |= d >> 3;
        d |= d >> 4;
        d |= d >> 8;
        d |= d >> 16;
        ++d;
        if (d != dict_size || dict_size == 0) {
            return false;
        }
    }
    uint64_t uncompressed_size = 0;
    for (int i = 0; i < 8; ++i) {
        uncompressed_size |= static_cast<uint64_t>(header[5 + i]) << (i * 8);
    }
    return uncompressed_size == UINT64_MAX || uncompressed_size < (uint64_t{1} << 38);
}

// libxml2's own limit: a header may ask for a 4 GiB dictionary in a few
// bytes, and no input that needs more ever parsed.
constexpr uint64_t xz_memory_limit = 100000000;

// zlib and liblzma allocate through libxml2's functions, so that a failure
// there is the program's out-of-memory failure like any other.
void *zlib_allocate(void *, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return nullptr;
    }
    return xmlMalloc(static_cast<std::size_t>(items) * size);
}
void zlib_release(void *, void *memory) {
    xmlFree(memory);
}
void *lzma_allocate(void *, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    return xmlMalloc(count * size);
}
void lzma_release(void *, void *memory) {
    if (memory) {
        xmlFree(memory);
    }
}
const lzma_allocator lzma_allocation = {lzma_allocate, lzma_release, nullptr};

// Compressed formats that libxml2 cannot read either: named, so that the
// binary is not parsed as a document and echoed in its diagnostics.
const char *unsupported_compression(const unsigned char *head, std::size_t size) {
    // "BZh", the block size, and the magic of a block or of the stream's end.
    static const unsigned char bzip2_block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const unsigned char bzip2_end[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    if (size >= 10 && std::memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9' &&
        (std::memcmp(head + 4, bzip2_block, 6) == 0 || std::memcmp(head + 4, bzip2_end, 6) == 0)) {
        return "bzip2";
    }
    // A zstd frame, or a skippable frame (0x184D2A50 to 0x184D2A5F).
    static const unsigned char zstd_frame[4] = {0x28, 0xB5, 0x2F, 0xFD};
    if (size >= 4 &&
        (std::memcmp(head, zstd_frame, 4) == 0 ||
         ((head[0] & 0xF0) == 0x50 && head[1] == 0x2A && head[2] == 0x4D && head[3] == 0x18))) {
        return "zstd";
    }
    return nullptr;
}

bool start_decoding(input_stream &stream) {
    if (!fill_raw(stream, 13)) {
        return false;
    }
    const unsigned char *head = stream.raw.get() + stream.begin;
    std::size_t size = stream.end - stream.begin;
    if (const char *format = unsupported_compression(head, size)) {
        return fail(stream, "%s is %s-compressed; decompress it first (%s -dc file | fenwisk ...)",
                    stream.name, format, format);
    }
    stream.format = recognise_format(head, size);
    if (stream.format == input_format::plain) {
        return true;
    }
    if (stream.format == input_format::gzip) {
        stream.gzip.zalloc = zlib_allocate;
        stream.gzip.zfree = zlib_release;
        // 16 + 15: a gzip wrapper, whose CRC and length inflate checks.
        if (inflateInit2(&stream.gzip, 16 + 15) != Z_OK) {
            die_out_of_memory();
        }
        stream.gzip_started = true;
        return true;
    }
    stream.xz.allocator = &lzma_allocation;
    lzma_ret started = stream.format == input_format::xz
                           ? lzma_stream_decoder(&stream.xz, xz_memory_limit, LZMA_CONCATENATED)
                           : lzma_alone_decoder(&stream.xz, xz_memory_limit);
    if (started != LZMA_OK) {
        die_out_of_memory();
    }
    stream.xz_started = true;
    return true;
}

bool read_plain(input_stream &stream, unsigned char *out, std::size_t capacity,
                std::size_t &produced) {
    if (stream.begin == stream.end && !stream.raw_ended && !read_some(stream)) {
        return false;
    }
    produced = std::min(capacity, stream.end - stream.begin);
    std::memcpy(out, stream.raw.get() + stream.begin, produced);
    stream.begin += produced;
    return true;
}

// After a gzip member: the end of the input, or another member.
bool next_gzip_member(input_stream &stream) {
    if (!fill_raw(stream, 2)) {
        return false;
    }
    std::size_t left = stream.end - stream.begin;
    if (left == 0) {
        stream.decoded_ended = true;
        return true;
    }
    const unsigned char *next = stream.raw.get() + stream.begin;
    if (left < 2 || next[0] != 0x1F || next[1] != 0x8B) {
        return fail(stream, "%s: data after the end of the gzip stream", stream.name);
    }
    inflateReset(&stream.gzip);
    return true;
}

bool read_gzip(input_stream &stream, unsigned char *out, std::size_t capacity,
               std::size_t &produced) {
    produced = 0;
    while (produced == 0 && !stream.decoded_ended) {
        if (stream.begin == stream.end && !stream.raw_ended && !read_some(stream)) {
            return false;
        }
        z_stream &z = stream.gzip;
        z.next_in = stream.raw.get() + stream.begin;
        z.avail_in = static_cast<uInt>(stream.end - stream.begin);
        z.next_out = out;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, UINT32_MAX));
        int result = inflate(&z, Z_NO_FLUSH);
        stream.begin = stream.end - z.avail_in;
        produced = static_cast<std::size_t>(z.next_out - out);
        switch (result) {
        case Z_STREAM_END:
            // The document's last bytes go to the parser all the same, so
            // that the failure after them is the only diagnostic; the next
            // read reports it.
            if (!next_gzip_member(stream)) {
                return produced > 0;
            }
            break;
        case Z_OK:
            break;
        case Z_BUF_ERROR:
            if (stream.raw_ended && stream.begin == stream.end) {
                return fail(stream, "%s: the gzip stream is cut short", stream.name);
            }
            break;
        case Z_MEM_ERROR:
            die_out_of_memory();
        default:
            return fail(stream, "%s: corrupt gzip data (%s)", stream.name,
                        z.msg ? z.msg : "unknown error");
        }
    }
    return true;
}

const char *xz_name(const input_stream &stream) {
    return stream.format == input_format::xz ? "xz" : "lzma";
}

bool read_xz(input_stream &stream, unsigned char *out, std::size_t capacity,
             std::size_t &produced) {
    produced = 0;
    while (produced == 0 && !stream.decoded_ended) {
        if (stream.begin == stream.end && !stream.raw_ended && !read_some(stream)) {
            return false;
        }
        lzma_stream &x = stream.xz;
        x.next_in = stream.raw.get() + stream.begin;
        x.avail_in = stream.end - stream.begin;
        x.next_out = out;
        x.avail_out = capacity;
        bool last = stream.raw_ended;
        lzma_ret result = lzma_code(&x, last ? LZMA_FINISH : LZMA_RUN);
        stream.begin = stream.end - x.avail_in;
        produced = static_cast<std::size_t>(x.next_out - out);
        switch (result) {
        case LZMA_STREAM_END:
            // The legacy format holds one stream; xz takes what follows itself.
            if (!fill_raw(stream, 1)) {
                return false;
            }
            if (stream.begin != stream.end) {
                fail(stream, "%s: data after the end of the %s stream", stream.name,
                     xz_name(stream));
                return produced > 0; // as for gzip
            }
            stream.decoded_ended = true;
            break;
        case LZMA_OK:
            break;
        case LZMA_BUF_ERROR:
            return fail(stream, "%s: the %s stream is cut short", stream.name, xz_name(stream));
        case LZMA_MEM_ERROR:
            die_out_of_memory();
        case LZMA_DATA_ERROR:
        case LZMA_FORMAT_ERROR:
            return fail(stream, "%s: corrupt %s data", stream.name, xz_name(stream));
        case LZMA_MEMLIMIT_ERROR:
            return fail(stream,
                        "%s: the %s stream needs more than 100 MB of memory to "
                        "decompress",
                        stream.name, xz_name(stream));
        case LZMA_OPTIONS_ERROR:
            return fail(stream, "%s: unsupported %s options", stream.name, xz_name(stream));
        default:
            return fail(stream, "%s: %s data does not decode (error %d)", stream.name,
                        xz_name(stream), static_cast<int>(result));
        }
    }
    return true;
}

} // namespace

input_format recognise_format(const unsigned char *head, std::size_t size) {
    static const unsigned char xz_magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (size >= 6 && std::memcmp(head, xz_magic, 6) == 0) {
        return input_format::xz;
    }
    if (looks_like_lzma_alone(head, size)) {
        return input_format::lzma_alone;
    }
    if (size >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        return input_format::gzip;
    }
    return input_format::plain;
}

input_stream::input_stream() : raw(static_cast<unsigned char *>(xmlMalloc(raw_capacity))) {
    if (!raw) {
        die_out_of_memory();
    }
}

input_stream::~input_stream() {
    if (gzip_started) {
        inflateEnd(&gzip);
    }
    if (xz_started) {
        lzma_end(&xz);
    }
}

bool open_document_input(input_stream &stream) {
    return stream.format != input_format::unknown || start_decoding(stream);
}

bool read_document_bytes(input_stream &stream, unsigned char *out, std::size_t capacity,
                         std::size_t &produced) {
    produced = 0;
    if (stream.failed) {
        return false;
    }
    if (!open_document_input(stream)) {
        return false;
    }
    switch (stream.format) {
    case input_format::gzip:
        return read_gzip(stream, out, capacity, produced);
    case input_format::xz:
    case input_format::lzma_alone:
        return read_xz(stream, out, capacity, produced);
    default:
        return read_plain(stream, out, capacity, produced);
    }
}
