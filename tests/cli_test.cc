// The built binary as a process: standard output bytes, standard error and
// the exit status.
#include "process.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Compared byte for byte in three places: alone on standard output for -h, as the start of what
// --help prints, and near the end of standard error after an option error. A change of wording in
// the program has to be made here too.
const std::string usage_text = "Usage: fenwisk [-N <ns=URL>] [-nh?] <elem>... < <src> > <dst>\n"
                               "\n"
                               "Options:\n"
                               "  -h -?        Show usage message.\n"
                               "  -N <ns=URL>  Register a namespace.\n"
                               "  -n           Normalize space as well as trim.\n"
                               "  --version    Show version information.\n"
                               "  <elem>...    Elements to trim space on.\n"
                               "  <src>        Source XML file.\n"
                               "  <dst>        The output file.\n";

// Expected as the last line of standard error after an option error. When the usage was asked for
// with -h or -?, the tests compare standard output with usage_text alone, so this line must not
// follow it there.
const std::string try_help = "Try 'fenwisk --help' for more information.\n";

// The inputs built from sample carry no XML declaration, but the serialized output starts with
// this one, so the expected texts put it in front.
const std::string declaration = "<?xml version=\"1.0\"?>\n";
// Built so that one run tells the modes apart: the double space inside p survives trimming ("a
// b") but not normalizing ("a b"), and the spaces in q show whether an element that was not named
// was touched.
const std::string sample = "<doc>\n  <p>  a  b  </p>\n  <q> c </q>\n</doc>\n";

// Runs the tested binary with the given text on standard input. The options are taken by value, so
// the caller's copy stays as it was.
process_result fenwisk(const std::vector<std::string> &arguments, const std::string &input = sample,
                       process_options options = {}) {
    // Overwrites whatever input the caller put in options. Pass the text as the second argument;
    // the other settings, such as output and environment, go through unchanged.
    options.input = input;
    return run_fenwisk_process(arguments, options);
}

// Wraps a root element as the serializer writes it: declaration, root, one newline. Give the root
// without a trailing newline. sample already ends in one, which is why the untouched case adds the
// declaration by hand.
std::string document(const std::string &root) {
    return declaration + root + "\n";
}

// Asks the installed xmllint for the library version instead of fixing a number here, so the
// expected text follows the machine the tests run on.
std::string version_text() {
    // The version line is read from standard error, not from standard output.
    process_result xmllint = run_process("/usr/bin/xmllint", {"--version"});
    // "xmllint: using libxml version 20914" on its first line.
    std::string first = xmllint.err.substr(0, xmllint.err.find('\n'));
    // Takes the last word of the line: for the example above, the text behind the last space is
    // "20914". FENWISK_VERSION must be a string literal macro, since it is joined to its
    // neighbours by literal concatenation.
    return "fenwisk (korrabel) " FENWISK_VERSION "\nUsing libxml " +
           first.substr(first.rfind(' ') + 1) + "\n";
}

// Every option --help tells after the ten lines, sorted, each name as often
// as it is told: the ten lines' own (-h, -N, -n, --version) are not told again.
const std::vector<std::string> help_options_wanted = {"--check",
                                                      "--diff",
                                                      "--editorconfig",
                                                      "--element",
                                                      "--exclude",
                                                      "--files-from",
                                                      "--follow-links",
                                                      "--help",
                                                      "--hidden",
                                                      "--in-place",
                                                      "--include",
                                                      "--jobs",
                                                      "--list",
                                                      "--null",
                                                      "--preserve-formatting",
                                                      "--quiet",
                                                      "--relax-limits",
                                                      "--respect-xml-space",
                                                      "--stdin-filename",
                                                      "--stream",
                                                      "-0",
                                                      "-e",
                                                      "-j",
                                                      "-l",
                                                      "-q"};

// Collects the option names from the help text by reading its lines. Duplicates are kept on
// purpose: an option described twice makes the result longer than help_options_wanted, and the
// comparison fails.
std::vector<std::string> help_options(const std::string &text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // On a last line without a newline end is npos, and the huge count that results is cut by
        // substr to what is left of the text.
        std::string line = text.substr(start, end - start);
        // Moves to the next line before the line is judged, because the continue below would
        // otherwise look at the same line again without end.
        start = end == std::string::npos ? text.size() : end + 1;
        // An option line: two spaces, then the option and its spellings.
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        // Skips the two leading spaces, so at stands on the first hyphen.
        std::size_t at = 2;
        // One turn for each spelling. A line such as "  -j, --jobs=N  text" gives "-j" in the
        // first turn and "--jobs" in the second.
        while (at < line.size() && line[at] == '-') {
            // A name ends at a comma, an equals sign or a space, so a value written as "=N" does
            // not become part of the name.
            std::size_t name_end = line.find_first_of(",= ", at);
            names.push_back(line.substr(at, name_end - at));
            // Another spelling is looked for only behind a comma and a space. An equals sign or a
            // plain space means that a value or the description follows, and hyphens in there must
            // not be read as options.
            if (name_end == std::string::npos || line.compare(name_end, 2, ", ") != 0) {
                break;
            }
            // Steps over the comma and the space. If no hyphen comes next, the loop condition ends
            // the line.
            at = name_end + 2;
        }
    }
    // Sorting makes the comparison independent of the order in which the help lists its blocks. A
    // hyphen sorts before digits and letters, so the long options come before the short ones, as
    // in help_options_wanted.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Usage, IsTheTenLines) {
    process_result r = fenwisk({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage_text);
    EXPECT_EQ(r.err, "");
}

// Passes only where xmllint reports the same libxml2 version as the tested binary, because the
// expected text is taken from xmllint.
TEST(Version, NamesTheRunTimeLibrary) {
    process_result r = fenwisk({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version_text());
    EXPECT_EQ(r.err, "");
}

// What standard output must hold, checked by the switch in the Options test. usage is the
// exception: with status 2 the text is expected on standard error instead. trimmed and normalized
// mean sample with p selected.
enum class shows { usage, help, version, trimmed, normalized, untouched, nothing };

// One command line with its expected end. The designated initializers in the table rely on the
// order of these fields, so keep both in step.
struct option_case {
    std::vector<std::string> arguments;
    int status;
    shows output;
    // Says only whether standard error has any text. The exact wording of option errors is checked
    // by the OptionErrors tests.
    bool diagnostic;
    // Extra entries for the environment of this run. The default lets a row leave the field out.
    std::vector<std::string> environment = {};
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of the type. The brackets show where an argument ends, which matters for empty
// ones and those with spaces.
void PrintTo(const option_case &c, std::ostream *out) {
    for (const std::string &argument : c.arguments) {
        *out << "[" << argument << "]";
    }
}

class Options : public testing::TestWithParam<option_case> {};

// Runs sample through the binary with the arguments of the row, then checks the status, whether
// there is a diagnostic, and standard output, in that order.
TEST_P(Options, EndAsTheTableSays) {
    const option_case &c = GetParam();
    process_options options;
    // The tests' own environment must not decide the ordering.
    options.environment = {"POSIXLY_CORRECT"};
    // The entries of the row go behind the bare name, so a row's POSIXLY_CORRECT=1 is the last
    // entry for that variable in the list.
    options.environment.insert(options.environment.end(), c.environment.begin(),
                               c.environment.end());
    process_result r = fenwisk(c.arguments, sample, options);
    EXPECT_EQ(r.status, c.status);
    // Both sides are booleans, so this fails as well when a run that should be silent prints
    // something.
    EXPECT_EQ(!r.err.empty(), c.diagnostic) << r.err;
    switch (c.output) {
    case shows::usage:
        // After an option error the usage goes to standard error, behind
        // getopt's diagnostic and before where the help is, and nothing to
        // standard output.
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
            // Must be an ASSERT: with a shorter text the subtraction below would wrap around as an
            // unsigned number, and substr would throw instead of reporting a failure.
            ASSERT_GE(r.err.size(), usage_text.size() + try_help.size());
            // Compares the tail only. getopt's line in front starts with the program name and is
            // left to OptionErrors.
            EXPECT_EQ(r.err.substr(r.err.size() - usage_text.size() - try_help.size()),
                      usage_text + try_help);
        } else {
            // Asked for with -h or -?, the usage is the normal result and goes to standard output.
            EXPECT_EQ(r.out, usage_text);
        }
        break;
    case shows::nothing:
        EXPECT_EQ(r.out, "");
        break;
    case shows::help:
        // The ten lines first, then a block for each form.
        EXPECT_EQ(r.out.substr(0, usage_text.size()), usage_text);
        // Only the text behind the ten lines is searched. The options listed in usage_text start
        // with two spaces and a hyphen too, and would otherwise be collected.
        EXPECT_EQ(help_options(r.out.substr(usage_text.size())), help_options_wanted) << r.out;
        // The newline in the pattern ties the heading to the start of a line, so the same word
        // within a sentence does not count.
        EXPECT_NE(r.out.find("\nFilter "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nFiles "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("man fenwisk"), std::string::npos);
        break;
    case shows::version:
        EXPECT_EQ(r.out, version_text());
        break;
    case shows::trimmed:
        // Only the ends of p change. The two spaces between a and b stay, and so does the white
        // space around and in q.
        EXPECT_EQ(r.out, document("<doc>\n  <p>a  b</p>\n  <q> c </q>\n</doc>"));
        break;
    case shows::normalized:
        // As in the trimmed case, but the run of two spaces inside p has become one.
        EXPECT_EQ(r.out, document("<doc>\n  <p>a b</p>\n  <q> c </q>\n</doc>"));
        break;
    case shows::untouched:
        // With nothing selected, the declaration in front is the one difference from the input.
        EXPECT_EQ(r.out, declaration + sample);
        break;
    }
}

// The order of arguments decides: "-? --foo" ends with the usage and status 0 before --foo is
// seen, while "--foo -?" is an error with status 2. Prefixes of long options are accepted, and --h
// must show the help although --hidden begins the same way. Options may follow elements unless
// POSIXLY_CORRECT is set or "--" came first; then -n or -h is taken as an element expression,
// which fails with status 1 while p is still trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        option_case{.arguments = {"-h"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{.arguments = {"-?"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{.arguments = {"-nh"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{.arguments = {"-n?"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{.arguments = {"-?n"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{.arguments = {"p", "-h", "--foo"},
                    .status = 0,
                    .output = shows::usage,
                    .diagnostic = false},
        option_case{
            .arguments = {"-?", "--foo"}, .status = 0, .output = shows::usage, .diagnostic = false},
        option_case{
            .arguments = {"--foo", "-?"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--foo", "-h"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{.arguments = {"-x"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{.arguments = {"-nx"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"p", "-N"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--version=x"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--vers=x"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--version"}, .status = 0, .output = shows::version, .diagnostic = false},
        option_case{
            .arguments = {"--v"}, .status = 0, .output = shows::version, .diagnostic = false},
        option_case{
            .arguments = {"--vers"}, .status = 0, .output = shows::version, .diagnostic = false},
        option_case{.arguments = {"--version", "-h"},
                    .status = 0,
                    .output = shows::version,
                    .diagnostic = false},
        option_case{.arguments = {"-h", "--version"},
                    .status = 0,
                    .output = shows::usage,
                    .diagnostic = false},
        option_case{
            .arguments = {"--versions"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--help"}, .status = 0, .output = shows::help, .diagnostic = false},
        option_case{.arguments = {"--he"}, .status = 0, .output = shows::help, .diagnostic = false},
        option_case{.arguments = {"--h"}, .status = 0, .output = shows::help, .diagnostic = false},
        option_case{.arguments = {"--help", "--version"},
                    .status = 0,
                    .output = shows::help,
                    .diagnostic = false},
        option_case{
            .arguments = {"--help=x"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--helpful"}, .status = 2, .output = shows::usage, .diagnostic = true},
        option_case{
            .arguments = {"--"}, .status = 0, .output = shows::untouched, .diagnostic = false},
        option_case{.arguments = {"-"},
                    .status = 1,
                    .output = shows::untouched,
                    .diagnostic = true}, // a lone hyphen is an element argument
        option_case{.arguments = {}, .status = 0, .output = shows::untouched, .diagnostic = false},
        option_case{.arguments = {"p"}, .status = 0, .output = shows::trimmed, .diagnostic = false},
        option_case{.arguments = {"-n", "p"},
                    .status = 0,
                    .output = shows::normalized,
                    .diagnostic = false},
        option_case{.arguments = {"-n", "-n", "p"},
                    .status = 0,
                    .output = shows::normalized,
                    .diagnostic = false},
        option_case{.arguments = {"p", "-n"},
                    .status = 0,
                    .output = shows::normalized,
                    .diagnostic = false},
        option_case{.arguments = {"p", "-n"},
                    .status = 1,
                    .output = shows::trimmed,
                    .diagnostic = true,
                    .environment = {"POSIXLY_CORRECT=1"}},
        option_case{.arguments = {"-n", "p"},
                    .status = 0,
                    .output = shows::normalized,
                    .diagnostic = false,
                    .environment = {"POSIXLY_CORRECT=1"}},
        option_case{.arguments = {"p", "-h"},
                    .status = 1,
                    .output = shows::trimmed,
                    .diagnostic = true,
                    .environment = {"POSIXLY_CORRECT=1"}},
        option_case{.arguments = {"--", "-n", "p"},
                    .status = 1,
                    .output = shows::trimmed,
                    .diagnostic = true},
        option_case{
            .arguments = {"--", "p"}, .status = 0, .output = shows::trimmed, .diagnostic = false},
        // "-n" as the value of -N is no prefix: the value was forgotten.
        option_case{.arguments = {"-N", "-n", "p"},
                    .status = 2,
                    .output = shows::nothing,
                    .diagnostic = true},
        option_case{.arguments = {"-N-n", "p"},
                    .status = 2,
                    .output = shows::nothing,
                    .diagnostic = true}));

// One option error and the text it must cause. There is no status field, since the test expects 2
// for each row.
struct option_error_case {
    std::vector<std::string> arguments;
    std::string diagnostic; // getopt_long's, after the program name
    std::string suggestion; // "" for none
};

void PrintTo(const option_error_case &c, std::ostream *out) {
    for (const std::string &argument : c.arguments) {
        *out << "[" << argument << "]";
    }
}

class OptionErrors : public testing::TestWithParam<option_error_case> {};

// The whole of standard error: getopt_long's line, the nearest long option
// when one is near, the usage and the line that points to --help.
TEST_P(OptionErrors, SuggestTheNearestLongOption) {
    const option_error_case &c = GetParam();
    // Uses the default sample, though an option error must leave standard output empty whatever
    // the input is.
    process_result r = fenwisk(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Cuts standard error after its first line: that line is getopt_long's, the rest is the
    // program's own.
    std::size_t end = r.err.find('\n');
    // Without this stop a missing newline would make end + 1 wrap around to 0, and the comparisons
    // below would work on the wrong pieces.
    ASSERT_NE(end, std::string::npos) << r.err;
    std::string first = r.err.substr(0, end + 1);
    // Drops the program name, which getopt_long takes from argv[0] and which therefore changes
    // with the path of the binary. "/some/dir/fenwisk: invalid option -- 'x'" leaves "invalid
    // option -- 'x'".
    EXPECT_EQ(first.substr(first.find(": ") + 2), c.diagnostic + "\n") << first;
    // This line carries the fixed name "fenwisk", unlike getopt_long's line. Without a suggestion
    // the line is missing altogether, not empty.
    std::string suggestion =
        c.suggestion.empty() ? "" : "fenwisk: did you mean " + c.suggestion + "?\n";
    // Compares the whole remainder, so an additional line anywhere in standard error fails the
    // test.
    EXPECT_EQ(r.err.substr(end + 1), suggestion + usage_text + try_help);
}

// The wording is that of the GNU getopt_long; another C library phrases these errors differently.
// A value does not hinder the suggestion: "--preserve-formating=x" still finds its option.
// --helpful adds three letters to --help and gets it suggested, while --hxyz, with three letters
// replaced, gets nothing, so a known name with a tail is not judged like a misspelled one.
// "--he=x" is reported under the full name --help.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(
        option_error_case{.arguments = {"--preserve-formating"},
                          .diagnostic = "unrecognized option '--preserve-formating'",
                          .suggestion = "--preserve-formatting"},
        option_error_case{.arguments = {"p", "--preserve-formating=x"},
                          .diagnostic = "unrecognized option '--preserve-formating=x'",
                          .suggestion = "--preserve-formatting"},
        option_error_case{.arguments = {"--preserve-formatting-all"},
                          .diagnostic = "unrecognized option '--preserve-formatting-all'",
                          .suggestion = "--preserve-formatting"},
        option_error_case{.arguments = {"--relax_limits"},
                          .diagnostic = "unrecognized option '--relax_limits'",
                          .suggestion = "--relax-limits"},
        option_error_case{.arguments = {"--verison"},
                          .diagnostic = "unrecognized option '--verison'",
                          .suggestion = "--version"},
        option_error_case{.arguments = {"--versions"},
                          .diagnostic = "unrecognized option '--versions'",
                          .suggestion = "--version"},
        option_error_case{.arguments = {"--hlep"},
                          .diagnostic = "unrecognized option '--hlep'",
                          .suggestion = "--help"},
        option_error_case{.arguments = {"--helpful"},
                          .diagnostic = "unrecognized option '--helpful'",
                          .suggestion = "--help"},
        option_error_case{.arguments = {"--Help"},
                          .diagnostic = "unrecognized option '--Help'",
                          .suggestion = "--help"},
        // Three edits away, or nothing like any: no suggestion.
        option_error_case{.arguments = {"--hxyz"},
                          .diagnostic = "unrecognized option '--hxyz'",
                          .suggestion = ""},
        option_error_case{
            .arguments = {"--foo"}, .diagnostic = "unrecognized option '--foo'", .suggestion = ""},
        // Options that exist, misused, and short options: getopt_long has said it.
        option_error_case{.arguments = {"--version=x"},
                          .diagnostic = "option '--version' doesn't allow an argument",
                          .suggestion = ""},
        option_error_case{.arguments = {"--he=x"},
                          .diagnostic = "option '--help' doesn't allow an argument",
                          .suggestion = ""},
        option_error_case{
            .arguments = {"-x"}, .diagnostic = "invalid option -- 'x'", .suggestion = ""},
        option_error_case{.arguments = {"p", "-N"},
                          .diagnostic = "option requires an argument -- 'N'",
                          .suggestion = ""}));

// One set of element arguments, applied to the fixed document in the test below.
struct expression_case {
    // Also becomes the last part of the test's name, through the lambda at the end of the table.
    // It must be unique there and made of letters and digits.
    const char *name;
    std::vector<std::string> arguments;
    // The root as it is serialized, without declaration or final newline, which document() adds.
    std::string expected_root;
    int status;
};

void PrintTo(const expression_case &c, std::ostream *out) {
    *out << c.name;
}

class ElementExpressions : public testing::TestWithParam<expression_case> {};

TEST_P(ElementExpressions, SelectWhatTheyName) {
    const expression_case &c = GetParam();
    // The second p is in a namespace, so a plain p must pass it by while local-name() finds both.
    // The slash in the first p's text lets a predicate contain one. The attribute is in single
    // quotes here and comes out in double quotes, so the expected roots differ from this text even
    // where nothing is selected.
    const std::string input =
        "<doc><p> a/b </p><a> x </a><b> y </b><n:p xmlns:n='urn:n'> z </n:p></doc>";
    process_result r = fenwisk(c.arguments, input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, document(c.expected_root));
    // Every failure says why; every success is silent.
    EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
}

// A bare name is found at any depth. An argument with a slash, even one inside a predicate, is
// taken as it stands, and a relative one then selects nothing without being an error. In "a|b"
// only a gains from the search at any depth; b stays relative and is left alone. A number as the
// result is no error either. An argument that fails to evaluate sets status 1, yet the other
// arguments are still applied and the document is written.
INSTANTIATE_TEST_SUITE_P(
    Table, ElementExpressions,
    testing::Values(
        expression_case{
            .name = "PlainName",
            .arguments = {"p"},
            .expected_root =
                "<doc><p>a/b</p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "AbsolutePath",
            .arguments = {"/doc/a"},
            .expected_root =
                "<doc><p> a/b </p><a>x</a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "RelativePathSelectsNothing",
            .arguments = {"doc/a"},
            .expected_root =
                "<doc><p> a/b </p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "SlashInPredicateKeepsItRelative",
            .arguments = {"p[.=' a/b ']"},
            .expected_root =
                "<doc><p> a/b </p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "PredicateWithPath",
            .arguments = {"//p[.=' a/b ']"},
            .expected_root =
                "<doc><p>a/b</p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "UnionSecondHalfRelative",
            .arguments = {"a|b"},
            .expected_root =
                "<doc><p> a/b </p><a>x</a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "NumberSelectsNothing",
            .arguments = {"count(//p)"},
            .expected_root =
                "<doc><p> a/b </p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 0},
        expression_case{
            .name = "LocalNameFunction",
            .arguments = {"//*[local-name()='p']"},
            .expected_root =
                "<doc><p>a/b</p><a> x </a><b> y </b><n:p xmlns:n=\"urn:n\">z</n:p></doc>",
            .status = 0},
        expression_case{
            .name = "EmptyArgumentFailsOthersRun",
            .arguments = {"", "a"},
            .expected_root =
                "<doc><p> a/b </p><a>x</a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 1},
        expression_case{
            .name = "SyntaxErrorFailsOthersRun",
            .arguments = {"p[", "b"},
            .expected_root =
                "<doc><p> a/b </p><a> x </a><b>y</b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 1},
        expression_case{
            .name = "UnboundPrefixFails",
            .arguments = {"n:p", "a"},
            .expected_root =
                "<doc><p> a/b </p><a>x</a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 1},
        expression_case{
            .name = "UnknownFunctionFails",
            .arguments = {"//*[nosuch()]", "a"},
            .expected_root =
                "<doc><p> a/b </p><a>x</a><b> y </b><n:p xmlns:n=\"urn:n\"> z </n:p></doc>",
            .status = 1}),
    [](const testing::TestParamInfo<expression_case> &info) { return info.param.name; });

// Arguments are applied one after the other to the same document, not all matched against the
// input first.
TEST(Arguments, LaterOnesSeeTheTrimmedDocument) {
    // The second predicate matches only because the first argument trimmed the text.
    process_result r = fenwisk({"-n", "p", "//p[.='a b']/..", "//p[.='  a  b  ']/../q"}, sample);
    EXPECT_EQ(r.status, 0);
    // The first argument turns p into "a b". The second then matches and selects doc through "..":
    // its outer white space goes, and the line break between p and q becomes one space. The last
    // looks for the old text "  a  b  ", finds nothing, and so q keeps its spaces.
    EXPECT_EQ(r.out, document("<doc><p>a b</p> <q> c </q></doc>"));
}

// Both arguments select the same p. Trimming it again must neither change it further nor count as
// an error.
TEST(Arguments, SameElementTwice) {
    process_result r = fenwisk({"p", "/doc/p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, document("<doc>\n  <p>a  b</p>\n  <q> c </q>\n</doc>"));
}

TEST(Input, EmptyOrMalformedWritesNothing) {
    // In turn: no input at all, an element left open, tags that do not match, text without markup,
    // and two root elements.
    for (const std::string &input : {std::string(), std::string("<doc>"), std::string("<a></b>"),
                                     std::string("not xml"), std::string("<a/><b/>")}) {
        // Once without elements and once with, because a plain round trip must refuse bad input
        // just as a trimming run does.
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string>{}, std::vector<std::string>{"-n", "p"}}) {
            process_result r = fenwisk(arguments, input);
            EXPECT_EQ(r.status, 1) << input;
            // Nothing may be written, not even the part of the document in front of the error.
            EXPECT_EQ(r.out, "") << input;
            EXPECT_NE(r.err, "") << input;
        }
    }
}

// Input compressed with gzip or xz must give the same output as the plain text, without an option
// to say so. Both compressors have to be installed at the paths below.
TEST(Input, CompressedComesOutPlain) {
    std::string plain = "<doc>";
    // The lines take 17 bytes and the digits of the number, which makes 428902 bytes with the root
    // tags.
    for (int i = 0; i < 20000; ++i) {
        plain += "<p>  item " + std::to_string(i) + "  </p>\n";
    }
    plain += "</doc>\n";
    // The plain run supplies the expected bytes, so this test compares two runs and does not
    // depend on how the output looks.
    process_result expected = fenwisk({"p"}, plain);
    ASSERT_EQ(expected.status, 0);
    // Keeps the document from shrinking to a trivial size if the loop is changed.
    ASSERT_GT(plain.size(), 100000u);
    for (const char *compressor : {"/bin/gzip", "/usr/bin/xz"}) {
        process_options compress;
        compress.input = plain;
        // -c makes the compressor write to standard output, where the packed bytes are collected.
        // They can contain zero bytes, so they have to stay in a std::string with its length.
        process_result packed = run_process(compressor, {"-c"}, compress);
        // Stops here if the compressor is missing or fails; otherwise its failure would look like
        // one of the tested program.
        ASSERT_EQ(packed.status, 0) << compressor;
        process_result r = fenwisk({"p"}, packed.out);
        EXPECT_EQ(r.status, 0) << compressor;
        EXPECT_EQ(r.out, expected.out) << compressor;
    }
}

TEST(Input, EncodingIsKept) {
    // E9 is the letter é as a single byte in ISO-8859-1. libxml2 works in UTF-8 inside, where it
    // takes two bytes, so the output has to be converted back for the declaration to stay true.
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<p> caf\xE9 </p>\n";
    process_result r = fenwisk({"p"}, latin1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<p>caf\xE9</p>\n");
}

TEST(Input, NoBreakSpaceIsText) {
    // C2 A0 is the no-break space in UTF-8. XML counts only space, tab, carriage return and line
    // feed as white space, so the text begins and ends with a character that must stay. The plain
    // spaces next to x are inside the text and already single, so -n has nothing to change and the
    // output equals the input.
    const std::string input =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p>\xC2\xA0 x \xC2\xA0</p>\n";
    process_result r = fenwisk({"-n", "p"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, input);
}

// With no element argument the output is libxml2's own round trip.
TEST(RoundTrip, MatchesTheLibrary) {
    // Covers what a serializer may rewrite: quotes and escaped characters, an internal DTD with an
    // entity, comments, processing instructions, namespaces, CDATA, non-ASCII text with and
    // without a declared encoding, CRLF line ends, and the two ways to write an empty element.
    const std::vector<std::string> documents = {
        sample,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b='1'>caf\xC3\xA9 &amp; &lt;<c/></a>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e 'x'>]>\n<!-- top -->\n<?pi data?>\n"
        "<r xmlns='urn:d' xmlns:p='urn:p'><p:x a=\"&e;\">&e;</p:x><![CDATA[ <raw> ]]></r>\n",
        "<r>no declaration, caf\xC3\xA9</r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xE9t\xE9</r>\n",
        "<r>\r\n  <e></e>\t<e/>\n</r>\r\n",
    };
    for (const std::string &input : documents) {
        process_options options;
        options.input = input;
        // The lone hyphen makes xmllint read standard input. Its output is the expected text, so
        // nothing here has to be updated when libxml2 changes its format.
        process_result library = run_process("/usr/bin/xmllint", {"-"}, options);
        process_result r = fenwisk({}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, library.out) << input;
    }
}

// A run whose standard output cannot be written, with the status it must end with.
struct output_case {
    const char *name;
    std::vector<std::string> arguments;
    // Where standard output leads: to /dev/full, where writes fail for lack of space, or nowhere,
    // with the descriptor closed.
    output_target target;
    int status;
    bool large = false; // a document past every output buffer
};

void PrintTo(const output_case &c, std::ostream *out) {
    *out << c.name;
}

class FailedOutput : public testing::TestWithParam<output_case> {};

// One failure, one message, with its reason, whichever way the document
// was written.
TEST_P(FailedOutput, IsReported) {
    const output_case &c = GetParam();
    process_options options;
    // Survives the call below, since fenwisk() replaces only the input in these options.
    options.output = c.target;
    std::string input = sample;
    // With a small document the failure may show only when the buffers are flushed at the end. A
    // large one makes writes fail while output is still being produced, and that must still give a
    // single message.
    if (c.large) {
        input = "<r>";
        // 3u << 20 is 3145728 bytes. The loop adds lines of 19 bytes until that size is reached.
        while (input.size() < (3u << 20)) {
            input += "<p> some text </p>\n";
        }
        input += "</r>";
    }
    process_result r = fenwisk(c.arguments, input, options);
    EXPECT_EQ(r.status, c.status);
    // An option error writes to standard error, so the unusable standard output plays no part. It
    // is enough that the program has spoken under its own name, and the messages below do not
    // apply.
    if (c.status == 2) {
        EXPECT_NE(r.err.find("fenwisk: "), std::string::npos) << r.err;
        return;
    }
    // Compared in full, so a second message for the same failure fails the test. The endings are
    // the system's texts for ENOSPC and EBADF in English.
    EXPECT_EQ(r.err, c.target == output_target::dev_full
                         ? "fenwisk: write error on standard output: No space left on device\n"
                         : "fenwisk: write error on standard output: Bad file descriptor\n");
}

// The same failure is provoked with a plain name, a path with a position, preserved formatting, no
// element at all, and with the usage and version texts, which must also end with status 1 and not
// 0 when they cannot be written. "-x" keeps status 2, because its text goes to standard error.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedOutput,
    testing::Values(output_case{.name = "DocumentFull",
                                .arguments = {"p"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "DocumentClosed",
                                .arguments = {"p"},
                                .target = output_target::closed,
                                .status = 1},
                    output_case{.name = "TreeFull",
                                .arguments = {"//p[1]"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "TreeClosed",
                                .arguments = {"//p[1]"},
                                .target = output_target::closed,
                                .status = 1},
                    output_case{.name = "PreservedFull",
                                .arguments = {"--preserve-formatting", "p"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "PreservedTreeFull",
                                .arguments = {"--preserve-formatting", "//p[1]"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "LargeStreamedFull",
                                .arguments = {"p"},
                                .target = output_target::dev_full,
                                .status = 1,
                                .large = true},
                    output_case{.name = "LargeTreeFull",
                                .arguments = {"//p[1]"},
                                .target = output_target::dev_full,
                                .status = 1,
                                .large = true},
                    output_case{.name = "LargePreservedFull",
                                .arguments = {"--preserve-formatting", "p"},
                                .target = output_target::dev_full,
                                .status = 1,
                                .large = true},
                    output_case{.name = "RoundTripFull",
                                .arguments = {},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "UsageFull",
                                .arguments = {"-h"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "UsageClosed",
                                .arguments = {"-?"},
                                .target = output_target::closed,
                                .status = 1},
                    output_case{.name = "VersionFull",
                                .arguments = {"--version"},
                                .target = output_target::dev_full,
                                .status = 1},
                    output_case{.name = "OptionErrorKeepsItsStatus",
                                .arguments = {"-x"},
                                .target = output_target::dev_full,
                                .status = 2}),
    [](const testing::TestParamInfo<output_case> &info) { return info.param.name; });

// --stream: an argument that cannot stream is an option error before any
// input is read (the input here is not even well-formed); a document that
// the stream declines at its root is not written.
struct stream_case {
    std::vector<std::string> arguments;
    std::string input;
    // 2 when an argument is refused, 1 when the document itself is, 0 when the run succeeds.
    int status;
    std::string out;
    // The whole of standard error, "" for a silent run. The reasons given to the user are
    // therefore fixed word by word in the table.
    std::string err;
};

void PrintTo(const stream_case &c, std::ostream *out) {
    for (const std::string &argument : c.arguments) {
        *out << "[" << argument << "]";
    }
}

class StreamOption : public testing::TestWithParam<stream_case> {};

// Compares status and both outputs exactly. That output is empty on a refusal shows that nothing
// was written before the decision.
TEST_P(StreamOption, StreamsOrSaysWhyNot) {
    const stream_case &c = GetParam();
    process_result r = fenwisk(c.arguments, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// The public identifier in the DOCTYPE is what marks the document as XHTML 1.0. Two rows share it:
// with --stream alone it is refused, and with --preserve-formatting added it streams and keeps its
// DOCTYPE and line breaks, with no declaration put in front.
const std::string xhtml =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><p> x </p></html>\n";

// ASCII text as UTF-16 with its byte order mark.
std::string utf16(const std::string &ascii) {
    // FF FE is the byte order mark for little-endian, so the low byte of a unit comes first.
    std::string text = "\xff\xfe";
    // An ASCII character becomes its own byte and a zero byte: "<d" gives FF FE 3C 00 64 00.
    // Characters beyond ASCII would come out wrong this way. The zero is appended as a char, since
    // a string literal would end at it.
    for (char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamOption,
    testing::Values(
        stream_case{
            .arguments = {"--stream", "-n", "//p[last()]"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: '//p[last()]': cannot be trimmed as the document streams (only "
                   "predicates decided at the start tag stream (@a, @a='v', a position [N], "
                   "local-name()='x', namespace-uri()='u', and, or, not() of these), and "
                   "[not(*)] last)\n"},
        stream_case{
            .arguments = {"--stream", "p", "//doc/p/..", "count(p)"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: '//doc/p/..': cannot be trimmed as the document streams (the steps "
                   ". and .. need the whole document)\n"},
        stream_case{.arguments = {"--stream", "//p[not(*)]/q"},
                    .input = "<doc",
                    .status = 2,
                    .out = "",
                    .err = "fenwisk: '//p[not(*)]/q': cannot be trimmed as the document streams "
                           "([not(*)] streams only on the last step, and not on an attribute)\n"},
        stream_case{
            .arguments = {"--stream", "u:p"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: 'u:p': cannot be trimmed as the document streams (the prefix u is "
                   "not bound; bind it with -N u=URI)\n"},
        stream_case{
            .arguments = {"--stream", "//p | //q"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: '//p | //q': cannot be trimmed as the document streams (spaces in a "
                   "path are left to XPath; write it without them to stream it)\n"},
        // An argument that does not compile says so, not why a path cannot stream.
        stream_case{
            .arguments = {"--stream", "//p[not(*)]|"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: '//p[not(*)]|': cannot be trimmed as the document streams (not a "
                   "valid expression)\n"},
        stream_case{
            .arguments = {"--stream", "/doc/p/"},
            .input = "<doc",
            .status = 2,
            .out = "",
            .err = "fenwisk: '/doc/p/': cannot be trimmed as the document streams (not a valid "
                   "expression)\n"},
        stream_case{.arguments = {"--stream", "-n", "/doc/p|//q[not(*)]"},
                    .input = sample,
                    .status = 0,
                    .out = document("<doc>\n  <p>a b</p>\n  <q>c</q>\n</doc>"),
                    .err = ""},
        stream_case{.arguments = {"--stream", "-n", "//*[not(*)]"},
                    .input = "<doc> x <e> y </e><f/> </doc>",
                    .status = 0,
                    .out = document("<doc> x <e>y</e><f/> </doc>"),
                    .err = ""},
        // A path's first step in a name beyond ASCII, which libxml2 takes
        // only with its axis written out: the tree and the stream agree.
        stream_case{.arguments = {"-n", "/中[last()]"},
                    .input = "<中> x </中>",
                    .status = 0,
                    .out = document("<中>x</中>"),
                    .err = ""},
        stream_case{.arguments = {"--stream", "-n", "/中"},
                    .input = "<中> x </中>",
                    .status = 0,
                    .out = document("<中>x</中>"),
                    .err = ""},
        // A | in a predicate's literal is no union: the path streams, with the
        // tree path's bytes.
        stream_case{.arguments = {"--stream", "-n", "//p[@k='a|b']|//q"},
                    .input = "<doc><p k='a|b'> x </p><p> y </p><q> z </q></doc>",
                    .status = 0,
                    .out = document("<doc><p k=\"a|b\">x</p><p> y </p><q>z</q></doc>"),
                    .err = ""},
        // A path that selects nothing in a namespaced document gets the tree
        // path's note, from what the stream saw.
        stream_case{
            .arguments = {"--stream", "//feed/title"},
            .input = "<feed xmlns='urn:feed'><title> T </title></feed>",
            .status = 0,
            .out = document("<feed xmlns=\"urn:feed\"><title> T </title></feed>"),
            .err = "fenwisk: '//feed/title' selects nothing: the elements it names are in the "
                   "namespace urn:feed; bind a prefix to it, as in -N u=urn:feed "
                   "'//u:feed/u:title'\n"},
        // A relative path selects nothing, as on the tree path.
        stream_case{.arguments = {"--stream", "doc/p"},
                    .input = sample,
                    .status = 0,
                    .out = declaration + sample,
                    .err = ""},
        stream_case{
            .arguments = {"--stream", "p"},
            .input = xhtml,
            .status = 1,
            .out = "",
            .err = "fenwisk: --stream: the document is XHTML 1.0, which is written from the "
                   "whole tree\n"},
        stream_case{
            .arguments = {"--stream", "--preserve-formatting", "p"},
            .input = xhtml,
            .status = 0,
            .out =
                "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><p>x</p></html>\n",
            .err = ""},
        stream_case{
            .arguments = {"--stream", "p"},
            .input = utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><d> </d>"),
            .status = 1,
            .out = "",
            .err = "fenwisk: --stream: the document is in UTF-16, which is written from the "
                   "whole tree\n"}));

} // namespace
