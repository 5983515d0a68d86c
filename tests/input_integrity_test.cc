// Status 0 only with the complete, exact document: compressed, cut, corrupt
// and padded inputs, pipes that are slow to fill, namespace names that need
// escaping, entity references under the document-order axes, libxml2's
// node-set limit, and -N values whose references do not decode.
#include "process.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Expected outputs start with this line even where the input has no XML declaration of its own, so
// an exact comparison adds it in front of the root element.
const std::string declaration = "<?xml version=\"1.0\"?>\n";

// The root element is complete in the first 20 bytes and the rest is comments, so a document that
// lost its tail between two comments would still be well formed. Only a check of the whole output
// or of the diagnostic can show the loss.
std::string with_comments(int count) {
    std::string document = "<r> <p> x </p> </r>\n";
    for (int i = 1; i <= count; ++i) {
        // Adding 100000 and dropping the first digit pads the number with zeros: i = 7 gives
        // 100007 and then "00007". Each comment line is therefore 14 bytes long, and no two are
        // alike up to i = 99999.
        document += "<!--c" + std::to_string(100000 + i).substr(1) + "-->\n";
    }
    return document;
}

// 20 bytes of root and 20000 lines of 14 bytes make 280020 bytes, enough to take more than one
// read of a pipe or a decoder.
const std::string plain = with_comments(20000);

// Runs the real command-line tool with the data on its standard input and returns its standard
// output; the default "-c" asks for output there. A tool that fails is reported with its own error
// text, but the function still returns what came out, since a fatal gtest assertion cannot be used
// in a function that returns a value.
std::string compressed(const std::string &tool, const std::string &data,
                       std::vector<std::string> arguments = {"-c"}) {
    process_options options;
    options.input = data;
    process_result r = run_process(tool, arguments, options);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    return r.out;
}
// With -n gzip stores neither a name nor a time, so the same data gives the same bytes at each
// call.
std::string gzip(const std::string &data) {
    return compressed("/bin/gzip", data, {"-nc"});
}
std::string xz(const std::string &data) {
    return compressed("/usr/bin/xz", data);
}

// The position counts from the start and must be below the size. XOR with a value that is not zero
// changes the byte whatever it was, so the damage cannot happen to leave the data intact. The
// argument is a copy, and the caller's string stays as it is.
std::string flipped(std::string data, std::size_t at) {
    data[at] = static_cast<char>(data[at] ^ 0x55);
    return data;
}

process_result fenwisk(const std::vector<std::string> &arguments, const std::string &input,
                       process_options options = {}) {
    // The input parameter replaces whatever options.input held; the other options, such as a
    // timeout, pass through as the caller set them.
    options.input = input;
    return run_fenwisk_process(arguments, options);
}

struct input_case {
    const char *name;
    // A plain function pointer, to which the capture-free lambdas of the table convert. The table
    // holds no compressed data: the compressors run when a case calls make, not when the cases are
    // listed.
    std::string (*make)();
    // Empty: the run succeeds with the output of the plain document.
    const char *diagnostic;
    // The diagnostic is all of standard error, on both paths: nothing of
    // libxml2's comes before it.
    bool alone = false;
};

// gtest finds this by argument-dependent lookup and uses it to name the parameter in a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const input_case &c, std::ostream *out) {
    *out << c.name;
}

class CompressedInput : public testing::TestWithParam<input_case> {};

// A case with an empty diagnostic must give the same output as the uncompressed document and a
// silent standard error. Any other must fail with status 1 and no output at all, even when most of
// the stream decodes well before the damage is met.
TEST_P(CompressedInput, GivesTheWholeDocumentOrFails) {
    const input_case &c = GetParam();
    process_result r = fenwisk({"p"}, c.make());
    if (*c.diagnostic == '\0') {
        // The reference is a run of the same program on the plain text, so the case compares two
        // ways in rather than a stored output. If that run fails, the comparison means nothing,
        // hence the fatal assertion.
        process_result reference = fenwisk({"p"}, plain);
        ASSERT_EQ(reference.status, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // A search and not an equality, because messages of libxml2 may stand before the
        // diagnostic; the cases marked alone are held to the exact text below.
        EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
        if (c.alone) {
            EXPECT_EQ(r.err, std::string(c.diagnostic) + "\n");
            // The positional predicate sends the run down the other path, the one that builds a
            // tree, and the input is made anew for it. Both paths must say the same single line.
            process_result tree = fenwisk({"//p[1]"}, c.make());
            EXPECT_EQ(tree.status, 1);
            EXPECT_EQ(tree.out, "");
            EXPECT_EQ(tree.err, std::string(c.diagnostic) + "\n");
        }
    }
}

// 280020 / 2 = 140010, which falls just after the "<!--" of comment 10000, so the two-member and
// two-stream cases break inside a token and a decoder has to join the pieces without a seam. It
// must stay defined after plain, since globals of one source file are initialised in order.
const std::size_t half = plain.size() / 2;

// Three outcomes are covered: gzip, xz and legacy lzma are decoded, damaged or extended streams of
// those formats are refused with a reason, and bzip2 and zstd are recognised only to be refused
// with the command that decompresses them.
INSTANTIATE_TEST_SUITE_P(
    Table, CompressedInput,
    testing::Values(
        input_case{.name = "Gzip", .make = [] { return gzip(plain); }, .diagnostic = ""},
        input_case{.name = "GzipTwoMembers",
                   .make = [] { return gzip(plain.substr(0, half)) + gzip(plain.substr(half)); },
                   .diagnostic = ""},
        input_case{.name = "GzipCutShort",
                   .make =
                       [] {
                           std::string z = gzip(plain);
                           return z.substr(0, z.size() / 2);
                       },
                   .diagnostic = "fenwisk: standard input: the gzip stream is cut short"},
        input_case{.name = "GzipCutInTheTrailer",
                   .make =
                       [] {
                           std::string z = gzip(plain);
                           // A gzip member ends with four bytes of CRC and four of length. Taking
                           // three off leaves all the data, the CRC and one byte of the length, so
                           // only a reader that insists on the full trailer notices.
                           return z.substr(0, z.size() - 3);
                       },
                   .diagnostic = "fenwisk: standard input: the gzip stream is cut short"},
        input_case{
            .name = "GzipWrongCrc",
            .make =
                [] {
                    std::string z = gzip(plain);
                    // Eight bytes from the end is the first byte of the CRC; data and length stay
                    // right.
                    return flipped(z, z.size() - 8);
                },
            .diagnostic = "fenwisk: standard input: corrupt gzip data (incorrect data check)"},
        input_case{
            .name = "GzipWrongLength",
            .make =
                [] {
                    std::string z = gzip(plain);
                    // The last byte is the highest one of the stored length. The CRC before it
                    // still matches, so the failure has to come from the length check alone.
                    return flipped(z, z.size() - 1);
                },
            .diagnostic = "fenwisk: standard input: corrupt gzip data (incorrect length check)"},
        input_case{.name = "GzipCorruptData",
                   .make =
                       [] {
                           std::string z = gzip(plain);
                           // Damage in the middle of the data can break the decoder in several
                           // ways, so the expected text stops before the parenthesised reason that
                           // the trailer cases include.
                           return flipped(z, z.size() / 2);
                       },
                   .diagnostic = "fenwisk: standard input: corrupt gzip data"},
        input_case{.name = "GzipTrailingGarbage",
                   .make = [] { return gzip(plain) + "junk"; },
                   .diagnostic = "fenwisk: standard input: data after the end of the gzip stream",
                   .alone = true},
        input_case{.name = "SmallGzipTrailingGarbage",
                   .make = [] { return gzip("<p> a </p>") + "junk"; },
                   .diagnostic = "fenwisk: standard input: data after the end of the gzip stream",
                   .alone = true},
        input_case{
            .name = "Bzip2",
            .make = [] { return compressed("/bin/bzip2", plain); },
            .diagnostic =
                "fenwisk: standard input is bzip2-compressed; decompress it first (bzip2 -dc "
                "file | fenwisk ...)",
            .alone = true},
        input_case{
            .name = "Bzip2OfNothing",
            .make = [] { return compressed("/bin/bzip2", ""); },
            .diagnostic =
                "fenwisk: standard input is bzip2-compressed; decompress it first (bzip2 -dc "
                "file | fenwisk ...)",
            .alone = true},
        input_case{.name = "Zstd",
                   .make = [] { return compressed("/usr/bin/zstd", plain, {"-qc"}); },
                   .diagnostic =
                       "fenwisk: standard input is zstd-compressed; decompress it first (zstd -dc "
                       "file | fenwisk ...)",
                   .alone = true},
        input_case{.name = "ZstdSkippableFrameFirst",
                   .make =
                       [] {
                           // An empty skippable frame: a four-byte magic number and a four-byte
                           // length of zero. The size 8 is passed because the literal contains NUL
                           // bytes; built from the pointer alone, the string would end after four.
                           return std::string("\x50\x2A\x4D\x18\x00\x00\x00\x00", 8) +
                                  compressed("/usr/bin/zstd", plain, {"-qc"});
                       },
                   .diagnostic =
                       "fenwisk: standard input is zstd-compressed; decompress it first (zstd -dc "
                       "file | fenwisk ...)",
                   .alone = true},
        input_case{.name = "Xz", .make = [] { return xz(plain); }, .diagnostic = ""},
        input_case{.name = "XzTwoStreams",
                   .make = [] { return xz(plain.substr(0, half)) + xz(plain.substr(half)); },
                   .diagnostic = ""},
        input_case{.name = "XzWithStreamPadding",
                   .make = [] { return xz(plain) + std::string(8, '\0'); },
                   .diagnostic = ""},
        input_case{.name = "XzCutShort",
                   .make =
                       [] {
                           std::string z = xz(plain);
                           return z.substr(0, z.size() / 2);
                       },
                   .diagnostic = "fenwisk: standard input: the xz stream is cut short"},
        input_case{.name = "XzCorruptData",
                   .make =
                       [] {
                           std::string z = xz(plain);
                           return flipped(z, z.size() / 2);
                       },
                   .diagnostic = "fenwisk: standard input: corrupt xz data"},
        input_case{.name = "XzTrailingGarbage",
                   .make = [] { return xz(plain) + "junk after the stream"; },
                   .diagnostic = "fenwisk: standard input: corrupt xz data"},
        input_case{.name = "LegacyLzma",
                   .make =
                       [] {
                           return compressed("/usr/bin/xz", plain, {"--format=lzma", "-c"});
                       },
                   .diagnostic = ""},
        // A header asking for a 4 GiB dictionary, as the fuzzer found.
        input_case{
            .name = "LegacyLzmaHugeDictionary",
            .make =
                [] {
                    std::string z = compressed("/usr/bin/xz", plain, {"--format=lzma", "-c"});
                    // Byte 0 of a legacy lzma header holds the properties and bytes 1 to 4 the
                    // dictionary size, lowest byte first. Four bytes replace four, so the size
                    // field and the data behind them keep their places.
                    return z.replace(1, 4, "\xFF\xFF\xFF\xFF");
                },
            .diagnostic =
                "fenwisk: standard input: the lzma stream needs more than 100 MB of memory"},
        input_case{.name = "LegacyLzmaTrailingGarbage",
                   .make =
                       [] {
                           return compressed("/usr/bin/xz", plain, {"--format=lzma", "-c"}) + "x";
                       },
                   .diagnostic = "fenwisk: standard input: data after the end of the lzma stream",
                   .alone = true}),
    [](const testing::TestParamInfo<input_case> &info) { return info.param.name; });

struct trailing_case {
    const char *name;
    // A std::string and not a C string, so that NUL bytes survive. The table passes explicit
    // lengths for the same reason: in NulThenMore, 38 is 19 bytes of root, the NUL, 13 of comment
    // and 5 of "<junk".
    std::string input;
    const char *diagnostic;
};

void PrintTo(const trailing_case &c, std::ostream *out) {
    *out << c.name;
}

class TrailingBytes : public testing::TestWithParam<trailing_case> {};

// The part before the extra bytes is a complete document, so a run that stopped there could pass
// for a success. The test asks for status 1 and empty output, which rules out writing that first
// part.
TEST_P(TrailingBytes, AreAFailure) {
    const trailing_case &c = GetParam();
    process_result r = fenwisk({"p"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrailingBytes,
    testing::Values(
        trailing_case{
            .name = "NulThenMore",
            .input = std::string("<r> <p> x </p> </r>\0<!-- lost --><junk", 38),
            .diagnostic = "fenwisk: standard input: a NUL byte after the end of the document"},
        trailing_case{
            .name = "NulAtTheEnd",
            .input = std::string("<r/>\n\0", 6),
            .diagnostic = "fenwisk: standard input: a NUL byte after the end of the document"},
        trailing_case{
            .name = "NulInsideGzip",
            .input = gzip(std::string("<r/>\0<!-- lost -->", 18)),
            .diagnostic = "fenwisk: standard input: a NUL byte after the end of the document"},
        trailing_case{.name = "TextAfterTheRoot",
                      .input = "<r/>junk",
                      .diagnostic = "Extra content at the end of the document"}),
    [](const testing::TestParamInfo<trailing_case> &info) { return info.param.name; });

// libxml2 only warns of an undeclared entity referred to in an attribute
// value when the document has an external subset or a parameter-entity
// reference, then drops it from the value and puts it in the content: the
// document cannot be written back, in any mode, on any path.
struct undeclared_case {
    const char *name;
    std::string input;
    // The whole last line of standard error with its newline, not a fragment as in the cases
    // above.
    std::string error;
};

void PrintTo(const undeclared_case &c, std::ostream *out) {
    *out << c.name;
}

class UndeclaredEntityInAttribute : public testing::TestWithParam<undeclared_case> {};

// Nine argument lists run over each document: none, names, paths, attributes, a positional
// predicate, and the formatting and limit options. Standard error must end with the expected line,
// and that line must stand at the very start or right after a newline, so that it cannot be the
// tail of a longer message.
TEST_P(UndeclaredEntityInAttribute, IsRefusedInEveryMode) {
    const undeclared_case &c = GetParam();
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"a"},
                                               {"//a"},
                                               {"-n", "//@*"},
                                               {"@k"},
                                               {"--preserve-formatting"},
                                               {"--preserve-formatting", "a", "@*"},
                                               {"--preserve-formatting", "//a[1]"},
                                               {"--relax-limits", "a"}}) {
        // Added to the assertions below, so that a failure says which of the argument lists it
        // belongs to.
        std::string shown = testing::PrintToString(arguments);
        process_result r = fenwisk(arguments, c.input);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // libxml2's own warnings come first.
        EXPECT_TRUE(
            r.err.size() >= c.error.size() &&
            r.err.compare(r.err.size() - c.error.size(), c.error.size(), c.error) == 0 &&
            (r.err.size() == c.error.size() || r.err[r.err.size() - c.error.size() - 1] == '\n'))
            << shown << ": " << r.err;
    }
}

// Shared by the cases whose reference is named u and stands on the first line; a case with another
// name or line needs a text of its own.
const std::string refusal_of_u =
    "fenwisk: line 1: the entity u in an attribute value is not declared; the document cannot "
    "be written back unchanged\n";

INSTANTIATE_TEST_SUITE_P(
    Table, UndeclaredEntityInAttribute,
    testing::Values(
        undeclared_case{
            .name = "ExternalSubset",
            .input = "<!DOCTYPE r SYSTEM \"x.dtd\"><r><a k=\"x&u;y\" xmlns:p=\"urn:a&u;b\"/></r>",
            .error = refusal_of_u},
        undeclared_case{.name = "NamespaceDeclaration",
                        .input = "<!DOCTYPE r SYSTEM \"x.dtd\"><r><a xmlns:p=\"urn:a&u;b\"/></r>",
                        .error = refusal_of_u},
        undeclared_case{.name = "ParameterEntityReference",
                        .input = "<!DOCTYPE r [<!ENTITY % p \"\"> %p;]><r><a k=\"&u;\"/></r>",
                        .error = refusal_of_u},
        undeclared_case{
            .name = "LaterLine",
            .input = "<!DOCTYPE r PUBLIC \"-//X//DTD R//EN\" \"x.dtd\">\n<r>\n <a/>\n <a k=' "
                     "&zz; '/>\n</r>\n",
            .error = "fenwisk: line 4: the entity zz in an attribute value is not declared; the "
                     "document cannot be written back unchanged\n"},
        undeclared_case{
            .name = "DeclaredBesideUndeclared",
            .input =
                "<!DOCTYPE r SYSTEM \"x.dtd\" [<!ENTITY d 'D'>]><r><a k=\"&d;&u;\">&d;</a></r>",
            .error = refusal_of_u}),
    [](const testing::TestParamInfo<undeclared_case> &info) { return info.param.name; });

// The same reference in content is kept as it is, and so is the document.
TEST(UndeclaredEntityInContent, IsWrittenBack) {
    process_result r = fenwisk({"a"}, "<!DOCTYPE r SYSTEM \"x.dtd\"><r><a k=\"v\"> &u; </a></r>");
    EXPECT_EQ(r.status, 0) << r.err;
    // The spaces around the reference are trimmed while the reference itself stays unexpanded, so
    // the search covers both the edit and the entity.
    EXPECT_NE(r.out.find("<a k=\"v\">&u;</a>"), std::string::npos) << r.out;
}

// On a non-blocking pipe a read can find nothing yet although the writer has not finished. That
// must not be taken for the end of the input, for plain text or for compressed data.
TEST(SlowPipe, NonBlockingInputIsWaitedFor) {
    for (const std::string &input : {plain, gzip(plain)}) {
        process_options options;
        options.input_through_nonblocking_pipe = true;
        process_result r = fenwisk({"p"}, input, options);
        EXPECT_EQ(r.status, 0) << r.err;
        // Both inputs decode to the same document, so one plain run serves as the reference for
        // either.
        EXPECT_EQ(r.out, fenwisk({"p"}, plain).out);
        EXPECT_EQ(r.err, "");
    }
}

// The parse ends at the first bytes of 8 GiB of compressed spaces: the run
// ends at once, with the diagnostic those bytes give uncompressed, and the
// reader's thread, ahead of the parse, is let go (valgrind sees it end).
struct early_end_case {
    const char *name;
    // The gzip and xz helpers of this file fit this signature.
    std::string (*compress)(const std::string &);
};

void PrintTo(const early_end_case &c, std::ostream *out) {
    *out << c.name;
}

class EarlyEnd : public testing::TestWithParam<early_end_case> {};

// The first member closes the root and opens a second element, which ends the parse; everything
// after it is padding. The run must not decode that padding before it reports the error.
TEST_P(EarlyEnd, OfTheParseEndsTheRunAtOnce) {
    const std::string start = "<r> a </r><x>";
    const std::string spaces(std::size_t{8} << 20, ' ');
    std::string member = GetParam().compress(spaces);
    std::string input = GetParam().compress(start);
    // The 8 MiB of spaces are compressed once and the result repeated: 1024 times 8 MiB is 8 GiB
    // when decoded, while the input stays small because spaces shrink well.
    for (int i = 0; i < 1024; ++i) {
        input += member;
    }
    process_options options;
    // A run that decodes everything is stopped here instead of holding up the tests; the real
    // demand on speed is the limit on seconds at the end.
    options.timeout_seconds = 120;
    process_result r = fenwisk({"-n", "*"}, input, options);
    // A single 8 MiB stretch is enough for the plain reference, since the parse ends at the same
    // early byte however much follows.
    process_result uncompressed = fenwisk({"-n", "*"}, start + spaces);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, uncompressed.err);
    EXPECT_NE(r.err.find("Extra content at the end of the document"), std::string::npos) << r.err;
    const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER");
    // An unset or empty variable means no wrapper and a limit of 2 seconds; under a wrapper such
    // as valgrind the program is far slower and gets 30.
    EXPECT_LT(r.seconds, wrapper && *wrapper ? 30 : 2);
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyEnd,
                         testing::Values(early_end_case{.name = "Gzip", .compress = gzip},
                                         early_end_case{.name = "Xz", .compress = xz}),
                         [](const testing::TestParamInfo<early_end_case> &info) {
                             return info.param.name;
                         });

// Many compressed files at once: --check refuses each as --in-place would,
// by its name, and says the same bytes as one at a time (in the order of
// the files, whatever the number of jobs).
TEST(CompressedFiles, CheckedAtOnceAsOneAtATime) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/fenwisk-files-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    // Index 5 is the empty string after -j and is filled in before each run; the file names start
    // at index 6. An argument added in front would shift both numbers used below.
    std::vector<std::string> arguments = {"--check", "-n", "-e", "p", "-j", ""};
    for (int i = 0; i < 12; ++i) {
        // Sizes grow from 2000 to 13000 comments, so jobs running at once have unequal work, and
        // messages printed in the order of completion could differ from the order of the files.
        std::string document = with_comments(2000 + 1000 * i);
        std::string content = i % 2 ? xz(document) : gzip(document);
        if (i == 7) {
            content = flipped(content, content.size() - 30); // one corrupt file
        }
        std::string path =
            std::string(directory) + "/f" + std::to_string(i) + (i % 2 ? ".xz" : ".gz");
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        arguments.push_back(path);
    }
    arguments[5] = "1";
    process_result one = fenwisk(arguments, "");
    arguments[5] = "12";
    process_result many = fenwisk(arguments, "");
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.out, "");
    // The seventh file is odd and so xz, and its content was damaged above. It is still refused
    // for being compressed, with the same kind of message as an intact file.
    EXPECT_NE(one.err.find("/f7.xz: error: is xz-compressed, which --in-place does not write"),
              std::string::npos)
        << one.err;
    EXPECT_NE(one.err.find("/f0.gz: error: is gzip-compressed"), std::string::npos) << one.err;
    // With twelve jobs for twelve files the result must equal the single-job run byte for byte,
    // including the order of the messages.
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    // The files go first, because rmdir removes only an empty directory.
    for (std::size_t i = 6; i < arguments.size(); ++i) {
        std::remove(arguments[i].c_str());
    }
    rmdir(directory);
}

// With standard error closed, a message might end up in another open descriptor, and here the
// input is open for writing too. Comparing the input afterwards with what was given shows any byte
// written there, on a malformed document, a bad argument and a success.
TEST(ClosedStandardError, NothingIsWrittenIntoStandardInput) {
    if (const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER"); wrapper && *wrapper) {
        GTEST_SKIP() << "valgrind does not run without a standard error";
    }
    const std::string malformed = "<r><p> x </p>";
    const std::string valid = "<r><p> x </p></r>";
    process_options options;
    options.input_read_write = true;
    options.error_closed = true;
    process_result failed = fenwisk({"p"}, malformed, options);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.input_after, malformed);
    EXPECT_EQ(failed.out, "");
    // The document is valid here, so the unclosed predicate is the sole reason for the failure and
    // for any message.
    process_result bad_argument = fenwisk({"p["}, valid, options);
    EXPECT_EQ(bad_argument.status, 1);
    EXPECT_EQ(bad_argument.input_after, valid);
    process_result succeeded = fenwisk({"p"}, valid, options);
    EXPECT_EQ(succeeded.status, 0);
    EXPECT_EQ(succeeded.out, declaration + "<r><p>x</p></r>\n");
    EXPECT_EQ(succeeded.input_after, valid);
}

// Each name as the document writes it; -N takes the same text.
class NamespaceName : public testing::TestWithParam<const char *> {};

// The document binds the prefix x and the arguments bind p, so the two can meet only through the
// namespace name. Both sides are written with the same escapes, which means -N has to decode its
// value as an attribute value is decoded.
TEST_P(NamespaceName, MatchesItsBindingAndReadsBackTheSame) {
    std::string name = GetParam();
    std::string input = "<r xmlns:x=\"" + name + "\"><x:p> t </x:p></r>";
    std::vector<std::string> arguments = {"-N", "p=" + name, "p:p"};
    process_result first = fenwisk(arguments, input);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("<x:p>t</x:p>"), std::string::npos) << first.out;
    // Read again, the output has the same namespace name: the binding still
    // matches, and nothing changes.
    process_result second = fenwisk(arguments, first.out);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
}

// The character references for tab, line feed and carriage return matter on the second read:
// written back raw, they would be normalised to spaces in an attribute value, the name would
// change and the binding would no longer match. One name holds both kinds of quote, so neither
// delimiter avoids escaping.
INSTANTIATE_TEST_SUITE_P(Names, NamespaceName,
                         testing::Values("urn:a&lt;b", "urn:a&amp;b", "urn:a&#38;b", "urn:a&#9;b",
                                         "urn:a&#10;b", "urn:a&#13;b", "urn:a&#xD;&#xA;b",
                                         "urn:a&quot;b'c", "urn:a&gt;b"));

TEST(NamespaceName, LessThanIsWrittenEscaped) {
    // Run with no arguments, to look at the writing of the declarations alone: the less-than sign
    // and the tab must come out as references, not as raw characters.
    process_result r = fenwisk({}, "<r xmlns:b=\"urn:a&lt;b\" xmlns:t=\"urn:&#9;\"/>");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, declaration + "<r xmlns:b=\"urn:a&lt;b\" xmlns:t=\"urn:&#9;\"/>\n");
}

struct axis_case {
    const char *expression;
    // The whole expected document. The selected nodes show by their trimmed text, so <c>1</c>
    // means c was selected and <c> 1 </c> means it was not.
    std::string output;
};

void PrintTo(const axis_case &c, std::ostream *out) {
    *out << c.expression;
}

class AxesOverEntityReferences : public testing::TestWithParam<axis_case> {};

// The reference stands between c and d, so following from c and preceding from d both have to pass
// over it.
const std::string with_entity = "<!DOCTYPE r [<!ENTITY e \"x\">]><r><c> 1 </c>&e;<d> 2 </d></r>";
// Puts the prologue as the program writes it, with the entity declaration on a line of its own,
// before the given root; the input has it all on one line.
std::string entity_output(const std::string &root) {
    return declaration + "<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n" + root + "\n";
}

// Tests both the selection and that the walk ends: a walk caught in the entity's declaration would
// run into the ten-second timeout rather than hang the tests. The limit of one second is dropped
// under a wrapper, where start-up alone may take longer.
TEST_P(AxesOverEntityReferences, EndAtOnceWithTheRightNodes) {
    const axis_case &c = GetParam();
    process_options options;
    options.timeout_seconds = 10;
    process_result r = fenwisk({c.expression}, with_entity, options);
    EXPECT_FALSE(r.timed_out);
    if (const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER"); !wrapper || !*wrapper) {
        EXPECT_LT(r.seconds, 1.0);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.output);
}

// For example, //d/preceding::* selects c, so its text loses its spaces while d keeps them;
// //c/following::zzz selects nothing and leaves both alone.
INSTANTIATE_TEST_SUITE_P(
    Table, AxesOverEntityReferences,
    testing::Values(axis_case{.expression = "//c/following::zzz",
                              .output = entity_output("<r><c> 1 </c>&e;<d> 2 </d></r>")},
                    axis_case{.expression = "//c/following::*",
                              .output = entity_output("<r><c> 1 </c>&e;<d>2</d></r>")},
                    axis_case{.expression = "//c/following::node()",
                              .output = entity_output("<r><c> 1 </c>&e;<d>2</d></r>")},
                    axis_case{.expression = "//d/preceding::*",
                              .output = entity_output("<r><c>1</c>&e;<d> 2 </d></r>")},
                    axis_case{.expression = "//d/preceding::node()",
                              .output = entity_output("<r><c>1</c>&e;<d> 2 </d></r>")},
                    axis_case{.expression = "//*[not(following::*)]",
                              .output = entity_output("<r><c> 1 </c>&e;<d>2</d></r>")},
                    // c and its text: neither the reference (no node in XPath) nor the
                    // declaration's text belongs to the axis.
                    axis_case{.expression = "//d[count(preceding::node()) = 2]",
                              .output = entity_output("<r><c> 1 </c>&e;<d>2</d></r>")},
                    axis_case{.expression = "//c[count(following::node()) = 2]",
                              .output = entity_output("<r><c>1</c>&e;<d> 2 </d></r>")},
                    axis_case{.expression = "//d[count(preceding::text()) = 1]",
                              .output = entity_output("<r><c> 1 </c>&e;<d>2</d></r>")},
                    // The entity's text still counts in string values.
                    axis_case{.expression = "//r[contains(., '1 x 2')]/c",
                              .output = entity_output("<r><c>1</c>&e;<d> 2 </d></r>")}),
    [](const testing::TestParamInfo<axis_case> &info) {
        // gtest allows only letters, digits and underscores in these names, so the XPath
        // expressions cannot serve and the index is used.
        return "Case" + std::to_string(info.index);
    });

#ifndef FENWISK_SANITIZED
// libxml2 refuses to grow a node set past 10,000,000 nodes; it doubles the
// set's room, so the first refusal comes after 10,485,760. A path of name
// tests makes no node set and has no such limit.
TEST(NodeSetLimit, AnArgumentPastItFailsWithOneDiagnostic) {
    if (const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER"); wrapper && *wrapper) {
        GTEST_SKIP() << "ten million elements are too many under valgrind";
    }
    std::string input = "<r> x ";
    // "<r> x " is 6 bytes, the elements are 4 bytes each, 42000000 in all, and the end tag is 4:
    // 42000010 bytes, so the string is not moved while it grows.
    input.reserve(42000020);
    // 10,500,000 elements are 14,240 more than the 10,485,760 at which the set is refused.
    for (int i = 0; i < 10500000; ++i) {
        input += "<a/>";
    }
    input += "</r>";
    process_result r = fenwisk({"/descendant::a", "/r"}, input);
    EXPECT_EQ(r.status, 1);
    // With the spelling of it that streams, and has no such limit.
    EXPECT_EQ(r.err, "XPath error : Memory allocation failed : growing nodeset hit limit\n"
                     "fenwisk: '/descendant::a': selects more nodes than libxml2 allows in one "
                     "node set; nothing of it is trimmed\n"
                     "fenwisk: '/descendant::a' took the whole document into memory (axes written "
                     "out with :: are left to XPath; only /, // and @ stream); '//a' does the "
                     "same and streams\n");
    // The other argument is still applied and the document written.
    EXPECT_EQ(r.out.substr(0, declaration.size() + 9), declaration + "<r>x <a/>");
    // The space after the start tag is trimmed, which takes one byte off, and the newline at the
    // end of the output adds one; together with the declaration this gives the exact length.
    EXPECT_EQ(r.out.size(), declaration.size() + input.size() - 1 + 1);

    // The same selection in the spelling that streams must succeed and give the same document,
    // which shows that the failed argument above had nothing to trim in the empty elements.
    process_result streamed = fenwisk({"//a", "r"}, input);
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, r.out);
}
#endif

class InvalidNamespaceValue : public testing::TestWithParam<const char *> {};

// Standard input is closed, so the value has to be rejected before the document is read. The
// message must start with the option and the value exactly as typed, and take a single line.
TEST_P(InvalidNamespaceValue, IsAnOptionError) {
    std::string value = GetParam();
    process_options options;
    options.input_closed = true; // reading it would say so
    process_result r = run_fenwisk_process({"-N", value, "p:p"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(r.err.rfind("fenwisk: -N '" + value + "': ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The values cover a bare ampersand, numbers outside the characters XML allows (above 0x10FFFF,
// zero, a surrogate, 0xFFFE), an entity that is not predefined, malformed digits, a capital X,
// empty references and a reference without its semicolon.
INSTANTIATE_TEST_SUITE_P(Values, InvalidNamespaceValue,
                         testing::Values("p=urn:new&b", "p=urn:&#x110000;", "p=urn:&#0;",
                                         "p=urn:&#xD800;", "p=urn:&#xFFFE;", "p=urn:&foo;",
                                         "p=urn:&#12a;", "p=urn:&#;", "p=urn:&#X41;", "p=urn:&;",
                                         "p=urn:&amp"));

} // namespace
