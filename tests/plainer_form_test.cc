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
    testing::Values(form_case{"//record/name", ""}, form_case{"//p[2]", ""},
                    form_case{"/descendant::b", "//b"}, form_case{"//descendant::b", "//b"},
                    form_case{"/descendant-or-self::node()/b", "//b"},
                    form_case{"//a/child::b", "//a/b"}, form_case{"child::a/b", "a/b"},
                    form_case{"//a/attribute::id", "//a/@id"},
                    form_case{"//x:a/attribute::x:id", "//x:a/@x:id"},
                    form_case{"//*[count(*)=0]", "//*[not(*)]"},
                    form_case{"//*[not(child::*)]", "//*[not(*)]"}, form_case{"//a[true()]", "//a"},
                    form_case{"(//a)", "//a"}, form_case{"((//a))", "//a"},
                    form_case{"(//a)|(//b)", ""}, form_case{"(//a)[1]", ""},
                    form_case{"// a / b", "//a/b"}, form_case{"//a | //b", "//a|//b"},
                    // A space between two names is an operator's, and stays.
                    form_case{"//a or //b", "//a or//b"}, form_case{"//a[. = 'x  y']", ""},
                    // The axis is only dropped where a step begins.
                    form_case{"//grandchild::a", ""}, form_case{"//a[unclosed", ""}));

} // namespace
