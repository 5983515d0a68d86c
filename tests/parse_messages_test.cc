// libxml2's messages about the document: warnings and recovered errors of a
// run that goes on are one line of ours, -q silences them and the notes but
// never an error, a failure keeps libxml2's own words, and a limit that
// stopped the parse names the way past it.
#include "process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string not_absolute = "<r>\n<b xmlns=\"foo\"> x </b></r>";
// The DOCTYPE names an external subset, so the undefined entity is an error the parser can recover
// from; without any DTD it would be fatal.
const std::string undeclared = "<!DOCTYPE r SYSTEM \"x.dtd\"><r>&e;<b> x </b></r>";
// 300 levels pass the limit of 256. The closing tags match the opening ones, so depth is the only
// thing wrong and the run with --relax-limits can succeed.
const std::string deep = [] {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < 300; ++i) {
        text += "</a>";
    }
    return text;
}();
// One byte more than the 10,000,000 that the message names.
const std::string huge_text = "<r><b>" + std::string(10000001, 'x') + "</b></r>";
// Begins with a comma and ends the line, as it completes a sentence begun by the depth or the text
// message. It must stay above depth_failure, whose initializer reads it.
const std::string limit_way_out =
    ", past libxml2's limit; --relax-limits lifts its limits (use it only on input you trust)\n";

// libxml2's words, as they have always been written, and the way out.
const std::string depth_failure =
    "-:1: parser error : Excessive depth in document: 256 use XML_PARSE_HUGE option\n"
    "a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>\n"
    "                                                                               ^\n"
    "fenwisk: the document nests elements deeper than 256 levels" +
    limit_way_out;

struct message_case {
    const char *name;
    std::vector<std::string> arguments;
    // Points at one of the strings above, so a row does not carry its own copy of the document.
    const std::string *input;
    int status;
    std::string err; // the whole of standard error
};

void PrintTo(const message_case &c, std::ostream *out) {
    *out << c.name;
}

class ParseMessages : public testing::TestWithParam<message_case> {};

// The whole of standard error is compared, so a warning given twice or a stray extra line fails
// too. Standard output is not looked at.
TEST_P(ParseMessages, ReadAsTheRunEnds) {
    const message_case &c = GetParam();
    process_options options;
    options.input = *c.input;
    process_result r = run_fenwisk_process(c.arguments, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
}

// Two rows give the namespace document to a bare name and to a path with a position, and expect
// one and the same warning. The depth failure is likewise identical with and without -q, since
// that option must not shorten an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseMessages,
    testing::Values(
        message_case{.name = "NamespaceWarning",
                     .arguments = {"r"},
                     .input = &not_absolute,
                     .status = 0,
                     .err = "fenwisk: warning: line 2: xmlns: URI foo is not absolute\n"},
        message_case{.name = "NamespaceWarningOnTheTree",
                     .arguments = {"//r[1]"},
                     .input = &not_absolute,
                     .status = 0,
                     .err = "fenwisk: warning: line 2: xmlns: URI foo is not absolute\n"},
        message_case{.name = "RecoveredError",
                     .arguments = {"b"},
                     .input = &undeclared,
                     .status = 0,
                     .err = "fenwisk: warning: line 1: Entity 'e' not defined\n"},
        message_case{.name = "QuietSilencesWarnings",
                     .arguments = {"-q", "b"},
                     .input = &not_absolute,
                     .status = 0,
                     .err = ""},
        message_case{.name = "QuietLongOption",
                     .arguments = {"--quiet", "//b[1]"},
                     .input = &undeclared,
                     .status = 0,
                     .err = ""},
        message_case{.name = "QuietSilencesNotes",
                     .arguments = {"-q", "/nothing/x"},
                     .input = &not_absolute,
                     .status = 0,
                     .err = ""},
        message_case{.name = "DepthLimit",
                     .arguments = {"a"},
                     .input = &deep,
                     .status = 1,
                     .err = depth_failure},
        message_case{.name = "QuietKeepsErrors",
                     .arguments = {"-q", "a"},
                     .input = &deep,
                     .status = 1,
                     .err = depth_failure},
        message_case{.name = "DepthLimitLifted",
                     .arguments = {"--relax-limits", "a"},
                     .input = &deep,
                     .status = 0,
                     .err = ""}),
    [](const testing::TestParamInfo<message_case> &info) { return info.param.name; });

// The text limit stops the parse in libxml2's words, twice over, and the
// way out follows once.
TEST(ParseMessages, HugeTextNamesTheWayOut) {
    process_options options;
    options.input = huge_text;
    // The bare name and the path with a position must both end in the same way.
    for (const char *argument : {"b", "//b[1]"}) {
        process_result r = run_fenwisk_process({argument}, options);
        EXPECT_EQ(r.status, 1);
        // Position 0 means that the output starts with these words.
        EXPECT_EQ(r.err.find("-:1: parser error : xmlSAX2Characters: huge text node\n"), 0u)
            << r.err;
        std::string tail = "fenwisk: a text is longer than 10,000,000 bytes" + limit_way_out;
        // Without this the subtraction below could wrap around and substr would throw.
        ASSERT_GE(r.err.size(), tail.size());
        // Only the start and the end are fixed; what libxml2 writes between them is left open.
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        EXPECT_TRUE(r.out.empty());
        // The same document and argument again, now with the limits lifted: the size was the only
        // obstacle.
        r = run_fenwisk_process({"--relax-limits", argument}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
