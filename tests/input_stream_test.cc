/*
 * Feeds plain, gzip, xz and legacy lzma input to open_document_input and read_document_bytes and
 * checks the recognised format, the decoded bytes and the error text. Inputs are compressed in
 * memory, then served through a pipe by a writer thread or from an unlinked temporary file, and
 * the result is gathered in a read_outcome. A stream is opened once and then read until a
 * successful read gives zero bytes or a read fails. Larger inputs are also checked against a
 * second decoder that runs on the calling thread, and the last cases time how fast an unfinished
 * stream is destroyed.
 */
#include "input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

// Compresses in memory with one call to deflate. Adding 16 to the window bits asks zlib for the
// gzip wrapper instead of its own. The length goes through uInt, so one call takes less than 4
// GiB.
std::string gzip(const std::string &data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflate can finish in a single Z_FINISH call only if the output has room for the worst case,
    // which deflateBound gives; the surplus is cut off by total_out afterwards.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    // zlib's next_in is usually declared without const, hence the cast; deflate only reads from
    // it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Makes an xz stream with a CRC64 check or, when alone is set, the legacy .lzma format. The preset
// options are filled in either way but used only by the legacy encoder.
std::string xz(const std::string &data, bool alone = false) {
    lzma_stream x = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    EXPECT_EQ(alone ? lzma_alone_encoder(&x, &options) : lzma_easy_encoder(&x, 6, LZMA_CHECK_CRC64),
              LZMA_OK);
    // Room for data that does not shrink: 300000 bytes of noise get 300000 + 37500 + 4096 =
    // 341596. The single LZMA_FINISH call below must end the stream, so too small a buffer would
    // show as a failed expectation.
    std::string out(data.size() + data.size() / 8 + 4096, '\0');
    x.next_in = reinterpret_cast<const uint8_t *>(data.data());
    x.avail_in = data.size();
    x.next_out = reinterpret_cast<uint8_t *>(out.data());
    x.avail_out = out.size();
    EXPECT_EQ(lzma_code(&x, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(x.total_out);
    lzma_end(&x);
    return out;
}

std::string lzma_alone(const std::string &data) {
    return xz(data, true);
}

// Counts from the end, where 1 is the last byte, and turns over a single bit. In a gzip member 8
// is thus the first byte of the CRC and 4 the first byte of the length. The position must lie
// between 1 and the size.
std::string flipped(std::string data, std::size_t from_end) {
    data[data.size() - from_end] ^= 0x01;
    return data;
}

// Drops bytes from the end; the count must not exceed the size, or the subtraction wraps around
// and nothing is cut.
std::string cut(const std::string &data, std::size_t bytes) {
    return data.substr(0, data.size() - bytes);
}

// The running number makes every record different, so a block that is lost, repeated or out of
// place changes the text: document("two", 3) holds two0, two1 and two2.
std::string document(const char *word, int records) {
    std::string text = "<doc>";
    for (int i = 0; i < records; ++i) {
        text += "<a> " + std::string(word) + std::to_string(i) + " </a>\n";
    }
    return text + "</doc>";
}

// Bytes that do not compress, so that the compressed input is larger than
// one read.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes in every run. The state wraps at 32 bits, and the top byte
    // is taken because the low bits of such a generator repeat after a short period.
    std::uint32_t state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What one complete run over an input left behind, copied out so that it outlives the stream. The
// total is compared with the size of the raw input, not with that of the decoded bytes.
struct read_outcome {
    input_format format = input_format::unknown;
    bool ok = false;
    std::string bytes;
    std::string error;
    unsigned long long total = 0;
};

// The input written to a pipe by a thread of its own, pausing halfway,
// and read in pieces of capacity bytes until the end or a failure.
read_outcome read_through_pipe(const std::string &input, std::size_t capacity,
                               bool nonblocking = false) {
    // The reader may stop at an error and close its end while the writer still has data. With the
    // signal ignored, write returns an error and the writer's loop ends; otherwise the signal
    // would end the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    if (nonblocking) {
        // Only the read end becomes non-blocking; the writer still waits whenever the pipe is
        // full.
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    }
    // The descriptor is captured by value and the input by reference, which holds because the
    // thread is joined before this function returns.
    std::thread writer([&input, fd = ends[1], nonblocking] {
        std::size_t done = 0;
        while (done < input.size()) {
            // In the non-blocking case the first half goes out at once and the writes of the
            // second half each wait 50 ms, so the reader drains the pipe and meets one that is
            // empty but still open.
            if (nonblocking && done >= input.size() / 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::size_t piece = nonblocking && done < input.size() / 2 ? input.size() / 2 - done
                                                                       : input.size() - done;
            ssize_t n = write(fd, input.data() + done, piece);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Closing the write end is what tells the reader that the input is over; without it the
        // reads would wait forever.
        close(fd);
    });
    read_outcome outcome;
    {
        // The inner scope destroys the stream before its descriptor is closed below, because a
        // thread of the stream may still be reading from it.
        input_stream stream;
        stream.fd = ends[0];
        outcome.ok = open_document_input(stream);
        outcome.format = stream.format;
        std::string piece(capacity, '\0');
        // Starts at 1 only to enter the loop. Afterwards a successful read of zero bytes is the
        // end of the document, and a failed read stops the loop through outcome.ok.
        for (std::size_t produced = 1; outcome.ok && produced > 0;) {
            outcome.ok = read_document_bytes(
                stream, reinterpret_cast<unsigned char *>(piece.data()), capacity, produced);
            EXPECT_LE(produced, capacity);
            outcome.bytes.append(piece, 0, produced);
        }
        // Set to 1 so that the check for zero below proves the extra call wrote it.
        std::size_t produced = 1;
        // Once ended or failed, it stays so.
        EXPECT_EQ(read_document_bytes(stream, reinterpret_cast<unsigned char *>(piece.data()),
                                      capacity, produced),
                  outcome.ok);
        EXPECT_EQ(produced, 0u);
        // Copied into a std::string while the stream still exists.
        outcome.error = stream.error;
        outcome.total = stream.total;
    }
    // Closed before the join: a writer stuck on a full pipe is released by the error this causes,
    // while joining first could wait forever.
    close(ends[0]);
    writer.join();
    return outcome;
}

// Turns the format into text, so that a failed comparison shows a word instead of a number.
const char *name_of(input_format format) {
    switch (format) {
    case input_format::plain:
        return "plain";
    case input_format::gzip:
        return "gzip";
    case input_format::xz:
        return "xz";
    case input_format::lzma_alone:
        return "lzma_alone";
    default:
        return "unknown";
    }
}

// The error field has a default, so a case that succeeds leaves it out; a case that fails has its
// output field ignored.
struct input_case {
    const char *name;
    std::string input;
    input_format format;
    std::string output; // when error is empty
    std::string error = "";
};

void PrintTo(const input_case &c, std::ostream *out) {
    *out << c.name;
}

class InputStream : public testing::TestWithParam<input_case> {};

TEST_P(InputStream, RecognisesAndDecodesStrictly) {
    const input_case &c = GetParam();
    // Reads of one byte make the decoder stop and resume at every position, across member
    // boundaries and trailers; reads of 100000 bytes can take in a small document whole. The
    // result must not depend on which is used.
    for (std::size_t capacity : {std::size_t{1}, std::size_t{100000}}) {
        read_outcome outcome = read_through_pipe(c.input, capacity);
        EXPECT_STREQ(name_of(outcome.format), name_of(c.format));
        EXPECT_EQ(outcome.error, c.error) << "capacity " << capacity;
        EXPECT_EQ(outcome.ok, c.error.empty());
        if (c.error.empty()) {
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not hundreds of
            // kilobytes of binary data.
            EXPECT_TRUE(outcome.bytes == c.output)
                << "capacity " << capacity << ": " << outcome.bytes.size() << " bytes";
            // On success every raw byte must have been taken, trailers and stream padding
            // included.
            EXPECT_EQ(outcome.total, c.input.size());
        }
    }
}

const std::string one = document("one", 100);
const std::string two = document("two", 3);
// Does not shrink, so its compressed forms also need several raw reads; one and two fit into a
// single read.
const std::string big = noise(300000);

// The last two cases hold only the beginning of a magic number, one byte of gzip's two and five of
// xz's six, and must pass through unchanged. The literal is split after \xFD because the following
// 7 would otherwise be read as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Plain, InputStream,
    testing::Values(
        input_case{.name = "empty", .input = "", .format = input_format::plain, .output = ""},
        input_case{.name = "document", .input = one, .format = input_format::plain, .output = one},
        input_case{.name = "large", .input = big, .format = input_format::plain, .output = big},
        input_case{.name = "gzip_first_byte",
                   .input = "\x1f",
                   .format = input_format::plain,
                   .output = "\x1f"},
        input_case{.name = "xz_magic_but_one",
                   .input = "\xFD"
                            "7zXZ",
                   .format = input_format::plain,
                   .output = "\xFD"
                             "7zXZ"}));

// What follows a complete member decides the message: both magic bytes start a second member,
// which is then cut short, while a lone 0x1f, a letter or zeros are data after the end. In
// not_deflate the third byte, the compression method, is 7 instead of 8.
INSTANTIATE_TEST_SUITE_P(
    Gzip, InputStream,
    testing::Values(
        input_case{
            .name = "document", .input = gzip(one), .format = input_format::gzip, .output = one},
        input_case{.name = "empty_document",
                   .input = gzip(""),
                   .format = input_format::gzip,
                   .output = ""},
        input_case{
            .name = "large", .input = gzip(big), .format = input_format::gzip, .output = big},
        input_case{.name = "two_members",
                   .input = gzip(one) + gzip(two),
                   .format = input_format::gzip,
                   .output = one + two},
        input_case{.name = "cut_in_the_trailer",
                   .input = cut(gzip(one), 1),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: the gzip stream is cut short"},
        input_case{.name = "cut_in_the_data",
                   .input = gzip(one).substr(0, 40),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: the gzip stream is cut short"},
        input_case{.name = "magic_alone",
                   .input = "\x1f\x8b",
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: the gzip stream is cut short"},
        input_case{.name = "second_member_cut",
                   .input = gzip(one) + "\x1f\x8b",
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: the gzip stream is cut short"},
        input_case{.name = "trailing_byte",
                   .input = gzip(one) + "x",
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: data after the end of the gzip stream"},
        input_case{.name = "trailing_first_magic_byte",
                   .input = gzip(one) + "\x1f",
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: data after the end of the gzip stream"},
        input_case{.name = "trailing_zeros",
                   .input = gzip(one) + std::string(4, '\0'),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: data after the end of the gzip stream"},
        input_case{.name = "wrong_crc",
                   .input = flipped(gzip(one), 8),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: corrupt gzip data (incorrect data check)"},
        input_case{.name = "wrong_length",
                   .input = flipped(gzip(one), 4),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: corrupt gzip data (incorrect length check)"},
        input_case{.name = "not_deflate",
                   .input = "\x1f\x8b\x07" + gzip(one).substr(3),
                   .format = input_format::gzip,
                   .output = "",
                   .error = "standard input: corrupt gzip data (unknown compression method)"}));

// Four zero bytes after an xz stream are valid padding, which the format allows in multiples of
// four. Other trailing bytes are taken for the start of a further stream and reported as corrupt
// data, while the legacy format has no further streams and gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Xz, InputStream,
    testing::Values(
        input_case{.name = "document", .input = xz(one), .format = input_format::xz, .output = one},
        input_case{.name = "large", .input = xz(big), .format = input_format::xz, .output = big},
        input_case{.name = "two_streams",
                   .input = xz(one) + xz(two),
                   .format = input_format::xz,
                   .output = one + two},
        input_case{.name = "stream_padding",
                   .input = xz(one) + std::string(4, '\0'),
                   .format = input_format::xz,
                   .output = one},
        input_case{.name = "cut",
                   .input = cut(xz(one), 1),
                   .format = input_format::xz,
                   .output = "",
                   .error = "standard input: the xz stream is cut short"},
        input_case{.name = "magic_alone",
                   .input = std::string("\xFD"
                                        "7zXZ\0",
                                        6),
                   .format = input_format::xz,
                   .output = "",
                   .error = "standard input: the xz stream is cut short"},
        input_case{.name = "trailing_data",
                   .input = xz(one) + "garbage after it",
                   .format = input_format::xz,
                   .output = "",
                   .error = "standard input: corrupt xz data"},
        input_case{.name = "wrong_check",
                   .input = flipped(xz(one), 20),
                   .format = input_format::xz,
                   .output = "",
                   .error = "standard input: corrupt xz data"},
        input_case{.name = "lzma_document",
                   .input = lzma_alone(one),
                   .format = input_format::lzma_alone,
                   .output = one},
        input_case{.name = "lzma_large",
                   .input = lzma_alone(big),
                   .format = input_format::lzma_alone,
                   .output = big},
        input_case{.name = "lzma_cut",
                   .input = cut(lzma_alone(one), 1),
                   .format = input_format::lzma_alone,
                   .output = "",
                   .error = "standard input: the lzma stream is cut short"},
        input_case{.name = "lzma_trailing_byte",
                   .input = lzma_alone(one) + "x",
                   .format = input_format::lzma_alone,
                   .output = "",
                   .error = "standard input: data after the end of the lzma stream"}));

// The legacy .lzma header: a properties byte, a dictionary size of 2^n or
// 2^n + 2^(n-1) (or all ones), an uncompressed size below 2^38 (or all ones).
std::string lzma_header(unsigned char properties, std::uint32_t dictionary, std::uint64_t size) {
    // Builds 13 bytes: one of properties, four of dictionary size and eight of uncompressed size,
    // each number with its lowest byte first. A dictionary of 1 << 23 thus becomes 00 00 80 00.
    std::string header(1, static_cast<char>(properties));
    for (int i = 0; i < 4; ++i) {
        header += static_cast<char>(dictionary >> (8 * i));
    }
    for (int i = 0; i < 8; ++i) {
        header += static_cast<char>(size >> (8 * i));
    }
    return header;
}

struct header_case {
    std::string header;
    // Whether the header is to be recognised as legacy lzma; if not, the same bytes must count as
    // plain text.
    bool lzma_alone;
};

void PrintTo(const header_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.header);
}

class LzmaHeader : public testing::TestWithParam<header_case> {};

// Only the recognised format is compared. No data follows the header, so whether the reading
// succeeds is left aside.
TEST_P(LzmaHeader, IsRecognisedAsLibxml2RecognisesIt) {
    read_outcome outcome = read_through_pipe(GetParam().header, 4096);
    EXPECT_STREQ(name_of(outcome.format), GetParam().lzma_alone ? "lzma_alone" : "plain");
}

constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

// Most cases come in pairs around a limit. 13 bytes are recognised and 12 are not; 225 is one more
// than the largest properties byte, 224. 0x00C00000 is 2^23 + 2^22 and is accepted, while
// 0x00A00000 is 2^23 + 2^21 and is not. A size of 2^38 - 1 is the last one allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, LzmaHeader,
    testing::Values(
        header_case{.header = lzma_header(0x5D, 1u << 23, unknown_size), .lzma_alone = true},
        header_case{.header = lzma_header(0x5D, 1u << 23, unknown_size).substr(0, 12),
                    .lzma_alone = false},
        header_case{.header = lzma_header(225, 1u << 23, unknown_size), .lzma_alone = false},
        header_case{.header = lzma_header(0x5D, 0x00C00000, 1000), .lzma_alone = true},
        header_case{.header = lzma_header(0x5D, 0x00A00000, 1000), .lzma_alone = false},
        header_case{.header = lzma_header(0x5D, 1, 1000), .lzma_alone = true},
        header_case{.header = lzma_header(0x5D, 0, 1000), .lzma_alone = false},
        header_case{.header = lzma_header(0x5D, 0xFFFFFFFF, 1000), .lzma_alone = true},
        header_case{.header = lzma_header(0x5D, 0xFFFFFFFE, 1000), .lzma_alone = false},
        header_case{.header = lzma_header(0x5D, 1u << 16, (std::uint64_t{1} << 38) - 1),
                    .lzma_alone = true},
        header_case{.header = lzma_header(0x5D, 1u << 16, std::uint64_t{1} << 38),
                    .lzma_alone = false}));

// Plain input is waited for by the reads themselves, compressed input by the thread that
// decompresses ahead, so both are tried. The noise keeps the compressed input large enough to fill
// the pipe more than once.
TEST(InputStream, WaitsForANonBlockingPipeInsteadOfEndingThere) {
    read_outcome plain = read_through_pipe(one, 4096, true);
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.bytes, one);
    read_outcome compressed = read_through_pipe(gzip(big), 4096, true);
    EXPECT_TRUE(compressed.ok) << compressed.error;
    EXPECT_TRUE(compressed.bytes == big);
}

TEST(InputStream, SaysWhyWhatCannotBeReadIsNotRead) {
    // A directory can be opened for reading, but read on it fails, which gives an error at the
    // very first bytes. Opening the stream has to report it already, because recognising the
    // format needs those bytes.
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    input_stream stream;
    stream.fd = directory;
    EXPECT_FALSE(open_document_input(stream));
    EXPECT_STREQ(stream.error, "cannot read standard input: Is a directory");
    close(directory);
}

// Compressed input is decompressed ahead of the reads, on a thread of its
// own. Inputs of many of its blocks, whose reads come from a regular file,
// so that the raw reads are all of the size asked.
read_outcome read_through_file(const std::string &input, std::size_t capacity) {
    char path[] = "/tmp/fenwisk-input-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // The name is removed at once, while the open descriptor keeps the file alive, so nothing
    // stays in /tmp however the test ends.
    unlink(path);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Writing left the file offset at the end, and the stream reads from the current offset;
    // without the rewind it would find an empty input.
    lseek(fd, 0, SEEK_SET);
    read_outcome outcome;
    {
        input_stream stream;
        stream.fd = fd;
        outcome.ok = open_document_input(stream);
        std::string piece(capacity, '\0');
        for (std::size_t produced = 1; outcome.ok && produced > 0;) {
            outcome.ok = read_document_bytes(
                stream, reinterpret_cast<unsigned char *>(piece.data()), capacity, produced);
            // As the parser takes them: nothing of a read that fails.
            if (outcome.ok) {
                outcome.bytes.append(piece, 0, produced);
            }
        }
        outcome.error = stream.error;
    }
    close(fd);
    return outcome;
}

// What the reads handed over when each decompressed its own bytes, the
// oracle for where a failure cuts the document: every read of capacity
// bytes before the one that met the failure, from raw reads of 64 KiB.
// One gzip member or one xz stream, and what may follow it.
std::string read_on_the_calling_thread(const std::string &input, bool is_xz, std::size_t capacity) {
    // Only the decoder chosen by is_xz is initialised. The other keeps its blank state, on which
    // the two end calls at the bottom do no harm, so both can be called every time.
    z_stream z{};
    lzma_stream x = LZMA_STREAM_INIT;
    EXPECT_EQ(is_xz ? lzma_stream_decoder(&x, UINT64_MAX, LZMA_CONCATENATED) : LZMA_OK, LZMA_OK);
    EXPECT_EQ(is_xz ? Z_OK : inflateInit2(&z, 16 + 15), Z_OK);
    std::string bytes;
    std::string out(capacity, '\0');
    std::size_t read_to = 0;
    std::size_t used = 0;
    bool input_ended = false;
    // One pass of the outer loop stands for one read of capacity bytes. The inner loop goes on
    // until that read has something to hand over or the stream is done, since headers and trailers
    // use up input without producing output.
    for (bool done = false; !done;) {
        std::size_t produced = 0;
        while (produced == 0 && !done) {
            // New input is taken only when the old is used up, one raw read at a time. The end is
            // noticed by a further refill that brings nothing: with a raw read of 65536, an input
            // of 100000 bytes has read_to at 65536, then at 100000, and the third refill sets
            // input_ended.
            if (used == read_to && !input_ended) {
                input_ended = read_to == input.size();
                read_to = std::min(read_to + input_stream::raw_capacity, input.size());
            }
            const auto *in = reinterpret_cast<const unsigned char *>(input.data()) + used;
            auto *to = reinterpret_cast<unsigned char *>(out.data());
            bool failed = false;
            if (is_xz) {
                x.next_in = in;
                x.avail_in = read_to - used;
                x.next_out = to;
                x.avail_out = capacity;
                // LZMA_FINISH may be passed only once no more input will come. A decoder for
                // concatenated streams needs it to report the end, because another stream could
                // otherwise follow.
                lzma_ret r = lzma_code(&x, input_ended ? LZMA_FINISH : LZMA_RUN);
                used = read_to - x.avail_in;
                produced = capacity - x.avail_out;
                done = r == LZMA_STREAM_END;
                failed = r != LZMA_OK && r != LZMA_STREAM_END;
            } else {
                z.next_in = const_cast<unsigned char *>(in);
                z.avail_in = static_cast<uInt>(read_to - used);
                z.next_out = to;
                z.avail_out = static_cast<uInt>(capacity);
                int r = inflate(&z, Z_NO_FLUSH);
                used = read_to - z.avail_in;
                produced = capacity - z.avail_out;
                done = r == Z_STREAM_END;
                // Z_BUF_ERROR only says that no progress was possible, which is normal while input
                // is still to come. It means a stream cut short once the input has ended and all
                // of it is used.
                failed = (r == Z_BUF_ERROR && input_ended && used == read_to) ||
                         (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END);
            }
            if (failed) {
                produced = 0; // the failing read's bytes are lost
                done = true;
            }
        }
        bytes.append(out, 0, produced);
    }
    lzma_end(&x);
    inflateEnd(&z);
    return bytes;
}

// A document of several blocks with a stretch that does not compress
// between its halves.
const std::string mixed = document("m", 60000) + noise(1500000) + document("n", 60000);
// The noise does not shrink while the text on both sides does, so it takes up most of the
// compressed size, and a position in the middle of the file lies within it.
const std::string mixed_gzip = gzip(mixed);
const std::string mixed_xz = xz(mixed);

// Splits the data into pieces and compresses each as a member of its own; the last may be shorter.
// The piece size must be above zero, or the loop would not advance.
std::string gzip_members(const std::string &data, std::size_t member) {
    std::string members;
    for (std::size_t at = 0; at < data.size(); at += member) {
        members += gzip(data.substr(at, member));
    }
    return members;
}

// The same for xz, where each piece becomes a complete stream with its own header, index and
// footer.
std::string xz_streams(const std::string &data, std::size_t stream) {
    std::string streams;
    for (std::size_t at = 0; at < data.size(); at += stream) {
        streams += xz(data.substr(at, stream));
    }
    return streams;
}

struct ahead_case {
    const char *name;
    std::string input;
    // Tells the oracle which decoder to use; the stream under test has to find the format by
    // itself.
    bool is_xz;
    // Empty: the whole of mixed comes out. Otherwise how the error starts,
    // and the bytes before it are those the oracle says.
    std::string error;
};

void PrintTo(const ahead_case &c, std::ostream *out) {
    *out << c.name;
}

class ReadAhead : public testing::TestWithParam<ahead_case> {};

// Decoding ahead on another thread must not be visible to the caller. Even if the thread meets the
// damage early, the reads before it still hand over their bytes, and the failure comes at the same
// read as in the oracle, with the same bytes delivered until then.
TEST_P(ReadAhead, HandsOverWhatTheReadsTookBeforeAndTheSameError) {
    const ahead_case &c = GetParam();
    // libxml2's reads, and others, which the thread's reads follow.
    for (std::size_t capacity : {std::size_t{4000}, std::size_t{1000}, std::size_t{70000}}) {
        read_outcome outcome = read_through_file(c.input, capacity);
        if (c.error.empty()) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
            EXPECT_TRUE(outcome.bytes == mixed)
                << "capacity " << capacity << ": " << outcome.bytes.size() << " bytes";
            // An intact input is compared with the whole document and does not need the oracle.
            continue;
        }
        std::string expected = read_on_the_calling_thread(c.input, c.is_xz, capacity);
        EXPECT_FALSE(outcome.ok);
        // Compares only the beginning, as a case may leave out the reason in parentheses where it
        // depends on how the damage is met.
        EXPECT_EQ(outcome.error.substr(0, c.error.size()), c.error) << outcome.error;
        EXPECT_GT(expected.size(), std::size_t{1} << 20); // after several blocks
        EXPECT_TRUE(outcome.bytes == expected)
            << "capacity " << capacity << ": " << outcome.bytes.size() << " bytes, not "
            << expected.size();
    }
}

// The piece sizes 100003 and 300007 are odd, so the seams between members or streams drift against
// blocks of any even size instead of falling on their edges.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAhead,
    testing::Values(ahead_case{.name = "gzip_members_across_blocks",
                               .input = gzip_members(mixed, 100003),
                               .is_xz = false,
                               .error = ""},
                    ahead_case{.name = "xz_streams_across_blocks",
                               .input = xz_streams(mixed, 300007),
                               .is_xz = true,
                               .error = ""},
                    ahead_case{.name = "gzip_corrupt_where_it_is_stored",
                               .input = flipped(mixed_gzip, mixed_gzip.size() / 2),
                               .is_xz = false,
                               .error = "standard input: corrupt gzip data"},
                    ahead_case{.name = "gzip_corrupt_near_the_end",
                               .input = flipped(mixed_gzip, 30000),
                               .is_xz = false,
                               .error = "standard input: corrupt gzip data"},
                    ahead_case{.name = "gzip_wrong_crc",
                               .input = flipped(mixed_gzip, 8),
                               .is_xz = false,
                               .error = "standard input: corrupt gzip data (incorrect data check)"},
                    ahead_case{.name = "gzip_cut_short",
                               .input = mixed_gzip.substr(0, mixed_gzip.size() * 3 / 4),
                               .is_xz = false,
                               .error = "standard input: the gzip stream is cut short"},
                    ahead_case{.name = "gzip_trailing_byte",
                               .input = mixed_gzip + "x",
                               .is_xz = false,
                               .error = "standard input: data after the end of the gzip stream"},
                    ahead_case{.name = "xz_cut_short",
                               .input = mixed_xz.substr(0, mixed_xz.size() * 3 / 4),
                               .is_xz = true,
                               .error = "standard input: the xz stream is cut short"},
                    ahead_case{.name = "xz_corrupt_near_the_end",
                               .input = flipped(mixed_xz, 30000),
                               .is_xz = true,
                               .error = "standard input: corrupt xz data"},
                    ahead_case{.name = "xz_wrong_check",
                               .input = flipped(mixed_xz, 40),
                               .is_xz = true,
                               .error = "standard input: corrupt xz data"},
                    ahead_case{.name = "xz_trailing_data",
                               .input = mixed_xz + "garbage after it",
                               .is_xz = true,
                               .error = "standard input: corrupt xz data"}),
    [](const testing::TestParamInfo<ahead_case> &info) { return info.param.name; });

// A reader that stops early lets the thread go at once, wherever it
// waits: on a ring full of blocks, or on a pipe that stays open and quiet.
struct stop_case {
    const char *name;
    // A function and not a string, so that the large inputs are built only when their case runs.
    std::string (*input)();
    bool quiet_pipe;
};

void PrintTo(const stop_case &c, std::ostream *out) {
    *out << c.name;
}

// 1 GiB of spaces in members of 8 MiB, made from one.
std::string huge_gzip() {
    std::string member = gzip(std::string(std::size_t{8} << 20, ' '));
    // A small first member comes before the spaces, so the first read has bytes to return; the
    // stream is abandoned after that read.
    std::string members = gzip("<r>&</r>");
    for (int i = 0; i < 128; ++i) {
        members += member;
    }
    return members;
}
std::string huge_xz() {
    std::string stream = xz(std::string(std::size_t{8} << 20, ' '));
    std::string streams = xz("<r>&</r>");
    for (int i = 0; i < 128; ++i) {
        streams += stream;
    }
    return streams;
}
// Wraps the global in a function, because the table holds function pointers.
std::string gzip_of_mixed() {
    return mixed_gzip;
}

class EarlyStop : public testing::TestWithParam<stop_case> {};

TEST_P(EarlyStop, LetsTheThreadGoAtOnce) {
    const stop_case &c = GetParam();
    std::signal(SIGPIPE, SIG_IGN);
    std::string input = c.input();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Set by the test and watched by the writer thread, hence atomic; it ends the writer's quiet
    // wait once the measurement is over.
    std::atomic<bool> release{false};
    // The pipe's writer: the whole input, or its first 200 KB and then
    // nothing for five seconds before it closes.
    std::thread writer([&] {
        // 200000 bytes are only a part of this input, so the decoder is left in the middle of a
        // stream, waiting for bytes that do not come.
        std::size_t size = c.quiet_pipe ? std::size_t{200000} : input.size();
        for (std::size_t done = 0; done < size;) {
            ssize_t n = write(ends[1], input.data() + done, size - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // At most 500 waits of 10 ms, five seconds in all, with the pipe held open. A reader that
        // could stop only at the end of the input would go well past the limit of one second and
        // fail the test, but not hang it.
        for (int i = 0; i < 500 && c.quiet_pipe && !release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(ends[1]);
    });
    // Held in an optional so that reset can run the destructor at a chosen moment, and its
    // duration can be measured apart from the rest.
    std::optional<input_stream> stream;
    stream.emplace();
    stream->fd = ends[0];
    ASSERT_TRUE(open_document_input(*stream));
    unsigned char piece[4000];
    std::size_t produced = 0;
    EXPECT_TRUE(read_document_bytes(*stream, piece, sizeof piece, produced));
    EXPECT_GT(produced, 0u);
    // Time for the thread to fill the ring or drain the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    // Stops and joins whatever the stream still has running. This comes before the descriptor is
    // closed, so the thread cannot read from a number that no longer belongs to the pipe.
    stream.reset();
    std::chrono::duration<double> stopping = std::chrono::steady_clock::now() - start;
    // The flag releases a writer that is waiting and the close releases one that is stuck on a
    // full pipe; both must come before the join, or it could wait for the writer.
    release = true;
    close(ends[0]);
    writer.join();
    EXPECT_LT(stopping.count(), 1.0) << "seconds to stop the reader";
}

// The first two cases offer far more data than can be buffered, so the thread is stopped while it
// waits for room; the third offers too little, so it is stopped while it waits for input.
INSTANTIATE_TEST_SUITE_P(
    Table, EarlyStop,
    testing::Values(stop_case{.name = "full_ring_gzip", .input = huge_gzip, .quiet_pipe = false},
                    stop_case{.name = "full_ring_xz", .input = huge_xz, .quiet_pipe = false},
                    stop_case{.name = "quiet_pipe", .input = gzip_of_mixed, .quiet_pipe = true}),
    [](const testing::TestParamInfo<stop_case> &info) { return info.param.name; });

} // namespace
