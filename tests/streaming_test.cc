// Runs whose element arguments are all name tests write the document as it
// is read. The failure rule: nothing is written for a document that fails
// while its output is held back; past the bound, a regular file is cut back
// to where it started, and a pipe is left with a prefix and a diagnostic.
// Memory stays flat however large the document.
#include "process.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

process_result fenwisk(const std::vector<std::string> &arguments, const std::string &input) {
    process_options options;
    options.input = input;
    return run_fenwisk_process(arguments, options);
}

std::string temporary_path(const char *name) {
    return testing::TempDir() + "fenwisk-streaming-" + name + "-" + std::to_string(getpid());
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
}

// More output than is held back: 8,000,000 elements, 88 MB, 72 MB once
// trimmed. Written a piece at a time, so that this process stays small for
// the memory its children are measured by.
std::string large_document(bool malformed) {
    std::string path = temporary_path(malformed ? "malformed" : "large");
    std::ofstream out(path, std::ios::binary);
    std::string piece;
    for (int i = 0; i < 1000; ++i) {
        piece += "<p> x </p>\n";
    }
    out << "<r>\n";
    for (int i = 0; i < 8000; ++i) {
        out << piece;
    }
    out << (malformed ? "</q>\n" : "</r>\n");
    return path;
}

// Runs fenwisk from a shell: command is a shell command with fenwisk as $0
// and the paths as $1, $2, ...
process_result shell(const std::string &command, std::vector<std::string> paths) {
    paths.insert(paths.begin(), FENWISK_BINARY);
    paths.insert(paths.begin(), command);
    paths.insert(paths.begin(), "-c");
    return run_process("/bin/bash", paths);
}

bool skip_large() {
#ifdef FENWISK_SANITIZED
    return true;
#else
    return false;
#endif
}

struct failure_case {
    const char *name;
    std::string input;
};

void PrintTo(const failure_case &c, std::ostream *out) {
    *out << c.name;
}

class HeldBack : public testing::TestWithParam<failure_case> {};

TEST_P(HeldBack, AFailedDocumentWritesNothing) {
    process_result r = fenwisk({"-n", "p", "//@*"}, GetParam().input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldBack,
    testing::Values(
        failure_case{.name = "Unclosed", .input = "<r>\n<p> x </p>\n<p> y </p>\n"},
        failure_case{.name = "Mismatched", .input = "<r><p> x </p></q>"},
        failure_case{.name = "DataAfterTheRoot", .input = "<r><p> x </p></r>\n<r/>"},
        failure_case{.name = "NulAfterTheRoot", .input = std::string("<r><p> x </p></r>\0", 19)},
        failure_case{.name = "BadCharacterLate", .input = "<r><p> x </p><p>\x01</p></r>"}));

// A selected element deep enough to be held starts to stream while its
// first child, past the held bound, is still open: the text after that
// child is its last, not its first.
struct held_case {
    const char *name;
    std::string first_child; // the content of <c>
    std::vector<std::string> options;
};

void PrintTo(const held_case &c, std::ostream *out) {
    *out << c.name;
}

class StreamedWhileItsFirstChildIsOpen : public testing::TestWithParam<held_case> {};

TEST_P(StreamedWhileItsFirstChildIsOpen, TrimsAsTheTreePathDoes) {
    const held_case &c = GetParam();
    std::string input = "<r><h><c>" + c.first_child + "</c> x </h>\n<h> y </h></r>";
    std::vector<std::string> streamed = c.options, tree = c.options;
    streamed.push_back("h");
    tree.push_back("//h[true()]");
    process_result stream = fenwisk(streamed, input);
    process_result reference = fenwisk(tree, input);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_NE(reference.out.find("</c> x</h>"), std::string::npos);
    EXPECT_TRUE(stream.out == reference.out)
        << "stream ends "
        << stream.out.substr(stream.out.size() - std::min<std::size_t>(40, stream.out.size()));
}

std::string repeated(const std::string &piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamedWhileItsFirstChildIsOpen,
    testing::Values(
        held_case{.name = "Elements", .first_child = repeated("<e/>", 9000), .options = {}},
        held_case{.name = "References", .first_child = repeated("x&amp;", 8200), .options = {}},
        held_case{.name = "ElementsPreserving",
                  .first_child = repeated("<e/>", 9000),
                  .options = {"--preserve-formatting"}},
        held_case{.name = "ReferencesPreserving",
                  .first_child = repeated("x&amp;", 8200),
                  .options = {"--preserve-formatting"}}),
    [](const testing::TestParamInfo<held_case> &info) { return info.param.name; });

// Whatever its document type declaration, a document is streamed: its
// peak memory stays far below the tree path's for the same output. XHTML
// 1.0 alone, which the default mode's save writes by other rules, takes the
// tree path there.
struct doctype_case {
    const char *name;
    std::string doctype;
    std::vector<std::string> options;
    bool streams = true;
};

void PrintTo(const doctype_case &c, std::ostream *out) {
    *out << c.name;
}

class DocumentType : public testing::TestWithParam<doctype_case> {};

TEST_P(DocumentType, IsStreamed) {
    if (skip_large()) {
        GTEST_SKIP() << "memory differs under the sanitizers";
    }
    const doctype_case &c = GetParam();
    // 2.2 MB, 200,000 elements.
    std::string input = c.doctype + "\n<r>\n" + repeated("<p> x </p>\n", 200000) + "</r>\n";
    std::vector<std::string> streamed = c.options, tree = c.options;
    streamed.insert(streamed.end(), {"-n", "p"});
    tree.insert(tree.end(), {"-n", "//p[true()]"});
    process_result stream = fenwisk(streamed, input);
    process_result reference = fenwisk(tree, input);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_TRUE(stream.out == reference.out) << "the paths write different documents";
    if (c.streams) {
        EXPECT_LT(stream.peak_kib * 4, reference.peak_kib)
            << "streamed " << stream.peak_kib << " KiB, tree " << reference.peak_kib << " KiB";
    } else {
        EXPECT_GT(stream.peak_kib * 2, reference.peak_kib)
            << "streamed " << stream.peak_kib << " KiB, tree " << reference.peak_kib << " KiB";
    }
}

const char *const xhtml_doctype = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                  "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentType,
    testing::Values(
        doctype_case{.name = "None", .doctype = "", .options = {}},
        doctype_case{.name = "InternalSubsetOnly",
                     .doctype = "<!DOCTYPE r [<!ELEMENT p ANY><!ENTITY e 'E'>]>",
                     .options = {}},
        doctype_case{.name = "System", .doctype = "<!DOCTYPE r SYSTEM \"r.dtd\">", .options = {}},
        doctype_case{.name = "Public",
                     .doctype = "<!DOCTYPE r PUBLIC \"-//X//DTD R//EN\" \"r.dtd\">",
                     .options = {}},
        doctype_case{.name = "SystemAndInternalSubset",
                     .doctype = "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ATTLIST p a CDATA #IMPLIED>]>",
                     .options = {}},
        doctype_case{.name = "Xhtml", .doctype = xhtml_doctype, .options = {}, .streams = false},
        doctype_case{.name = "NonePreserving", .doctype = "", .options = {"--preserve-formatting"}},
        doctype_case{.name = "InternalSubsetOnlyPreserving",
                     .doctype = "<!DOCTYPE r [<!ELEMENT p ANY>]>",
                     .options = {"--preserve-formatting"}},
        doctype_case{.name = "SystemPreserving",
                     .doctype = "<!DOCTYPE r SYSTEM \"r.dtd\">",
                     .options = {"--preserve-formatting"}},
        doctype_case{.name = "PublicPreserving",
                     .doctype = "<!DOCTYPE r PUBLIC \"-//X//DTD R//EN\" \"r.dtd\">",
                     .options = {"--preserve-formatting"}},
        doctype_case{.name = "XhtmlPreserving",
                     .doctype = xhtml_doctype,
                     .options = {"--preserve-formatting"}}),
    [](const testing::TestParamInfo<doctype_case> &info) { return info.param.name; });

TEST(PastTheBound, OnAPipeAPrefixIsLeftAndSaidSo) {
    if (skip_large()) {
        GTEST_SKIP() << "too slow under the sanitizers";
    }
    std::string good_input = large_document(false);
    std::string bad_input = large_document(true);
    std::string good_output = temporary_path("good-output");
    std::string bad_output = temporary_path("bad-output");
    process_result good = shell("exec \"$0\" -n p < \"$1\" > \"$2\"", {good_input, good_output});
    ASSERT_EQ(good.status, 0) << good.err;
    process_result r =
        shell("set -o pipefail; \"$0\" -n p < \"$1\" | cat > \"$2\"", {bad_input, bad_output});
    std::string expected = read_file(good_output);
    std::string out = read_file(bad_output);
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(out.size(), 64u << 20);
    EXPECT_LT(out.size(), expected.size());
    EXPECT_TRUE(out == expected.substr(0, out.size())) << "not a prefix of the document";
    EXPECT_NE(r.err.find("fenwisk: the output is incomplete: the document failed after its first " +
                         std::to_string(out.size()) + " bytes had been written\n"),
              std::string::npos)
        << r.err;
    for (const std::string &path : {good_input, bad_input, good_output, bad_output}) {
        std::remove(path.c_str());
    }
}

TEST(PastTheBound, ARegularFileIsCutBackToWhereItStarted) {
    if (skip_large()) {
        GTEST_SKIP() << "too slow under the sanitizers";
    }
    std::string input = large_document(true);
    std::string output = temporary_path("output");
    for (std::string redirection : {">", ">>"}) {
        write_file(output, "kept before\n");
        process_result r =
            shell("exec \"$0\" -n p < \"$1\" " + redirection + " \"$2\"", {input, output});
        EXPECT_EQ(r.status, 1) << redirection;
        EXPECT_EQ(r.err.find("incomplete"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(output), redirection == ">>" ? "kept before\n" : "") << redirection;
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
}

// Standard output opened read-write over a larger file: what the run did
// not write is never cut away; the file is left, and that is said.
TEST(PastTheBound, AFileThatHeldMoreIsLeftAndSaidSo) {
    if (skip_large()) {
        GTEST_SKIP() << "too slow under the sanitizers";
    }
    std::string input = large_document(true);
    std::string victim = temporary_path("victim");
    process_result made = shell("truncate -s 200M \"$1\" && printf 'the end' >> \"$1\"", {victim});
    ASSERT_EQ(made.status, 0) << made.err;
    process_result r = shell("exec \"$0\" -n p < \"$1\" 1<> \"$2\"", {input, victim});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("so it is left as it is\n"), std::string::npos) << r.err;
    std::string left = read_file(victim);
    EXPECT_EQ(left.size(), (200u << 20) + 7);
    EXPECT_EQ(left.substr(left.size() - 7), "the end");
    EXPECT_EQ(left.compare(0, 5, "<?xml"), 0) << "the run's bytes are where it wrote them";
    std::remove(input.c_str());
    std::remove(victim.c_str());
}

TEST(PastTheBound, MemoryStaysFlat) {
    if (skip_large()) {
        GTEST_SKIP() << "memory differs under the sanitizers";
    }
    std::string input = large_document(false);
    process_result r = shell("exec \"$0\" -n '//*' '//@*' < \"$1\" > /dev/null", {input});
    std::remove(input.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    // The tree of this document alone would take over 600 MiB.
    EXPECT_LT(r.peak_kib, 100 * 1024) << "peak " << r.peak_kib << " KiB";
}

// --check counts the lines of the input as its window moves on, rather
// than keeping all of it for the count.
TEST(PastTheBound, CheckMemoryStaysFlat) {
    if (skip_large()) {
        GTEST_SKIP() << "memory differs under the sanitizers";
    }
    std::string input = large_document(false);
    process_result r = shell("exec \"$0\" --check -e r \"$1\"", {input});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, input + ":1:4: whitespace trimmed in <r>\n" + input +
                         ":8000001:11: whitespace trimmed in <r>\n");
    std::remove(input.c_str());
    EXPECT_LT(r.peak_kib, 100 * 1024) << "peak " << r.peak_kib << " KiB";
}

// The same document on the tree path, whose memory is made present ahead
// of the parse by another thread, and again under a limit on the address
// space, where mimalloc builds reserve no range for it: the output is the
// stream's.
TEST(LargeTree, WritesWhatTheStreamWrites) {
    if (skip_large()) {
        GTEST_SKIP() << "memory differs under the sanitizers";
    }
    std::string input = large_document(false);
    std::string streamed = temporary_path("streamed");
    process_result r = shell("set -o pipefail; \"$0\" -n p < \"$1\" > \"$2\" && "
                             "\"$0\" -n /r/p < \"$1\" | cmp - \"$2\" && "
                             "(ulimit -v 4000000 && \"$0\" -n /r/p < \"$1\") | "
                             "cmp - \"$2\"",
                             {input, streamed});
    std::remove(input.c_str());
    std::remove(streamed.c_str());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace
