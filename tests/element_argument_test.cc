// An element argument read once: its expression, the names the notes use,
// the prefixes a message names, and its spelling with a prefix on every
// element name test, which the lexer tells from functions, axes, node
// types, variables and operators.
#include "element_argument.h"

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
        reading_case{.text = "child::a", .expression = "//child::a"}));

} // namespace
