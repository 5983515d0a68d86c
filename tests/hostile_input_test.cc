// Hostile and unusual input, and failing standard streams: every case ends
// with its expected status in bounded time and memory, and never with a
// status 0 beside a wrong document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace {

// The reservation is computed in size_t, so the string is allocated once even for large counts:
// ten characters repeated 1000000 times reserve 10 MB. A count of 0 gives an empty string; a
// negative count must not be passed, because it would convert to a huge size.
std::string repeat(const std::string &text, int times) {
    std::string result;
    result.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Ten entities, each standing for ten of the one before. lol0 is 3 characters, lol1 is 30, and
// lol9 is 3 * 10^9, so a document of under a kilobyte would expand to about 3 GB. The spaces
// around the reference in r give the formatter something to trim.
std::string billion_laughs() {
    std::string dtd = "<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"" +
               repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n" + dtd + "]>\n<r> &lol9; </r>\n";
}

// One long entity referenced many times, without nesting: 100000 characters times 10000 references
// stand for 10^9 characters, while the document itself is only about 130 KB.
std::string quadratic_blowup() {
    return "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'a') + "\">]>\n<r> " +
           repeat("&a;", 10000) + " </r>\n";
}

// A local file that a document refers to; its content must never show.
const std::string secret_marker = "fenwisk-secret-content-7f3a";
// Creates the file on the first call and returns the same path afterwards. Cases call it from
// their input functions, so a run that selects none of them leaves no file behind.
std::string secret_file() {
    // Plain bytes, so that the file can still be removed at exit.
    static char path[64] = "";
    // An empty path means that the file does not exist yet, so the file is written and the exit
    // handler registered only once per process.
    if (!*path) {
        // The process id keeps test processes that run side by side from sharing, and then
        // removing, one another's file.
        std::snprintf(path, sizeof path, "/tmp/fenwisk-secret-%d.txt", static_cast<int>(getpid()));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child process can be given its path.
        std::ofstream(path) << secret_marker;
        // The lambda needs no capture because path is static, and std::atexit accepts only a plain
        // function without a closure.
        std::atexit([] { std::remove(path); });
    }
    return path;
}

// The benchmark's generated document: nested sections, mixed content, many
// elements with attributes; its generator is built with -DFENWISK_BENCH=ON.
#ifdef GENERATE_DOCUMENT
const char *const document_generator = GENERATE_DOCUMENT;
#else
// A null pointer keeps the code compiling without the generator; cases marked as generated test it
// and skip.
const char *const document_generator = nullptr;
#endif
// Runs the generator with the size as its one argument and takes its standard output as the
// document. The generator must exist: the test body checks document_generator before it calls an
// input function.
std::string generated_document(int megabytes) {
    return run_process(document_generator, {std::to_string(megabytes)}).out;
}

// Encodes as little-endian UTF-16 with a byte order mark, so "a" becomes FF FE 61 00. This holds
// for ASCII only: a byte of 0x80 or above would be taken for a code unit of its own.
std::string utf16(const std::string &ascii) {
    std::string result = "\xFF\xFE";
    for (char c : ascii) {
        result += c;
        result += '\0';
    }
    return result;
}

// One row of the table. Designated initializers must follow the order of these fields, so a new
// field belongs where the rows can still name theirs in sequence, and needs a default if existing
// rows leave it out.
struct hostile_case {
    const char *name;
    // A function and not a string, so that documents of many megabytes are built only when their
    // case runs, not when the table is registered, and not at all for a skipped case.
    std::function<std::string()> input;
    std::vector<std::string> arguments;
    int status;
    // Extra checks on top of those made for every row; null when the status and the common checks
    // say enough.
    std::function<void(const process_result &)> check = nullptr;
    double max_seconds = 10;
    // In MiB, while the measured peak is in KiB; the test multiplies by 1024 before comparing, so
    // the default of 256 allows 262144 KiB.
    long max_mib = 256;
    bool generated = false; // the input is the generated document
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const hostile_case &c, std::ostream *out) {
    *out << c.name;
}

class HostileInput : public testing::TestWithParam<hostile_case> {};

// The common contract of all rows: the expected status, no output beside a failure, and no trace
// of the secret file. The limits on time and memory are checked last, and only when the figures
// are the program's own.
TEST_P(HostileInput, EndsAsExpected) {
    const hostile_case &c = GetParam();
    // This must come before c.input() is called, since that would start the generator through a
    // null path.
    if (c.generated && !document_generator) {
        GTEST_SKIP() << "bench/generate_document is not built (-DFENWISK_BENCH=ON)";
    }
    process_options options;
    options.input = c.input();
    // Twice the largest max_seconds in the table, so a case that is merely slow still ends and
    // fails with its measured time, while one that hangs is cut off.
    options.timeout_seconds = 60;
    process_result r = run_fenwisk_process(c.arguments, options);
    // Fatal, because the status and output of a run that was cut off would only add misleading
    // failures.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 500);
    // A failure must be explained on standard error and must leave standard output empty, so that
    // a caller never mistakes part of a document for a result.
    if (r.status != 0) {
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // Checked for every row, not just those that name the file, and whatever the status.
    EXPECT_EQ(r.out.find(secret_marker), std::string::npos);
    // Calling an empty std::function throws std::bad_function_call, so rows without a check are
    // passed over.
    if (c.check) {
        c.check(r);
    }
    // Under a memory checker both figures say more about the checker.
#ifndef FENWISK_SANITIZED
    if (!std::getenv("FENWISK_TEST_WRAPPER")) {
        EXPECT_LT(r.seconds, c.max_seconds);
        EXPECT_LT(r.peak_kib, c.max_mib * 1024);
    }
#endif
    std::printf("%s: status %d, %.2f s, %ld MiB peak\n", c.name, r.status, r.seconds,
                r.peak_kib / 1024);
}

// The excerpt is clipped to 300 characters because some outputs run to megabytes. The expectation
// is not fatal, so the later checks of the calling test still run.
void contains(const process_result &r, const std::string &text) {
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out.substr(0, 300);
}

// Several rows pin a limit from both sides: nesting of 257 passes and 258 fails, and a text node
// of 9999000 characters passes where 20000000 fails. The rows with --relax-limits repeat refused
// documents and expect success. The NulByte row passes an explicit length of 12, without which the
// string would end at the zero byte. The last argument turns each name into part of the test's
// name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    testing::Values(
        // Entity references are kept as they are, never expanded into the output.
        hostile_case{
            .name = "BillionLaughs", .input = billion_laughs, .arguments = {"r"}, .status = 1},
        hostile_case{.name = "QuadraticBlowup",
                     .input = quadratic_blowup,
                     .arguments = {"r"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r>&a;&a;"); }},
        hostile_case{.name = "DeepNesting",
                     .input = [] { return repeat("<a>", 100000) + repeat("</a>", 100000); },
                     .arguments = {"a"},
                     .status = 1},
        hostile_case{.name = "NestingAtTheLimit",
                     .input = [] { return repeat("<a> ", 257) + repeat("</a>", 257); },
                     .arguments = {"a"},
                     .status = 0},
        hostile_case{.name = "NestingPastTheLimit",
                     .input = [] { return repeat("<a> ", 258) + repeat("</a>", 258); },
                     .arguments = {"a"},
                     .status = 1},
        hostile_case{.name = "MillionSiblings",
                     .input = [] { return "<r>" + repeat("<a> x </a>", 1000000) + "</r>"; },
                     .arguments = {"a"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r><a>x</a><a>x</a>"); },
                     .max_seconds = 30,
                     .max_mib = 1024},
        hostile_case{.name = "TextNodeOf20MB",
                     .input = [] { return "<r>  " + std::string(20000000, 'x') + "  </r>"; },
                     .arguments = {"r"},
                     .status = 1},
        // --relax-limits lifts the size and depth limits, and still expands no entity.
        hostile_case{.name = "RelaxedTextNodeOf20MB",
                     .input = [] { return "<r>  " + std::string(20000000, 'x') + "  </r>"; },
                     .arguments = {"--relax-limits", "r"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r>xxx"); }},
        hostile_case{.name = "AttributeOf12MB",
                     .input = [] { return "<r a='  " + std::string(12000000, 'x') + "  '/>"; },
                     .arguments = {"//@a"},
                     .status = 1,
                     .check =
                         [](const process_result &r) {
                             // The status alone would also accept some other failure; this libxml2
                             // message shows that the length limit is what stopped the run.
                             EXPECT_NE(r.err.find("AttValue length too long"), std::string::npos);
                         }},
        hostile_case{.name = "RelaxedAttributeOf12MB",
                     .input = [] { return "<r a='  " + std::string(12000000, 'x') + "  '/>"; },
                     .arguments = {"--relax-limits", "//@a"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r a=\"xxx"); }},
        hostile_case{.name = "RelaxedNesting1000",
                     .input = [] { return repeat("<a> ", 1000) + repeat("</a>", 1000); },
                     .arguments = {"--relax-limits", "a"},
                     .status = 0},
        hostile_case{.name = "RelaxedBillionLaughs",
                     .input = billion_laughs,
                     .arguments = {"--relax-limits", "r"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r>&lol9;</r>"); },
                     .max_seconds = 1,
                     .max_mib = 32},
        // Sorting a predicate's result by walking ancestors took 95 s here;
        // with the elements numbered it takes well under one.
        hostile_case{.name = "PredicateOverManyElements",
                     .input = [] { return generated_document(10); },
                     .arguments = {"-n", "//*[@*]"},
                     .status = 0,
                     .check = nullptr,
                     .max_seconds = 10,
                     .max_mib = 512,
                     .generated = true},
        hostile_case{.name = "TextNodeJustUnder10MB",
                     .input = [] { return "<r>  " + std::string(9999000, 'x') + "  </r>"; },
                     .arguments = {"r"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r>xxx"); }},
        hostile_case{.name = "ExternalEntity",
                     .input =
                         [] {
                             // The reference must come out as &e;, neither replaced by the file's
                             // content nor dropped. Had the file been read into the text, the
                             // search for the marker in the test body would fail.
                             return "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret_file() +
                                    "\">]>\n<r> &e; </r>\n";
                         },
                     .arguments = {"r"},
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r>&e;</r>"); }},
        hostile_case{
            .name = "ExternalDtd",
            .input = [] { return "<!DOCTYPE r SYSTEM \"" + secret_file() + "\">\n<r> x </r>\n"; },
            .arguments = {"r"},
            .status = 0,
            .check = [](const process_result &r) { contains(r, "<r>x</r>"); }},
        hostile_case{.name = "ExternalParameterEntity",
                     .input =
                         [] {
                             // %p; is referenced inside the internal subset, so a parser that
                             // loads parameter entities would read the file while still in the
                             // DTD. The marker is not a markup declaration, so loading it would
                             // also endanger the expected status 0.
                             return "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret_file() +
                                    "\"> %p;]>\n<r> x </r>\n";
                         },
                     .arguments = {"r"},
                     .status = 0},
        hostile_case{.name = "NetworkDtd",
                     .input =
                         [] {
                             // The DTD is named by a network address on the local machine. The
                             // document must succeed without it, and within 5 seconds instead of
                             // the usual 10, which leaves little room for waiting on a connection.
                             return std::string(
                                 "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<r> x </r>\n");
                         },
                     .arguments = {"r"},
                     .status = 0,
                     .check = nullptr,
                     .max_seconds = 5},
        hostile_case{
            .name = "XInclude",
            .input =
                [] {
                    // With parse="text" a processed inclusion would put the file's text straight
                    // into r. The check looks for the include element directly after the root's
                    // start tag, which also shows that the space between them was trimmed.
                    return "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"> <xi:include href=\"" +
                           secret_file() + "\" parse=\"text\"/> </r>";
                },
            .arguments = {"r"},
            .status = 0,
            .check = [](const process_result &r) { contains(r, "\"><xi:include href="); }},
        hostile_case{.name = "MalformedUtf8",
                     .input = [] { return std::string("<r> \xC3\x28 \xFF </r>"); },
                     .arguments = {"r"},
                     .status = 1},
        hostile_case{
            .name = "Utf16WithByteOrderMark",
            .input =
                [] { return utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>  x  </r>\n"); },
            .arguments = {"r"},
            .status = 0,
            .check =
                [](const process_result &r) {
                    // The whole output is compared because a plain search for "<r>x</r>" could not
                    // match: every character is followed by a zero byte. It also proves that the
                    // byte order mark and the encoding are kept.
                    EXPECT_EQ(r.out,
                              utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>x</r>\n"));
                }},
        hostile_case{.name = "Utf8ByteOrderMark",
                     .input = [] { return std::string("\xEF\xBB\xBF<r>  x  </r>"); },
                     .arguments = {"r"},
                     .status = 0,
                     .check =
                         [](const process_result &r) {
                             // The byte order mark does not return in the output, and a
                             // declaration is written although the input had none.
                             EXPECT_EQ(r.out, "<?xml version=\"1.0\"?>\n<r>x</r>\n");
                         }},
        hostile_case{.name = "NulByte",
                     .input = [] { return std::string("<r> x\0y </r>", 12); },
                     .arguments = {"r"},
                     .status = 1},
        hostile_case{.name = "TenThousandArguments",
                     .input = [] { return "<r>" + repeat("<a> x </a>", 1000) + "</r>"; },
                     .arguments =
                         [] {
                             // This lambda is called on the spot, because arguments holds a
                             // finished vector and not a function as input does.
                             std::vector<std::string> arguments;
                             for (int i = 0; i < 10000; ++i) {
                                 // Odd numbers give the name a, even ones a position: 2 gives
                                 // //a[2] and 1998 gives //a[998]. Multiples of 1000 give //a[0],
                                 // which matches nothing since XPath positions start at 1, so
                                 // expressions without a match are among the arguments too.
                                 arguments.push_back(
                                     i % 2 ? "a" : "//a[" + std::to_string(i % 1000) + "]");
                             }
                             return arguments;
                         }(),
                     .status = 0,
                     .check = [](const process_result &r) { contains(r, "<r><a>x</a>"); },
                     .max_seconds = 30}),
    [](const testing::TestParamInfo<hostile_case> &info) { return info.param.name; });

// An XPath string value expands every entity reference it meets, which
// libxml2 does not bound under --relax-limits: a document whose references
// stand for more than five times its size and a megabyte is refused before
// any expression is evaluated, whichever function takes the string value.
struct string_value_case {
    const char *name;
    std::string expression;
};

void PrintTo(const string_value_case &c, std::ostream *out) {
    *out << c.name;
}

class StringValueOfExpandingEntities : public testing::TestWithParam<string_value_case> {};

// The same expression runs against three combinations. The nested entities need --relax-limits to
// get past the parser's own limit, while the single long entity gets through without it. The table
// above expects the nested document to succeed with the plain name r, so it is the expression that
// brings the refusal here.
TEST_P(StringValueOfExpandingEntities, IsRefusedBeforeEvaluating) {
    const string_value_case &c = GetParam();
    for (const auto &[input, options] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {billion_laughs(), {"--relax-limits"}},
             {billion_laughs(), {"--relax-limits", "--preserve-formatting"}},
             {quadratic_blowup(), {}}}) {
        process_options run;
        run.input = input;
        run.timeout_seconds = 20;
        // A copy, because the bound options are const and the expression has to be added after
        // them.
        std::vector<std::string> arguments = options;
        arguments.push_back(c.expression);
        process_result r = run_fenwisk_process(arguments, run);
        // All three combinations share one test, so each message carries the arguments to tell
        // which of them failed.
        std::string shown = testing::PrintToString(arguments);
        ASSERT_FALSE(r.timed_out) << shown;
        EXPECT_EQ(r.status, 1) << shown << ": " << r.err.substr(0, 300);
        EXPECT_EQ(r.out, "") << shown;
        // Only the fixed start of the message is compared, which leaves the figure that follows
        // free to differ between documents.
        EXPECT_NE(r.err.find("fenwisk: the entity references of the document expand to more than "),
                  std::string::npos)
            << shown << ": " << r.err.substr(0, 300);
#ifndef FENWISK_SANITIZED
        if (!std::getenv("FENWISK_TEST_WRAPPER")) {
            // Tight limits show that the refusal comes before any expansion: 64 MiB could not hold
            // the 10^9 characters or more that these documents stand for.
            EXPECT_LT(r.seconds, 2) << shown;
            EXPECT_LT(r.peak_kib, 64 * 1024) << shown;
        }
#endif
    }
}

// Each expression takes a string value by another route: given explicitly, implied by an empty
// argument list, or through a comparison or conversion to a number. Whether the predicate would
// hold does not matter, since evaluation must never be reached.
INSTANTIATE_TEST_SUITE_P(
    Functions, StringValueOfExpandingEntities,
    testing::Values(
        string_value_case{.name = "Contains", .expression = "//*[contains(., 'x')]"},
        string_value_case{.name = "String", .expression = "//*[string() = 'x']"},
        string_value_case{.name = "Comparison", .expression = "//*[. = 'x']"},
        string_value_case{.name = "StartsWith", .expression = "//*[starts-with(., 'x')]"},
        string_value_case{.name = "Substring", .expression = "//*[substring(., 2) = 'x']"},
        string_value_case{.name = "SubstringBefore", .expression = "//*[substring-before(., 'x')]"},
        string_value_case{.name = "SubstringAfter", .expression = "//*[substring-after(., 'x')]"},
        string_value_case{.name = "StringLength", .expression = "//*[string-length() = 1]"},
        string_value_case{.name = "NormalizeSpace", .expression = "//*[normalize-space() = 'x']"},
        string_value_case{.name = "Translate", .expression = "//*[translate(., 'l', 'L') = 'x']"},
        string_value_case{.name = "Concat", .expression = "//*[concat(., 'x') = 'x']"},
        string_value_case{.name = "Number", .expression = "//*[number(.) = 1]"},
        string_value_case{.name = "Sum", .expression = "//*[sum(.) = 1]"},
        string_value_case{.name = "Id", .expression = "//*[id(.)]"},
        string_value_case{.name = "Lang", .expression = "//*[lang(string(.))]"}),
    [](const testing::TestParamInfo<string_value_case> &info) { return info.param.name; });

// Entities that expand within the bound are evaluated as before.
TEST(StringValueOfExpandingEntities, WithinTheBoundIsEvaluated) {
    // Each reference stands for 3 characters, far within the bound. Only r and p contain an x, and
    // only through &e;, so q is not selected and its " y " must keep its spaces while the
    // references stay unexpanded.
    process_options run;
    run.input = "<!DOCTYPE r [<!ENTITY e ' x '>]>\n<r><p>&e;&e;</p><q> y </q></r>\n";
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"//*[contains(., 'x')]"},
          std::vector<std::string>{"--relax-limits", "//*[contains(., 'x')]"}}) {
        process_result r = run_fenwisk_process(arguments, run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("<r><p>&e;&e;</p><q> y </q></r>"), std::string::npos) << r.out;
    }
}

// A plain test beside the parameterized ones of the same name; theirs carry the prefix Table/, so
// the two do not clash. The cuts fall inside the declaration, the DTD, a tag, a comment, a CDATA
// section and a processing instruction in turn.
TEST(HostileInput, TruncatedDocumentsWriteNothing) {
    const std::string whole = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e 'x'>]>\n"
                              "<r a='1'><!-- c --><b> &e; <![CDATA[ z ]]></b><?p q?></r>\n";
    // Every prefix that stops before the root element's end tag is incomplete.
    for (std::size_t length = 0; length < whole.rfind("</r>") + 3; ++length) {
        process_options options;
        options.input = whole.substr(0, length);
        process_result r = run_fenwisk_process({"b"}, options);
        EXPECT_EQ(r.status, 1) << length;
        EXPECT_EQ(r.out, "") << length;
        EXPECT_NE(r.err, "") << length;
    }
}

TEST(StandardInput, ClosedOrADirectoryIsAnError) {
    // Exactly one of the two flags is set in each pass: first there is no standard input at all,
    // then one that opens but cannot be read as a file.
    for (bool closed : {true, false}) {
        process_options options;
        options.input_closed = closed;
        options.input_is_directory = !closed;
        process_result r = run_fenwisk_process({"p"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

// A stack limit far below the default (xmllint runs at 64 KiB): every kind
// of run writes what it writes with the default stack.
struct stack_case {
    const char *name;
    std::vector<std::string> arguments;
    // Compress the input first; no argument tells the program, which has to recognize the format
    // itself.
    bool gzip = false;
};

void PrintTo(const stack_case &c, std::ostream *out) {
    *out << c.name;
}

class SmallStack : public testing::TestWithParam<stack_case> {};

TEST_P(SmallStack, RunsAsWithTheDefaultStack) {
#ifdef FENWISK_SANITIZED
    // The skip returns from the test, so nothing below it runs in a sanitized build.
    GTEST_SKIP() << "the sanitizers need a larger stack of their own";
#endif
    const stack_case &c = GetParam();
    process_options options;
    options.input = "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY e ' E '>]>\n<r a=' 1 '> x "
                    "<p> &e; y </p> </r>\n";
    if (c.gzip) {
        // The plain document is gzip's standard input, and its output then replaces it in the same
        // options, so both runs below read identical bytes.
        options.input = run_process("/bin/gzip", {"-nc"}, options).out;
    }
    process_result expected = run_fenwisk_process(c.arguments, options);
    // Without this, two runs that failed alike with empty output would compare as equal.
    ASSERT_EQ(expected.status, 0) << expected.err;
    // bash takes the first argument after the script as $0 and the rest as "$@". The limit is in
    // KiB, and exec replaces the shell, so the program starts under it and its status is the one
    // reported. The quotes keep brackets and asterisks in expressions from being expanded as file
    // names.
    std::vector<std::string> arguments = {"-c", "ulimit -s 64 && exec \"$0\" \"$@\"",
                                          FENWISK_BINARY};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    process_result r = run_process("/bin/bash", arguments, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallStack,
    testing::Values(stack_case{.name = "NoArgument", .arguments = {}},
                    stack_case{.name = "StreamedName", .arguments = {"-n", "r", "p"}},
                    stack_case{.name = "XPath", .arguments = {"//r[1]", "//@*"}},
                    stack_case{.name = "GzipXPath", .arguments = {"//r[1]"}, .gzip = true},
                    stack_case{.name = "GzipStreamed", .arguments = {"p"}, .gzip = true},
                    stack_case{.name = "PreservingXPath",
                               .arguments = {"--preserve-formatting", "//r[1]", "//@*"}},
                    stack_case{.name = "PreservingStreamed",
                               .arguments = {"--preserve-formatting", "-n", "r", "@a"}}),
    [](const testing::TestParamInfo<stack_case> &info) { return info.param.name; });

// The document is about 10.5 MB, 500000 lines of 21 bytes, far more than a pipe holds, so the
// program is still writing when head leaves after 10 bytes. PIPESTATUS[0] is read because the
// status of a pipeline is otherwise that of its last command.
TEST(StandardOutput, ReaderThatStopsEarlyEndsTheRun) {
    std::string path = "/tmp/fenwisk-big-" + std::to_string(getpid()) + ".xml";
    std::ofstream(path) << "<r>" << repeat("<p>  some text  </p>\n", 500000) << "</r>\n";
    process_options options;
    options.timeout_seconds = 60;
    // Prints fenwisk's own status after what head let through.
    process_result r = run_process(
        "/bin/bash",
        {"-c", "trap - PIPE; \"$0\" p < \"$1\" | head -c 10; echo \" ${PIPESTATUS[0]}\"",
         FENWISK_BINARY, path},
        options);
    // Removed before the first assertion, so that a failing test does not leave the file behind.
    std::remove(path.c_str());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out.substr(0, 10), "<?xml vers");
    // The output looks like "<?xml vers 141" and a newline. Everything after the last space is the
    // status, with the newline from echo still attached.
    std::string status = r.out.substr(r.out.rfind(' ') + 1);
    // Killed by SIGPIPE (128 + 13), or the write error reported.
    EXPECT_TRUE(status == "141\n" || status == "1\n") << status;
    EXPECT_LT(r.seconds, 20);
}

} // namespace
