// An element argument read once: its expression, the names the notes use,
// the prefixes a message names, and its spelling with a prefix on every
// element name test, which the lexer tells from functions, axes, node
// types, variables and operators.
#include "element_argument.h"
#include "xpath_tokens.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct prefix_case {
    const char *text;
    const char *prefixed; // "" for none
};

void PrintTo(const prefix_case &c, std::ostream *out) {
    *out << c.text;
}

class WithPrefix : public testing::TestWithParam<prefix_case> {};

TEST_P(WithPrefix, EveryElementNameTest) {
    EXPECT_EQ(with_prefix(element_argument(GetParam().text), "m"), GetParam().prefixed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithPrefix,
    testing::Values(
        prefix_case{.text = "dependency", .prefixed = "m:dependency"},
        prefix_case{.text = "//a/b", .prefixed = "//m:a/m:b"},
        prefix_case{.text = "//a[@id='x y']", .prefixed = "//m:a[@id='x y']"},
        prefix_case{.text = "//a[count(b) > 1 and c]", .prefixed = "//m:a[count(m:b) > 1 and m:c]"},
        prefix_case{.text = "child::a/attribute::b", .prefixed = "child::m:a/attribute::b"},
        prefix_case{.text = "//a[. * 2 = $v]", .prefixed = "//m:a[. * 2 = $v]"},
        prefix_case{.text = "//*", .prefixed = ""},
        prefix_case{.text = "//a/text()", .prefixed = "//m:a/text()"},
        prefix_case{.text = "//a | //b div 2", .prefixed = "//m:a | //m:b div 2"},
        prefix_case{.text = "//p:a/b", .prefixed = ""},  // a prefix of its own
        prefix_case{.text = "//a/@p:b", .prefixed = ""}, // on an attribute too
        prefix_case{.text = "//a['open", .prefixed = ""},
        prefix_case{.text = "//a{b}", .prefixed = ""}));

struct reading_case {
    const char *text = "";
    const char *expression = "";
    const char *plain_name = "";
    const char *last_name = "";
    std::vector<std::string> prefixes = {};
    bool needs_document_order = false;
};

void PrintTo(const reading_case &c, std::ostream *out) {
    *out << c.text;
}

class Reading : public testing::TestWithParam<reading_case> {};

TEST_P(Reading, ReadOnce) {
    const reading_case &c = GetParam();
    element_argument argument(c.text);
    EXPECT_EQ(argument.text, c.text);
    EXPECT_EQ(argument.expression, c.expression);
    EXPECT_EQ(argument.plain_name, c.plain_name);
    EXPECT_EQ(argument.last_name, c.last_name);
    EXPECT_EQ(argument.prefixes, c.prefixes);
    EXPECT_EQ(argument.needs_document_order, c.needs_document_order);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reading,
    testing::Values(
        reading_case{.text = "x", .expression = "//x", .plain_name = "x", .last_name = "x"},
        reading_case{.text = "//x", .expression = "//x", .plain_name = "x", .last_name = "x"},
        reading_case{.text = "/a/p:x", .expression = "/a/p:x", .last_name = "x", .prefixes = {"p"}},
        reading_case{.text = "x[1]", .expression = "//x[1]", .needs_document_order = true},
        reading_case{.text = "//a[q:f($v:w) = 'r:s']/b:*",
                     .expression = "//a[q:f($v:w) = 'r:s']/b:*",
                     .prefixes = {"q", "v", "b"},
                     .needs_document_order = true},
        reading_case{.text = "child::a", .expression = "//child::a"},
        // A path's first step in a name that libxml2 would not take there
        // gets its axis written out; a step after another is left alone.
        reading_case{.text = "/中", .expression = "/child::中", .last_name = "中"},
        reading_case{.text = "/中/ü|/r/中|(/ü)[1]",
                     .expression = "/child::中/ü|/r/中|(/child::ü)[1]",
                     .needs_document_order = true},
        reading_case{.text = "//中[@x='/中']",
                     .expression = "//中[@x='/中']",

                     .needs_document_order = true}));

// The one token reader: each token as kind:text, "^" before one that
// follows white space, "@" after the kind of an attribute's name test.
std::string tokens_of(const char *text) {
    std::string shown;
    for (const xpath_token &token : read_xpath_tokens(text)) {
        static const char *const kinds[] = {"N", "*", "F", "A", "C", "O", "x",
                                            "$", "L", "#", "P", "?", "U"};
        shown += shown.empty() ? "" : " ";
        shown += token.spaced ? "^" : "";
        shown += kinds[static_cast<int>(token.kind)];
        shown += token.attribute ? "@" : "";
        shown += ":";
        shown += token_text(text, token);
    }
    return shown;
}

struct token_case {
    const char *text;
    const char *tokens;
};

void PrintTo(const token_case &c, std::ostream *out) {
    *out << c.text;
}

class TokenReader : public testing::TestWithParam<token_case> {};

TEST_P(TokenReader, ReadsEachByteIntoOneToken) {
    EXPECT_EQ(tokens_of(GetParam().text), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenReader,
    testing::Values(token_case{.text = "//a[@x='p|q']|b",
                               .tokens = "P:// N:a P:[ P:@ N@:x P:= L:'p|q' P:] P:| N:b"},
                    token_case{.text = "child :: a/attribute::b",
                               .tokens = "A:child ^C::: ^N:a P:/ A:attribute C::: N@:b"},
                    token_case{.text = "//a[. * 2 = $v:w]",
                               .tokens = "P:// N:a P:[ P:. ^x:* ^#:2 ^P:= ^$:$v:w P:]"},
                    token_case{.text = "//a or //b div c",
                               .tokens = "P:// N:a ^O:or ^P:// N:b ^O:div ^N:c"},
                    token_case{.text = "count(p:*) {", .tokens = "F:count P:( N:p:* P:) ^?:{"},
                    token_case{.text = "@*|*[1.5]", .tokens = "P:@ *@:* P:| *:* P:[ #:1.5 P:]"},
                    token_case{.text = "//a['open", .tokens = "P:// N:a P:[ U:'open"},
                    token_case{.text = "", .tokens = ""}));

// The stream program is read with the argument: its paths, the prefixes it
// has yet to bind, or why it cannot stream whatever the bindings.
struct program_case {
    const char *text;
    std::size_t paths = 0;
    std::vector<std::string> prefixes = {};
    const char *refusal = "";
};

void PrintTo(const program_case &c, std::ostream *out) {
    *out << c.text;
}

class StreamProgram : public testing::TestWithParam<program_case> {};

TEST_P(StreamProgram, ReadOnceWithTheArgument) {
    const program_case &c = GetParam();
    element_argument argument(c.text);
    EXPECT_EQ(argument.stream.paths.size(), c.paths);
    EXPECT_EQ(argument.stream.prefixes, c.prefixes);
    EXPECT_EQ(argument.stream.refusal, c.refusal);
}

const char predicate_refusal[] =
    "only predicates decided at the start tag stream (@a, @a='v', a position [N], "
    "local-name()='x', namespace-uri()='u', and, or, not() of these), and [not(*)] last";

INSTANTIATE_TEST_SUITE_P(
    Table, StreamProgram,
    testing::Values(
        program_case{.text = "item", .paths = 1},
        program_case{.text = "//a[@x='p|q']|b", .paths = 2},
        program_case{.text = "//u:a[@v:b='|']/@w:*", .paths = 1, .prefixes = {"u", "v", "w"}},
        // A prefix read before the refusal is still named, for the message.
        program_case{.text = "//u:a/..",
                     .prefixes = {"u"},
                     .refusal = "the steps . and .. need the whole document"},
        program_case{.text = "//a[@x|@y]", .refusal = predicate_refusal},
        program_case{.text = "//a[@x='|'", .refusal = predicate_refusal},
        program_case{.text = "//a[not(*)]/b",
                     .refusal = "[not(*)] streams only on the last step, and not on an attribute"},
        program_case{.text = "//a /b",
                     .refusal = "spaces in a path are left to XPath; write it without them to "
                                "stream it"}));

} // namespace
