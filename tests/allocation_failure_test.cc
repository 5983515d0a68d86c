// Fails every allocation of a run in turn, at malloc, calloc and realloc
// themselves: each run must either succeed with the unfaulted output or
// end with the out-of-memory diagnostic and nothing on standard output.
#include "checked_allocator.h"
#include "process.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <string>
#include <vector>

namespace {

// One run to sweep. The name is part of the report's path and of the test's own name, so it must
// be unique in its suite and made of letters, digits and underscores, which is what gtest accepts.
struct sweep_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string input;
    // A compressor the input goes through first: {"/bin/gzip", "-nc"}.
    std::vector<std::string> compressor = {};
};

void PrintTo(const sweep_case &c, std::ostream *out) {
    *out << c.name;
}

struct runner_result {
    process_result process;
    // -1 when no count came back, as after a run that exits before the runner writes its report.
    long allocations;
};

#ifdef ALLOCATION_FAILURE_RUNNER
runner_result run_failing_at(long n, const sweep_case &c) {
    // The case and n in the path keep sweeps of different cases that run side by side from reading
    // each other's counts.
    std::string report =
        "/tmp/fenwisk-allocations-" + std::string(c.name) + "-" + std::to_string(n);
    // The runner takes these two first and then overwrites the report's place with its own program
    // name, so fenwisk sees an ordinary argument list.
    std::vector<std::string> arguments = {std::to_string(n), report};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    process_options options;
    options.input = c.input;
    if (!c.compressor.empty()) {
        // The compressor runs outside the runner, so its own allocations are neither counted nor
        // refused. Its first word is the program and the rest its arguments: /bin/gzip, then -nc.
        process_options compressing;
        compressing.input = c.input;
        std::vector<std::string> words(c.compressor.begin() + 1, c.compressor.end());
        options.input = run_process(c.compressor.front(), words, compressing).out;
    }
    options.environment = {"POSIXLY_CORRECT"};
    runner_result result{.process = run_process(ALLOCATION_FAILURE_RUNNER, arguments, options),
                         .allocations = -1};
    std::string count = read_file(report);
    // Removed so that a later run with the same name and n cannot take this count for its own.
    std::remove(report.c_str());
    // std::stol throws on an empty string, so without a count the -1 stays.
    if (!count.empty()) {
        result.allocations = std::stol(count);
    }
    return result;
}

#endif

class AllocationFailure : public testing::TestWithParam<sweep_case> {};

TEST_P(AllocationFailure, EveryPointFailsCleanly) {
#ifndef ALLOCATION_FAILURE_RUNNER
    GTEST_SKIP() << "the sweep fails the system allocator, which this build does not use";
#else
    const sweep_case &c = GetParam();
    // The runner counts from 1, so 0 refuses nothing.
    runner_result reference = run_failing_at(0, c);
    ASSERT_EQ(reference.process.status, 0) << reference.process.err;
    // With no allocation counted, the first faulted run would succeed at once and the sweep would
    // prove nothing.
    ASSERT_GT(reference.allocations, 0);
    // The count varies by a few between runs (libxml2 seeds its hashes at
    // random), so the sweep goes on until a run completes without reaching n.
    // A few failures are absorbed where nothing depends on the allocation
    // (libxml2 goes without a mutex it could not make): such a run must
    // still write the whole document.
    long n = 1;
    long absorbed = 0;
    // Has no upper bound of its own: it ends at the first success that never reached n. If a run
    // makes 500 allocations, n = 500 refuses the last, and n = 501 succeeds with a count of 500,
    // which ends it.
    for (;; ++n) {
        runner_result r = run_failing_at(n, c);
        if (r.process.status == 0) {
            ASSERT_TRUE(r.process.out == reference.process.out)
                << "allocation " << n << " failed unnoticed and changed the output";
            // A count of n or more means that the refused call did happen and the run got by
            // without it. A missing count, -1, is below n too and ends the sweep, which the floor
            // after the loop reports if it comes before the halfway point.
            if (r.allocations < n) {
                break;
            }
            ++absorbed;
            continue;
        }
        ASSERT_EQ(r.process.status, 1) << "allocation " << n << ": " << r.process.err;
        ASSERT_EQ(r.process.out, "") << "allocation " << n << ": a failed run wrote output";
        // Searched for, not compared whole, because another line may follow it, as
        // OutOfMemoryOnTheTreePath expects.
        ASSERT_NE(r.process.err.find("fenwisk: out of memory\n"), std::string::npos)
            << "allocation " << n << ": " << r.process.err;
    }
    // Guards against a sweep that ended early. Half leaves ample room for counts that vary: with
    // 500 in the reference, n must have come to at least 250.
    EXPECT_GE(n, reference.allocations / 2);
    std::printf("%s: swept %ld allocation points, %ld failures absorbed\n", c.name, n - 1,
                absorbed);
#endif
}

// Four cases share this text, so the gzip and xz ones differ from the plain one just in how the
// input is read. A hex escape takes in every hex digit that follows, so \xA9 has to be followed by
// something else, here a space.
const std::string entities_and_cdata =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE doc [<!ENTITY co ' Acme &amp; Co '>]>\n"
    "<doc>\n  <e>  &co;  x  </e>\n  <e><![CDATA[ raw ]]>  y  </e>\n"
    "  <e>  caf\xC3\xA9  </e>\n</doc>\n";

// Inputs stay small because each allocation costs a whole process: 500 of them take 502 runs, with
// the reference and the last one that refuses nothing. A case with a compressor runs that again
// each time too.
INSTANTIATE_TEST_SUITE_P(
    Runs, AllocationFailure,
    testing::Values(
        sweep_case{.name = "NormalizedName",
                   .arguments = {"-n", "p"},
                   .input = "<doc>\n  <p>  a   b  </p>\n  <p>\tc\n d </p>\n  <q> e </q>\n</doc>\n"},
        sweep_case{.name = "XPathAttributes",
                   .arguments = {"//@*", "//item[@id='2']"},
                   .input = "<list>\n  <item id=' 1 ' kind='  a  b '> one </item>\n"
                            "  <item id='2'> two </item>\n</list>\n"},
        sweep_case{.name = "NamespaceBindings",
                   .arguments = {"-N", "x=urn:x", "-N", "y=urn:y", "x:item", "y:*"},
                   .input = "<feed xmlns='urn:x' xmlns:y='urn:y'>\n  <item> a </item>\n"
                            "  <y:note> b </y:note>\n</feed>\n"},
        sweep_case{
            .name = "EntitiesAndCdata", .arguments = {"-n", "//e"}, .input = entities_and_cdata},
        sweep_case{.name = "GzipInput",
                   .arguments = {"-n", "//e"},
                   .input = entities_and_cdata,
                   .compressor = {"/bin/gzip", "-nc"}},
        sweep_case{.name = "XzInput",
                   .arguments = {"-n", "//e"},
                   .input = entities_and_cdata,
                   .compressor = {"/usr/bin/xz", "-c"}},
        sweep_case{.name = "PreservingFormatting",
                   .arguments = {"--preserve-formatting", "-n", "//e", "//@*"},
                   .input = entities_and_cdata + "<!-- a \r\n b -->\r\n"},
        sweep_case{
            .name = "PreservingIso88591",
            .arguments = {"--preserve-formatting", "-n", "//e"},
            .input = "<?xml version='1.0' encoding='ISO-8859-1'?>\n<doc><e a=' x '> caf\xE9  "
                     "</e></doc>\n"},
        // Written from the parser's events, through the encoder, with an
        // attribute value of references and entity content parsed apart.
        sweep_case{
            .name = "StreamedIso88591",
            .arguments = {"-n", "//*", "//@*"},
            .input = "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
                     "<!DOCTYPE doc [<!ENTITY co ' Acme '><!ENTITY b ' <b> &co; </b> '>]>\n"
                     "<doc><e a=' &co; &#8364; '> caf\xE9 &b; <![CDATA[ x ]]></e><?p ?></doc>\n"}),
    [](const testing::TestParamInfo<sweep_case> &info) { return info.param.name; });

struct way_out_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string line; // after "out of memory"; empty: none
};

void PrintTo(const way_out_case &c, std::ostream *out) {
    *out << c.name;
}

class OutOfMemoryOnTheTreePath : public testing::TestWithParam<way_out_case> {};

// Memory that runs out halfway through a run that holds the whole document
// says which argument made it hold it, and what streams instead.
TEST_P(OutOfMemoryOnTheTreePath, NamesTheWayOut) {
#ifndef ALLOCATION_FAILURE_RUNNER
    GTEST_SKIP() << "the runner fails the system allocator, which this build does not use";
#else
    const way_out_case &c = GetParam();
    // Elements enough that the middle allocation falls in the parse, well
    // after the line is made.
    std::string items;
    for (int i = 0; i < 2000; ++i) {
        items += "  <item> a </item>\n  <x:item> b </x:item>\n";
    }
    sweep_case run{.name = c.name,
                   .arguments = c.arguments,
                   .input =
                       "<list xmlns:x='urn:x'>\n" + items + "  <item><i> c </i></item>\n</list>\n"};
    runner_result reference = run_failing_at(0, run);
    // Halving a missing count, -1, would give 0 and refuse nothing, so the reference has to
    // succeed first.
    ASSERT_EQ(reference.process.status, 0) << reference.process.err;
    // Just this one call is refused, so whatever is allocated afterwards, for the message or on
    // the way out, is served.
    runner_result r = run_failing_at(reference.allocations / 2, run);
    EXPECT_EQ(r.process.status, 1);
    EXPECT_EQ(r.process.out, "");
    // The whole of standard error is compared here, so an extra line fails the test as a missing
    // one does. An empty line, as in the Streaming case, expects the first line alone.
    EXPECT_EQ(r.process.err,
              "fenwisk: out of memory\n" + (c.line.empty() ? "" : "fenwisk: " + c.line + "\n"));
#endif
}

// A line quotes the argument as it was typed, gives the reason in brackets and, after a semicolon,
// an equivalent where one streams. LeafCounted passes two arguments and expects just the second to
// be named.
INSTANTIATE_TEST_SUITE_P(
    Table, OutOfMemoryOnTheTreePath,
    testing::Values(
        way_out_case{
            .name = "Predicate",
            .arguments = {"-n", "//item[last()]"},
            .line = "'//item[last()]' took the whole document into memory (only predicates "
                    "decided at the start tag stream (@a, @a='v', a position [N], "
                    "local-name()='x', namespace-uri()='u', and, or, not() of these), and "
                    "[not(*)] last)"},
        way_out_case{
            .name = "AxisWrittenOut",
            .arguments = {"/descendant::item"},
            .line = "'/descendant::item' took the whole document into memory (axes written out "
                    "with :: are left to XPath; only /, // and @ stream); '//item' does the same "
                    "and streams"},
        way_out_case{
            .name = "LeafCounted",
            .arguments = {"item", "//*[count(*)=0]"},
            .line = "'//*[count(*)=0]' took the whole document into memory (only predicates "
                    "decided at the start tag stream (@a, @a='v', a position [N], "
                    "local-name()='x', namespace-uri()='u', and, or, not() of these), and "
                    "[not(*)] last); '//*[not(*)]' does the same and streams"},
        way_out_case{
            .name = "BoundPrefix",
            .arguments = {"-N", "x=urn:x", "/descendant::x:item"},
            .line = "'/descendant::x:item' took the whole document into memory (axes written "
                    "out with :: are left to XPath; only /, // and @ stream); '//x:item' does "
                    "the same and streams"},
        // A spelling that still needs the tree is not offered.
        way_out_case{.name = "PlainerButNotStreaming",
                     .arguments = {"(//item)[1]"},
                     .line = "'(//item)[1]' took the whole document into memory (only predicates "
                             "decided at the start tag stream (@a, @a='v', a position [N], "
                             "local-name()='x', namespace-uri()='u', and, or, not() of these), and "
                             "[not(*)] last)"},
        way_out_case{.name = "Streaming", .arguments = {"-n", "//list/item"}, .line = ""}),
    [](const testing::TestParamInfo<way_out_case> &info) { return info.param.name; });

// More than any machine has: malloc refuses it at once.
std::size_t more_than_there_is() {
    // Vector and string throw std::length_error for a size above their max_size, before asking for
    // memory, so this is a quarter of the range: 2^62 - 1 where std::size_t has 64 bits. volatile
    // hides the value from the compiler, which could otherwise judge the allocation in advance.
    volatile std::size_t huge = static_cast<std::size_t>(-1) / 4;
    return huge;
}

// A plain function pointer holds the allocation, so the lambdas in the table cannot capture
// anything.
struct failing_allocation {
    const char *name;
    void (*allocate)();
};

void PrintTo(const failing_allocation &c, std::ostream *out) {
    *out << c.name;
}

class CheckedOperatorNew : public testing::TestWithParam<failing_allocation> {};

// The C++ code's allocations end the run as libxml2's do, rather than in
// an uncaught std::bad_alloc.
TEST_P(CheckedOperatorNew, EndsTheProcessOnAFailedAllocation) {
#ifdef FENWISK_SANITIZED
    GTEST_SKIP() << "the sanitizers' operator new returns null instead";
#endif
    // The block runs in a child process, so neither the installed allocator nor the exit reaches
    // the other tests. Exit status 0 is reached only when the allocation returns, and then fails
    // the test. The pattern's ^ and $ allow nothing else on standard error.
    EXPECT_EXIT(
        {
            install_checked_allocator();
            GetParam().allocate();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "^fenwisk: out of memory\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckedOperatorNew,
    testing::Values(failing_allocation{.name = "New",
                                       .allocate =
                                           [] {
                                               static char *volatile kept;
                                               // A compiler may drop a new whose result goes
                                               // unused; storing the pointer in a volatile variable
                                               // makes it keep the call.
                                               kept = new char[more_than_there_is()];
                                               delete[] kept;
                                           }},
                    failing_allocation{.name = "Vector",
                                       .allocate =
                                           [] {
                                               std::vector<char> bytes;
                                               bytes.reserve(more_than_there_is());
                                           }},
                    failing_allocation{.name = "String",
                                       .allocate =
                                           [] {
                                               std::string text;
                                               text.resize(more_than_there_is());
                                           }}),
    [](const testing::TestParamInfo<failing_allocation> &info) { return info.param.name; });

TEST(CheckedAllocator, EndsTheProcessOnAFailedAllocation) {
    // Goes through libxml2's own allocation calls, which install_checked_allocator has to have
    // replaced for this to end with status 1. No container limits the size here, so it can be half
    // the range instead of a quarter.
    EXPECT_EXIT(
        {
            install_checked_allocator();
            void *small = xmlMalloc(16);
            xmlFree(small);
            // More than any machine has: malloc refuses it at once.
            volatile std::size_t huge = static_cast<std::size_t>(-1) / 2;
            xmlMalloc(huge);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "fenwisk: out of memory\n");
}

} // namespace
