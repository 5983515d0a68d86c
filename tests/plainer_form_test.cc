// The shorter spelling offered for an argument that took the whole
// document: each rewrite means what the argument meant, and an argument
// that no rewrite changes gets none.
#include "spelling.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct form_case {
    const char *argument;
    const char *plainer; // "" for none
};

void PrintTo(const form_case &c, std::ostream *out) {
    *out << c.argument;
}

class PlainerForm : public testing::TestWithParam<form_case> {};

TEST_P(PlainerForm, MeansTheSame) {
    EXPECT_EQ(plainer_form(GetParam().argument), GetParam().plainer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlainerForm,
    testing::Values(form_case{.argument = "//record/name", .plainer = ""},
                    form_case{.argument = "//p[2]", .plainer = ""},
                    form_case{.argument = "/descendant::b", .plainer = "//b"},
                    form_case{.argument = "//descendant::b", .plainer = "//b"},
                    form_case{.argument = "/descendant-or-self::node()/b", .plainer = "//b"},
                    form_case{.argument = "//a/child::b", .plainer = "//a/b"},
                    form_case{.argument = "child::a/b", .plainer = "a/b"},
                    form_case{.argument = "//a/attribute::id", .plainer = "//a/@id"},
                    form_case{.argument = "//x:a/attribute::x:id", .plainer = "//x:a/@x:id"},
                    form_case{.argument = "//*[count(*)=0]", .plainer = "//*[not(*)]"},
                    form_case{.argument = "//*[not(child::*)]", .plainer = "//*[not(*)]"},
                    form_case{.argument = "//a[true()]", .plainer = "//a"},
                    form_case{.argument = "(//a)", .plainer = "//a"},
                    form_case{.argument = "((//a))", .plainer = "//a"},
                    form_case{.argument = "(//a)|(//b)", .plainer = ""},
                    form_case{.argument = "(//a)[1]", .plainer = ""},
                    form_case{.argument = "// a / b", .plainer = "//a/b"},
                    form_case{.argument = "//a | //b", .plainer = "//a|//b"},
                    // A space between two names is an operator's, and stays.
                    form_case{.argument = "//a or //b", .plainer = "//a or//b"},
                    form_case{.argument = "//a[. = 'x  y']", .plainer = ""},
                    // The axis is only dropped where a step begins.
                    form_case{.argument = "//grandchild::a", .plainer = ""},
                    form_case{.argument = "//a[unclosed", .plainer = ""},
                    // Spaces inside an axis and its colons, and around parentheses.
                    form_case{.argument = "child :: a/b", .plainer = "a/b"},
                    form_case{.argument = "( //a )", .plainer = "//a"},
                    form_case{.argument = "//a[@x='p|q']", .plainer = ""},
                    form_case{.argument = "//a[\"open", .plainer = ""}));

} // namespace
