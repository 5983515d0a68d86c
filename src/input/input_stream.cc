#include "input_stream.h"

#include <libxml/xmlmemory.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// Waits until the input can be read, or the reader is told to stop.
bool wait_for_input(input_stream &stream) {
    pollfd wait[2] = {{stream.fd, POLLIN, 0}, {stream.stop_fd, POLLIN, 0}};
    nfds_t count = stream.stop_fd >= 0 ? 2 : 1;
    if (poll(wait, count, -1) < 0 && errno != EINTR) {
        return fail(stream, "cannot read %s: %s", stream.name, std::strerror(errno));
    }
    if (count == 2 && wait[1].revents != 0) {
        return fail(stream, "%s: reading stopped", stream.name);
    }
    return true;
}

// One read(2) that is retried on EINTR and waits on a non-blocking
// descriptor instead of taking EAGAIN for the end of the input. On the
// reader's thread it waits first, so that a pipe that stays open and quiet
// cannot hold the thread once the parse is over.
bool read_some(input_stream &stream) {
    if (stream.begin == stream.end) {
        stream.begin = stream.end = 0;
    }
    for (;;) {
        if (stream.stop_fd >= 0 && !wait_for_input(stream)) {
            return false;
        }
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
            if (!wait_for_input(stream)) {
                return false;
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

// zlib and liblzma allocate through the program's allocator, so that a
// failure there is its out-of-memory failure like any other; on the
// reader's thread, so from the heap any thread may use.
void *zlib_allocate(void *, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return nullptr;
    }
    return allocate_on_any_thread(static_cast<std::size_t>(items) * size);
}
void zlib_release(void *, void *memory) {
    xmlFree(memory);
}
void *lzma_allocate(void *, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    return allocate_on_any_thread(count * size);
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

void start_decoder(input_stream &stream) {
    if (stream.format == input_format::gzip) {
        stream.gzip.zalloc = zlib_allocate;
        stream.gzip.zfree = zlib_release;
        // 16 + 15: a gzip wrapper, whose CRC and length inflate checks.
        if (inflateInit2(&stream.gzip, 16 + 15) != Z_OK) {
            die_out_of_memory();
        }
        stream.gzip_started = true;
        return;
    }
    stream.xz.allocator = &lzma_allocation;
    lzma_ret started = stream.format == input_format::xz
                           ? lzma_stream_decoder(&stream.xz, xz_memory_limit, LZMA_CONCATENATED)
                           : lzma_alone_decoder(&stream.xz, xz_memory_limit);
    if (started != LZMA_OK) {
        die_out_of_memory();
    }
    stream.xz_started = true;
}

void hand_to_reader(input_stream &stream);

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
    if (stream.format != input_format::plain) {
        hand_to_reader(stream);
    }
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

// Compressed input is decompressed on a thread of its own, into blocks
// that go to the parser's reads in order through a small ring. The thread
// makes the very calls the parser's reads made when they decompressed
// themselves, each of the capacity the parser asks for (libxml2 always
// asks the same), and keeps their boundaries: a read that fails then
// loses the same bytes as it always did, and libxml2's diagnostics, which
// quote the last bytes it saw, stay as they were.
namespace {

constexpr std::size_t block_size = std::size_t{256} << 10;
constexpr std::size_t block_count = 4;
constexpr std::size_t max_pieces = 1024; // reads to a block

enum class block_end { more, ended, failed };

struct block {
    XmlBytes bytes;
    std::size_t piece_ends[max_pieces]; // where each read's bytes end
    std::size_t pieces = 0;
    std::size_t size = 0;
    // The failing read's bytes, after the pieces: a read smaller than the
    // thread's still takes those it would have taken before the failure.
    std::size_t before_failure = 0;
    block_end end = block_end::more;
    unsigned long long total = 0; // raw bytes read by then
    char error[256] = {};
};

} // namespace

struct block_reader {
    input_stream source; // touched by the thread alone while it runs
    std::size_t piece = 0;
    block blocks[block_count];

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0; // handed over and not yet given back
    bool stopping = false;
    std::thread thread;
    bool on_this_thread = false; // no thread could be had: decoded here

    // The parser's place: in blocks[head] when holding.
    std::size_t head = 0;
    bool holding = false;
    std::size_t piece_index = 0;
    std::size_t offset = 0;

    block_reader() = default;
    block_reader(const block_reader &) = delete;
    block_reader &operator=(const block_reader &) = delete;
    ~block_reader();
};

block_reader::~block_reader() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        // Wakes a thread that waits on a quiet pipe.
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(source.stop_fd, &one, sizeof one);
        thread.join();
    }
    if (source.stop_fd >= 0) {
        close(source.stop_fd);
    }
}

namespace {

// Fills one block with whole reads; true while there is more to come.
bool fill_block(block_reader &reader, block &into) {
    into.pieces = into.size = into.before_failure = 0;
    into.end = block_end::more;
    while (into.size + reader.piece <= block_size && into.pieces < max_pieces) {
        std::size_t produced = 0;
        if (!read_document_bytes(reader.source, into.bytes.get() + into.size, reader.piece,
                                 produced)) {
            into.before_failure = produced;
            into.end = block_end::failed;
            std::memcpy(into.error, reader.source.error, sizeof into.error);
            break;
        }
        if (produced == 0) {
            into.end = block_end::ended;
            break;
        }
        into.size += produced;
        into.piece_ends[into.pieces++] = into.size;
    }
    into.total = reader.source.total;
    return into.end == block_end::more;
}

void decompress_ahead(block_reader *reader) {
    for (std::size_t tail = 0;; tail = (tail + 1) % block_count) {
        bool more = fill_block(*reader, reader->blocks[tail]);
        std::unique_lock<std::mutex> lock(reader->mutex);
        ++reader->filled;
        reader->changed.notify_all();
        if (!more) {
            return;
        }
        reader->changed.wait(lock,
                             [reader] { return reader->filled < block_count || reader->stopping; });
        if (reader->stopping) {
            return;
        }
    }
}

// The thread starts at the parser's first read, whose capacity it takes.
// Without a thread (no descriptor or thread to be had) the reads decompress
// on the parser's thread, as they did before.
void start_reader(block_reader &reader, std::size_t capacity) {
    reader.piece = std::clamp<std::size_t>(capacity, 1, block_size);
    for (block &each : reader.blocks) {
        each.bytes.reset(static_cast<unsigned char *>(xmlMalloc(block_size)));
        if (!each.bytes) {
            die_out_of_memory();
        }
    }
    reader.source.stop_fd = eventfd(0, EFD_CLOEXEC);
    if (reader.source.stop_fd < 0) {
        reader.on_this_thread = true;
        return;
    }
    // Signals stay with the threads that take them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        reader.thread = std::thread(decompress_ahead, &reader);
    } catch (const std::system_error &) {
        reader.on_this_thread = true;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// What the reader's own reads say, told on the stream the parser reads.
bool as_read(input_stream &stream, const char *error, bool ok) {
    if (!ok) {
        std::memcpy(stream.error, error, sizeof stream.error);
        stream.failed = true;
    }
    return ok;
}

bool read_blocks(input_stream &stream, unsigned char *out, std::size_t capacity,
                 std::size_t &produced) {
    block_reader &reader = *stream.reader;
    if (!reader.thread.joinable() && !reader.on_this_thread) {
        start_reader(reader, capacity);
    }
    if (reader.on_this_thread) {
        bool ok = read_document_bytes(reader.source, out, capacity, produced);
        stream.total = reader.source.total;
        stream.decoded_ended = reader.source.decoded_ended;
        return as_read(stream, reader.source.error, ok);
    }
    for (;;) {
        if (!reader.holding) {
            std::unique_lock<std::mutex> lock(reader.mutex);
            reader.changed.wait(lock, [&reader] { return reader.filled > 0; });
            reader.holding = true;
            reader.piece_index = reader.offset = 0;
        }
        block &from = reader.blocks[reader.head];
        stream.total = from.total;
        std::size_t end = reader.piece_index < from.pieces ? from.piece_ends[reader.piece_index]
                          : from.end == block_end::failed  ? from.size + from.before_failure
                                                           : from.size;
        if (end > reader.offset) {
            std::size_t left = end - reader.offset;
            if (reader.piece_index < from.pieces || capacity < left) {
                produced = std::min(capacity, left);
                std::memcpy(out, from.bytes.get() + reader.offset, produced);
                reader.offset += produced;
                if (reader.offset == end && reader.piece_index < from.pieces) {
                    ++reader.piece_index;
                }
                return true;
            }
        }
        if (from.end == block_end::failed) {
            return as_read(stream, from.error, false);
        }
        if (from.end == block_end::ended) {
            stream.decoded_ended = true;
            return true;
        }
        {
            std::lock_guard<std::mutex> lock(reader.mutex);
            --reader.filled;
            reader.holding = false;
            reader.head = (reader.head + 1) % block_count;
            reader.changed.notify_all();
        }
    }
}

// The bytes read so far, and the decoder, go to the reader's own stream.
void hand_to_reader(input_stream &stream) {
    stream.reader = std::make_unique<block_reader>();
    input_stream &source = stream.reader->source;
    source.fd = stream.fd;
    source.name = stream.name;
    source.format = stream.format;
    source.raw_ended = stream.raw_ended;
    source.total = stream.total;
    std::swap(source.raw, stream.raw);
    std::swap(source.begin, stream.begin);
    std::swap(source.end, stream.end);
    stream.raw.reset();
    start_decoder(source);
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
    if (stream.reader) {
        return read_blocks(stream, out, capacity, produced);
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
