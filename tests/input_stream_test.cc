#include "input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

namespace {

std::string gzip(const std::string &data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string xz(const std::string &data, bool alone = false) {
    lzma_stream x = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    EXPECT_EQ(alone ? lzma_alone_encoder(&x, &options) : lzma_easy_encoder(&x, 6, LZMA_CHECK_CRC64),
              LZMA_OK);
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

std::string flipped(std::string data, std::size_t from_end) {
    data[data.size() - from_end] ^= 0x01;
    return data;
}

std::string cut(const std::string &data, std::size_t bytes) {
    return data.substr(0, data.size() - bytes);
}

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
    std::uint32_t state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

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
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    if (nonblocking) {
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    }
    std::thread writer([&input, fd = ends[1], nonblocking] {
        std::size_t done = 0;
        while (done < input.size()) {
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
        close(fd);
    });
    read_outcome outcome;
    {
        input_stream stream;
        stream.fd = ends[0];
        outcome.ok = open_document_input(stream);
        outcome.format = stream.format;
        std::string piece(capacity, '\0');
        for (std::size_t produced = 1; outcome.ok && produced > 0;) {
            outcome.ok = read_document_bytes(
                stream, reinterpret_cast<unsigned char *>(piece.data()), capacity, produced);
            EXPECT_LE(produced, capacity);
            outcome.bytes.append(piece, 0, produced);
        }
        std::size_t produced = 1;
        // Once ended or failed, it stays so.
        EXPECT_EQ(read_document_bytes(stream, reinterpret_cast<unsigned char *>(piece.data()),
                                      capacity, produced),
                  outcome.ok);
        EXPECT_EQ(produced, 0u);
        outcome.error = stream.error;
        outcome.total = stream.total;
    }
    close(ends[0]);
    writer.join();
    return outcome;
}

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
    for (std::size_t capacity : {std::size_t{1}, std::size_t{100000}}) {
        read_outcome outcome = read_through_pipe(c.input, capacity);
        EXPECT_STREQ(name_of(outcome.format), name_of(c.format));
        EXPECT_EQ(outcome.error, c.error) << "capacity " << capacity;
        EXPECT_EQ(outcome.ok, c.error.empty());
        if (c.error.empty()) {
            EXPECT_TRUE(outcome.bytes == c.output)
                << "capacity " << capacity << ": " << outcome.bytes.size() << " bytes";
            EXPECT_EQ(outcome.total, c.input.size());
        }
    }
}

const std::string one = document("one", 100);
const std::string two = document("two", 3);
const std::string big = noise(300000);

INSTANTIATE_TEST_SUITE_P(Plain, InputStream,
                         testing::Values(input_case{"empty", "", input_format::plain, ""},
                                         input_case{"document", one, input_format::plain, one},
                                         input_case{"large", big, input_format::plain, big},
                                         input_case{"gzip_first_byte", "\x1f", input_format::plain,
                                                    "\x1f"},
                                         input_case{"xz_magic_but_one",
                                                    "\xFD"
                                                    "7zXZ",
                                                    input_format::plain,
                                                    "\xFD"
                                                    "7zXZ"}));

INSTANTIATE_TEST_SUITE_P(
    Gzip, InputStream,
    testing::Values(input_case{"document", gzip(one), input_format::gzip, one},
                    input_case{"empty_document", gzip(""), input_format::gzip, ""},
                    input_case{"large", gzip(big), input_format::gzip, big},
                    input_case{"two_members", gzip(one) + gzip(two), input_format::gzip, one + two},
                    input_case{"cut_in_the_trailer", cut(gzip(one), 1), input_format::gzip, "",
                               "standard input: the gzip stream is cut short"},
                    input_case{"cut_in_the_data", gzip(one).substr(0, 40), input_format::gzip, "",
                               "standard input: the gzip stream is cut short"},
                    input_case{"magic_alone", "\x1f\x8b", input_format::gzip, "",
                               "standard input: the gzip stream is cut short"},
                    input_case{"second_member_cut", gzip(one) + "\x1f\x8b", input_format::gzip, "",
                               "standard input: the gzip stream is cut short"},
                    input_case{"trailing_byte", gzip(one) + "x", input_format::gzip, "",
                               "standard input: data after the end of the gzip stream"},
                    input_case{"trailing_first_magic_byte", gzip(one) + "\x1f", input_format::gzip,
                               "", "standard input: data after the end of the gzip stream"},
                    input_case{"trailing_zeros", gzip(one) + std::string(4, '\0'),
                               input_format::gzip, "",
                               "standard input: data after the end of the gzip stream"},
                    input_case{"wrong_crc", flipped(gzip(one), 8), input_format::gzip, "",
                               "standard input: corrupt gzip data (incorrect data check)"},
                    input_case{"wrong_length", flipped(gzip(one), 4), input_format::gzip, "",
                               "standard input: corrupt gzip data (incorrect length check)"},
                    input_case{"not_deflate", "\x1f\x8b\x07" + gzip(one).substr(3),
                               input_format::gzip, "",
                               "standard input: corrupt gzip data (unknown compression method)"}));

INSTANTIATE_TEST_SUITE_P(
    Xz, InputStream,
    testing::Values(
        input_case{"document", xz(one), input_format::xz, one},
        input_case{"large", xz(big), input_format::xz, big},
        input_case{"two_streams", xz(one) + xz(two), input_format::xz, one + two},
        input_case{"stream_padding", xz(one) + std::string(4, '\0'), input_format::xz, one},
        input_case{"cut", cut(xz(one), 1), input_format::xz, "",
                   "standard input: the xz stream is cut short"},
        input_case{"magic_alone",
                   std::string("\xFD"
                               "7zXZ\0",
                               6),
                   input_format::xz, "", "standard input: the xz stream is cut short"},
        input_case{"trailing_data", xz(one) + "garbage after it", input_format::xz, "",
                   "standard input: corrupt xz data"},
        input_case{"wrong_check", flipped(xz(one), 20), input_format::xz, "",
                   "standard input: corrupt xz data"},
        input_case{"lzma_document", lzma_alone(one), input_format::lzma_alone, one},
        input_case{"lzma_large", lzma_alone(big), input_format::lzma_alone, big},
        input_case{"lzma_cut", cut(lzma_alone(one), 1), input_format::lzma_alone, "",
                   "standard input: the lzma stream is cut short"},
        input_case{"lzma_trailing_byte", lzma_alone(one) + "x", input_format::lzma_alone, "",
                   "standard input: data after the end of the lzma stream"}));

// The legacy .lzma header: a properties byte, a dictionary size of 2^n or
// 2^n + 2^(n-1) (or all ones), an uncompressed size below 2^38 (or all ones).
std::string lzma_header(unsigned char properties, std::uint32_t dictionary, std::uint64_t size) {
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
    bool lzma_alone;
};

void PrintTo(const header_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.header);
}

class LzmaHeader : public testing::TestWithParam<header_case> {};

TEST_P(LzmaHeader, IsRecognisedAsLibxml2RecognisesIt) {
    read_outcome outcome = read_through_pipe(GetParam().header, 4096);
    EXPECT_STREQ(name_of(outcome.format), GetParam().lzma_alone ? "lzma_alone" : "plain");
}

constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

INSTANTIATE_TEST_SUITE_P(
    Table, LzmaHeader,
    testing::Values(header_case{lzma_header(0x5D, 1u << 23, unknown_size), true},
                    header_case{lzma_header(0x5D, 1u << 23, unknown_size).substr(0, 12), false},
                    header_case{lzma_header(225, 1u << 23, unknown_size), false},
                    header_case{lzma_header(0x5D, 0x00C00000, 1000), true},
                    header_case{lzma_header(0x5D, 0x00A00000, 1000), false},
                    header_case{lzma_header(0x5D, 1, 1000), true},
                    header_case{lzma_header(0x5D, 0, 1000), false},
                    header_case{lzma_header(0x5D, 0xFFFFFFFF, 1000), true},
                    header_case{lzma_header(0x5D, 0xFFFFFFFE, 1000), false},
                    header_case{lzma_header(0x5D, 1u << 16, (std::uint64_t{1} << 38) - 1), true},
                    header_case{lzma_header(0x5D, 1u << 16, std::uint64_t{1} << 38), false}));

TEST(InputStream, WaitsForANonBlockingPipeInsteadOfEndingThere) {
    read_outcome plain = read_through_pipe(one, 4096, true);
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.bytes, one);
    read_outcome compressed = read_through_pipe(gzip(big), 4096, true);
    EXPECT_TRUE(compressed.ok) << compressed.error;
    EXPECT_TRUE(compressed.bytes == big);
}

TEST(InputStream, SaysWhyWhatCannotBeReadIsNotRead) {
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    input_stream stream;
    stream.fd = directory;
    EXPECT_FALSE(open_document_input(stream));
    EXPECT_STREQ(stream.error, "cannot read standard input: Is a directory");
    close(directory);
}

} // namespace
