// Notes on standard error for runs that may not do what was meant: they
// appear in their case only, and change neither the output nor the status.
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A run's output opens with this line even when its input has no declaration, so the expected
// outputs below put it in front of the input text and add a newline at the end.
const std::string declaration = "<?xml version=\"1.0\"?>\n";
const std::string pom = "<project xmlns=\"http://maven.apache.org/POM/4.0.0\">"
                        "<description> d </description></project>";
// It holds one t in urn:x and one in no namespace. The argument t selects the second, which is
// enough to keep the namespace note away although the first is out of its reach.
const std::string prefixed = "<x:r xmlns:x=\"urn:x\"><x:t> a </x:t><t> b </t></x:r>";

// An existing file, named as a user would name it in an element argument.
const std::string &existing_file() {
    // The static makes the file once per process, on the first call, and later calls return the
    // same path. The temporary stream closes at the end of its statement, so the content is on
    // disk before a case can use the name. The process id keeps test processes running side by
    // side apart.
    static const std::string path = [] {
        std::string name = "/tmp/fenwisk-hint-" + std::to_string(getpid()) + ".xml";
        std::ofstream(name) << "<r/>";
        return name;
    }();
    return path;
}

// One run of the binary with what it must give back. The note is compared whole, so an empty one
// asserts that the run is silent, and libxml2's own messages have to be spelled out in it ahead of
// the program's.
struct hint_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string note; // the whole of standard error, the note included
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as the type. Without it a failure would print the struct as raw bytes.
void PrintTo(const hint_case &c, std::ostream *out) {
    *out << c.name;
}

class Hints : public testing::TestWithParam<hint_case> {};

TEST_P(Hints, AppearInTheirCaseOnly) {
    const hint_case &c = GetParam();
    process_options options;
    options.input = c.input;
    process_result r = run_fenwisk_process(c.arguments, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.note);
    // The note changes nothing else: the same run without it has the same output.
    if (c.status == 0 && c.input == pom) {
        // Three cases get here: one brings a note and two bring none. All must give the same
        // bytes, with the spaces in " d " kept, which is how the note is shown to leave the output
        // alone.
        EXPECT_EQ(r.out, declaration + pom + "\n");
    }
}

// Builds the expected note around the command the program should suggest: the same arguments with
// the file moved from the end to behind a "<". The path has no character that needs quoting, so it
// stands bare in the command.
std::string file_note(const std::string &command) {
    return "fenwisk: '" + existing_file() +
           "' is taken as an element name; the document is read from standard input: " + command +
           "\n";
}

// One bad argument fails the run with status 1 even beside a good one, as t is beside //x:t, and
// with two bad ones each is reported in the order given. The lone dash shows how a bare name is
// read: the error quotes it as //-. A file name brings its note both after a parser error, with
// status 1, and after a run that succeeds and selects nothing, with status 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Hints,
    testing::Values(
        hint_case{
            .name = "DefaultNamespace",
            .arguments = {"-n", "description"},
            .input = pom,
            .status = 0,
            .note = "fenwisk: 'description' selects nothing: the document's description elements "
                    "are in the namespace http://maven.apache.org/POM/4.0.0; bind a prefix to it, "
                    "as in -N m=http://maven.apache.org/POM/4.0.0 m:description\n"},
        hint_case{
            .name = "DocumentPrefixSuggested",
            .arguments = {"t"},
            .input = "<x:r xmlns:x=\"urn:x\"><x:t> a </x:t></x:r>",
            .status = 0,
            .note = "fenwisk: 't' selects nothing: the document's t elements are in the namespace "
                    "urn:x; bind a prefix to it, as in -N x=urn:x x:t\n"},
        hint_case{.name = "UnboundPrefix",
                  .arguments = {"//x:t", "t"},
                  .input = prefixed,
                  .status = 1,
                  .note = "XPath error : Undefined namespace prefix\n"
                          "fenwisk: '//x:t': the prefix x is not bound (bind it with -N x=URI)\n"},
        hint_case{.name = "NoNoteWhenSomethingIsSelected",
                  .arguments = {"t"},
                  .input = prefixed,
                  .status = 0,
                  .note = ""},
        hint_case{.name = "NoNoteWhenTheNameIsNowhere",
                  .arguments = {"nosuch"},
                  .input = pom,
                  .status = 0,
                  .note = ""},
        hint_case{.name = "NoNoteForAPathSelectingNothingInTheNamespaceEither",
                  .arguments = {"/project/nosuch"},
                  .input = pom,
                  .status = 0,
                  .note = ""},
        hint_case{.name = "FileNameAndAnEmptyInput",
                  .arguments = {"title", existing_file()},
                  .input = "",
                  .status = 1,
                  .note = "-:1: parser error : Document is empty\n" +
                          file_note("fenwisk title < " + existing_file())},
        hint_case{.name = "FileNameSelectingNothing",
                  .arguments = {"-n", "title", existing_file()},
                  .input = "<r/>",
                  .status = 0,
                  .note = file_note("fenwisk -n title < " + existing_file())},
        hint_case{
            .name = "LoneDash",
            .arguments = {"title", "-"},
            .input = "<r/>",
            .status = 1,
            .note = "XPath error : Invalid expression\n//-\n  ^\n"
                    "fenwisk: '-': not a valid expression\n"
                    "fenwisk: '-' is taken as an element name; the document is always read from "
                    "standard input: fenwisk title < file.xml\n"},
        hint_case{
            .name = "InvalidExpressionAsTyped",
            .arguments = {"author[", "/r[nosuch(1)]"},
            .input = "<r/>",
            .status = 1,
            .note = "XPath error : Invalid expression\n"
                    "fenwisk: 'author[': not a valid expression\n"
                    "xmlXPathCompOpEval: function nosuch not found\n"
                    "XPath error : Unregistered function\n"
                    "fenwisk: '/r[nosuch(1)]': calls a function that XPath 1.0 does not have\n"},
        hint_case{
            .name = "UnboundPrefixInAPredicate",
            .arguments = {"//r[y:q]"},
            .input = "<r/>",
            .status = 1,
            .note = "XPath error : Undefined namespace prefix\n"
                    "fenwisk: '//r[y:q]': the prefix y is not bound (bind it with -N y=URI)\n"},
        // A predicate that no node reaches is never evaluated: no error.
        hint_case{.name = "UnboundPrefixNeverReached",
                  .arguments = {"//nosuch[y:q]"},
                  .input = "<r/>",
                  .status = 0,
                  .note = ""}),
    [](const testing::TestParamInfo<hint_case> &info) { return info.param.name; });

// The command line is the options, then the elements, then the file, so the file always comes
// last, where a user would add it by mistake. The split is for the reader: the test joins both
// lists as they are, and one case puts its options among the elements.
struct suggestion_case {
    const char *name;
    std::vector<std::string> options; // before the element arguments
    std::vector<std::string> elements;
    std::string document; // in a file named after the element arguments
    const char *file_name;
};

void PrintTo(const suggestion_case &c, std::ostream *out) {
    *out << c.name;
}

class Suggestions : public testing::TestWithParam<suggestion_case> {};

// The command the note suggests, run by the shell with fenwisk on PATH,
// does what the command line meant: the same as the run given the file on
// standard input.
TEST_P(Suggestions, RunAsTheCommandLineMeant) {
    const suggestion_case &c = GetParam();
    std::string dir = "/tmp/fenwisk-suggestion-" + std::to_string(getpid());
    // The suggested command begins with the bare word fenwisk, so the binary is linked under that
    // name in a directory that will lead PATH. The rm clears what an earlier test of this process
    // may have left, as the mkdir would fail on it. A relative binary path would be resolved from
    // the link's own directory.
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir '" + dir +
                      "' && ln -s '" FENWISK_BINARY "' '" + dir + "/fenwisk'")
                         .c_str()),
              0);
    // The file must exist before the suggested command runs, because the shell opens it for the
    // redirection. One case has a space in the name, so an unquoted path in the suggestion would
    // break there.
    std::string file = dir + "/" + c.file_name;
    std::ofstream(file) << c.document;

    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), c.elements.begin(), c.elements.end());
    // The options where getopt_long finds them, whatever the tests' environment.
    process_options given;
    // GNU getopt_long stops at the first non-option argument when this variable is set. The case
    // with -n and --preserve-formatting behind the element a needs it unset, or both would be
    // taken as elements.
    given.environment = {"POSIXLY_CORRECT"};
    given.input = c.document;
    // This is the reference run: no file argument, the document on standard input. It does not
    // have to succeed, as the suggested command is only required to end the same way.
    process_result meant = run_fenwisk_process(arguments, given);
    arguments.push_back(file);
    // A document in which nothing is selected brings the note too.
    given.input = "<x/>";
    // Differs from the reference run in two things, the file argument at the end and the input,
    // and serves only to obtain the note.
    process_result mistaken = run_fenwisk_process(arguments, given);
    std::string marker = "' is taken as an element name; the document is read from standard "
                         "input: ";
    // All of standard error past the marker is taken as the command, so the note has to be the
    // last thing written there. Stopping when the marker is missing matters: npos plus its length
    // would wrap round to a small offset and hand the shell some unrelated text.
    std::size_t at = mistaken.err.find(marker);
    ASSERT_NE(at, std::string::npos) << mistaken.err;
    std::string command = mistaken.err.substr(at + marker.size());
    // pop_back on an empty string is undefined, so the test must end here if nothing follows the
    // marker.
    ASSERT_FALSE(command.empty());
    command.pop_back(); // the line's end

    process_options shell;
    // The directory with the link comes first, so fenwisk in the command means the binary under
    // test and not an installed one.
    shell.environment = {"PATH=" + dir + ":/usr/bin:/bin", "POSIXLY_CORRECT"};
    process_result suggested = run_process("/bin/bash", {"-c", command}, shell);
    EXPECT_EQ(suggested.status, meant.status) << command << "\n" << suggested.err;
    EXPECT_EQ(suggested.out, meant.out) << command;
    // Also shows that the suggestion cures the mistake: with the file still among the arguments,
    // its note would come up here and not in the reference run.
    EXPECT_EQ(suggested.err, meant.err) << command;
    // A failed ASSERT above returns before this cleanup. The rm at the start of the next test in
    // the same process then clears the directory.
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The quoting case has an expression with both kinds of quote, a URI with an apostrophe and a file
// name with a space, so plain quotes of either kind around each word would not do. It also gives
// -N twice, and both bindings belong in the command.
INSTANTIATE_TEST_SUITE_P(
    Table, Suggestions,
    testing::Values(
        // The mode and the binding are the command's: without them the
        // suggestion fails on an unbound prefix, or writes another form.
        suggestion_case{.name = "ModeAndBinding",
                        .options = {"--preserve-formatting", "-N", "p=urn:x", "-n"},
                        .elements = {"p:a"},
                        .document = "<r xmlns:p='urn:x'>\n  <p:a>  x   y </p:a>\n</r>\n",
                        .file_name = "b"},
        suggestion_case{.name = "RelaxLimitsAndAQuote",
                        .options = {"--relax-limits", "-N", "q=urn:it's", "-N", "r=urn:r"},
                        .elements = {"//q:a[@k=\"it's\"]"},
                        .document = "<r xmlns:q=\"urn:it's\"><q:a k=\"it's\"> x </q:a></r>",
                        .file_name = "in put.xml"},
        // An element argument that looks like an option stays one after "--".
        suggestion_case{.name = "AfterDoubleDash",
                        .options = {"--"},
                        .elements = {"-x"},
                        .document = "<r><x> 1 </x></r>",
                        .file_name = "b"},
        suggestion_case{.name = "OptionsAfterTheArguments",
                        .options = {},
                        .elements = {"a", "-n", "--preserve-formatting"},
                        .document = "<r><a> 1  2 </a></r>",
                        .file_name = "b.xml"}),
    [](const testing::TestParamInfo<suggestion_case> &info) { return info.param.name; });

// The names are picked to compete. From "autor" both author and actor are one edit away, and
// author wins by coming first; from "atcor" actor is a swap away and author is further. Title and
// title differ from TITLE in case alone, while tile, though first, also lacks a letter. The padded
// texts make a selection show in the output.
const std::string book = "<book><tile> t </tile><Title> T </Title><title> T </title>"
                         "<author> a </author><actor> c </actor><b> b </b><n/></book>";
const std::string maven_uri = "http://maven.apache.org/POM/4.0.0";
// The default namespace covers the nested elements too, so each step of a path needs a prefix, not
// just the first. The texts of description and version are padded, so that selecting either
// changes the output. It is built from maven_uri, which must stay defined above it.
const std::string maven = "<project xmlns=\"" + maven_uri +
                          "\"><description> d </description><deps><dep><id>x</id>"
                          "<version> 1 </version></dep></deps></project>";

// There is no status field because each case must end with 0: selecting nothing is not an error.
// An empty note asserts silence.
struct selected_nothing_case {
    const char *name;
    std::vector<std::string> arguments;
    std::string input;
    std::string note; // all of standard error
};

void PrintTo(const selected_nothing_case &c, std::ostream *out) {
    *out << c.name;
}

class SelectedNothing : public testing::TestWithParam<selected_nothing_case> {};

// The same note whether the document streams or is read into a tree (an
// argument that is no name test makes it a tree), with the output and the
// status of a run whose argument selects nothing and has no note; and the
// binding and argument a namespace note suggests select what was meant.
TEST_P(SelectedNothing, NotesTheNearestName) {
    const selected_nothing_case &c = GetParam();
    // Used twice: alone it gives the baseline run, and added to a case's arguments it forces the
    // tree. It must match nothing and bring no note of its own, or the comparisons below would
    // blame the case for it. The two assertions on the plain run check that.
    const std::string tree_only = "//zzzz[1]";
    process_options options;
    options.input = c.input;
    process_result plain = run_fenwisk_process({tree_only}, options);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.err, "");
    std::vector<std::string> tree_arguments = c.arguments;
    // Goes at the end so that it cannot come between -N and its binding.
    tree_arguments.push_back(tree_only);
    for (const std::vector<std::string> &arguments : {c.arguments, tree_arguments}) {
        process_result r = run_fenwisk_process(arguments, options);
        EXPECT_EQ(r.status, 0);
        // The count tells the two runs apart in a failure, the tree run having one argument more.
        EXPECT_EQ(r.err, c.note) << arguments.size();
        EXPECT_EQ(r.out, plain.out);
    }
    // Namespace notes contain this phrase and the notes on near names do not, so the second half
    // of the test runs for the former alone.
    std::size_t as_in = c.note.find(", as in ");
    if (as_in != std::string::npos) {
        // The phrase ", as in " is 8 characters long, so what remains starts at -N, for example -N
        // m=URI '//m:description', and ends in the newline removed next.
        std::string suggestion = c.note.substr(as_in + 8);
        suggestion.pop_back();
        process_options shell = options;
        // Copying the options keeps the case's document on standard input. Only the binary's path
        // goes through a variable; the suggestion is pasted into the command as text, so that bash
        // undoes its quoting just as it would for a user who copied it.
        shell.environment = {"FENWISK=" FENWISK_BINARY};
        process_result r = run_process("/bin/bash", {"-c", "\"$FENWISK\" " + suggestion}, shell);
        EXPECT_EQ(r.status, 0) << suggestion;
        EXPECT_EQ(r.err, "") << suggestion;
        // Status 0 and silence would also fit a suggestion that selects nothing without a note. A
        // difference from the baseline shows that padded text was reached and trimmed.
        EXPECT_NE(r.out, plain.out) << suggestion;
    }
}

// Gives one whole line, newline included, so the expected notes for several arguments are joined
// in argument order. The argument is quoted as typed, slashes and all.
std::string near(const std::string &argument, const std::string &name) {
    return "fenwisk: '" + argument + "' selects nothing; the document has " + name + " elements\n";
}

// The caller passes the rewritten argument as the shell should see it: m:description stands bare,
// while an expression with slashes comes already in single quotes. The subject also varies: a lone
// name speaks of the document's elements of that name, a path of the elements it names.
std::string in_maven(const std::string &argument, const std::string &whose,
                     const std::string &prefix, const std::string &rewritten) {
    return "fenwisk: '" + argument + "' selects nothing: " + whose + " are in the namespace " +
           maven_uri + "; bind a prefix to it, as in -N " + prefix + "=" + maven_uri + " " +
           rewritten + "\n";
}

// The limit is two edits: "titlexx" is two away from title and gets a note, "titlexyz" is three
// away and gets none. Closeness alone is not enough for a short name, as "c" is one edit from b
// but shares no letter with it. With three arguments, the one that resembles nothing is passed
// over in silence between the notes for the other two.
INSTANTIATE_TEST_SUITE_P(
    Names, SelectedNothing,
    testing::Values(
        selected_nothing_case{.name = "Swapped",
                              .arguments = {"athour"},
                              .input = book,
                              .note = near("athour", "author")},
        selected_nothing_case{.name = "CaseAlone",
                              .arguments = {"AUTHOR"},
                              .input = book,
                              .note = near("AUTHOR", "author")},
        selected_nothing_case{.name = "WithSlashes",
                              .arguments = {"//autor"},
                              .input = book,
                              .note = near("//autor", "author")},
        // Case before edits, then the first of the nearest in document order.
        selected_nothing_case{.name = "CaseBeforeEdits",
                              .arguments = {"TITLE"},
                              .input = book,
                              .note = near("TITLE", "Title")},
        selected_nothing_case{.name = "FirstOfTheNearest",
                              .arguments = {"autor"},
                              .input = book,
                              .note = near("autor", "author")},
        selected_nothing_case{.name = "TwoEdits",
                              .arguments = {"titlexx"},
                              .input = book,
                              .note = near("titlexx", "title")},
        selected_nothing_case{.name = "EachArgument",
                              .arguments = {"atcor", "nosuch", "authr"},
                              .input = book,
                              .note = near("atcor", "actor") + near("authr", "author")},
        selected_nothing_case{
            .name = "ThreeEditsAway", .arguments = {"titlexyz"}, .input = book, .note = ""},
        selected_nothing_case{
            .name = "NothingOfTheNameLeft", .arguments = {"c"}, .input = book, .note = ""},
        // Selected, though nothing in it changes.
        selected_nothing_case{
            .name = "ASelectingName", .arguments = {"n"}, .input = book, .note = ""},
        selected_nothing_case{
            .name = "AnAttribute", .arguments = {"@titel"}, .input = book, .note = ""},
        // Paths and prefixed names are not plain names.
        selected_nothing_case{
            .name = "APath", .arguments = {"/book/titel"}, .input = book, .note = ""},
        selected_nothing_case{.name = "APrefixedName",
                              .arguments = {"-N", "p=urn:p", "p:titel"},
                              .input = book,
                              .note = ""}),
    [](const testing::TestParamInfo<selected_nothing_case> &info) { return info.param.name; });

// A prefix already bound to the URI is used again, as pom is, and one bound to something else is
// avoided, m becoming m2. In the long expression only element names gain the prefix: dep, id and
// version do, while position, not, the attribute k, the operators and the * of 1 * 2 stay. Its
// apostrophes turn into '\'' inside the quoted word. A path that would still select nothing with
// the prefix, or that has a prefix already, brings no note.
INSTANTIATE_TEST_SUITE_P(
    Namespaces, SelectedNothing,
    testing::Values(
        selected_nothing_case{.name = "AnyDepth",
                              .arguments = {"//description"},
                              .input = maven,
                              .note = in_maven("//description",
                                               "the document's description elements", "m",
                                               "'//m:description'")},
        selected_nothing_case{.name = "FromTheRoot",
                              .arguments = {"/project/description"},
                              .input = maven,
                              .note = in_maven("/project/description", "the elements it names", "m",
                                               "'/m:project/m:description'")},
        selected_nothing_case{.name = "BoundButUnused",
                              .arguments = {"-N", "m=" + maven_uri, "description"},
                              .input = maven,
                              .note = in_maven("description", "the document's description elements",
                                               "m", "m:description")},
        selected_nothing_case{.name = "BoundUnderAnotherPrefix",
                              .arguments = {"-N", "pom=" + maven_uri, "/project/description"},
                              .input = maven,
                              .note = in_maven("/project/description", "the elements it names",
                                               "pom", "'/pom:project/pom:description'")},
        selected_nothing_case{.name = "SuggestedPrefixTaken",
                              .arguments = {"-N", "m=urn:other", "/project/description"},
                              .input = maven,
                              .note = in_maven("/project/description", "the elements it names",
                                               "m2", "'/m2:project/m2:description'")},
        selected_nothing_case{
            .name = "PredicatesFunctionsAndAxes",
            .arguments =
                {"//dep[id = 'x' and position() = 1]/child::version[not(@k) or 1 * 2 > 1]"},
            .input = maven,
            .note =
                in_maven("//dep[id = 'x' and position() = 1]/child::version[not(@k) or 1 * 2 > 1]",
                         "the elements it names", "m",
                         "'//m:dep[m:id = '\\''x'\\'' and position() = 1]/child::m:version[not(@k) "
                         "or 1 * 2 > 1]'")},
        selected_nothing_case{.name = "NotInTheNamespaceEither",
                              .arguments = {"/project/nosuch"},
                              .input = maven,
                              .note = ""},
        selected_nothing_case{.name = "APrefixedStep",
                              .arguments = {"-N", "m=" + maven_uri, "/project/m:description"},
                              .input = maven,
                              .note = ""},
        selected_nothing_case{
            .name = "NoElementName", .arguments = {"//@id"}, .input = maven, .note = ""}),
    [](const testing::TestParamInfo<selected_nothing_case> &info) { return info.param.name; });

// Shares its name with the fixture above without a clash, since the parameterized tests register
// as Table/Hints and this one as plain Hints.
TEST(Hints, TerminalInputIsAnnouncedOnce) {
    // A variable that is set but empty counts as no wrapper.
    if (const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER"); wrapper && *wrapper) {
        GTEST_SKIP() << "the terminal belongs to the wrapper";
    }
    // A chroot without /dev/pts has no pseudo-terminal to give.
    if (int probe = posix_openpt(O_RDWR | O_NOCTTY); probe < 0) {
        GTEST_SKIP() << "no pseudo-terminal here";
    } else {
        // The probe only answers whether a pseudo-terminal can be had, so it is given back before
        // the run.
        close(probe);
    }
    process_options options;
    options.input = "<r> <t> a </t> </r>";
    options.input_is_terminal = true;
    // A terminal does not reach its end by itself as a file does, so a run left waiting for more
    // input would hang the suite. The limit turns that into a failure, which is checked first.
    options.timeout_seconds = 10;
    process_result r = run_fenwisk_process({"t"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the text inside t is trimmed; the spaces around the element belong to r and stay.
    EXPECT_EQ(r.out, declaration + "<r> <t>a</t> </r>\n");
    // Comparing the whole of standard error is what proves "once", as a second announcement or any
    // other message would fail it. The command repeats the run's own argument, with a placeholder
    // for the file.
    EXPECT_EQ(r.err, "fenwisk: reading the document from the terminal; end it with Ctrl-D, or "
                     "redirect a file: fenwisk t < file.xml\n");
}

} // namespace
