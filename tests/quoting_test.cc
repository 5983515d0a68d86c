// What a terminal is shown of a name or of a document's line: which bytes
// are control characters or not UTF-8, and how they are escaped.
#include "quoting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table. The flag control is expected of holds_control and also of printable_name
// changing the text, so a row fails when the two disagree. It says nothing about escaped: the
// Latin1 row has control false, yet its \xe9 is escaped.
struct text_case {
    const char *name;
    std::string text;
    std::string escaped; // escaped_text, tab kept
    bool control;        // holds_control
};

// gtest prints a failing row through this, so the message shows the row's name and not raw control
// bytes.
std::ostream &operator<<(std::ostream &out, const text_case &c) {
    return out << c.name;
}

class EscapedText : public testing::TestWithParam<text_case> {};

// The second argument lists characters to leave as they are. It affects the escaping alone:
// TabKept comes back unchanged, but its tab still counts as a control character.
TEST_P(EscapedText, EscapesWhatATerminalActsOn) {
    const text_case &c = GetParam();
    EXPECT_EQ(escaped_text(c.text, "\t"), c.escaped);
    EXPECT_EQ(holds_control(c.text), c.control);
    // A name is quoted for the same reason.
    EXPECT_EQ(printable_name(c.text) != c.text, c.control);
}

// Among the rows that are not UTF-8, those with control true hold a byte from 0x80 to 0x9f (\x9b,
// \x80, \x82), which a terminal may take for a C1 control; \xe9 and \xc0\xaf hold none. The lambda
// makes each name part of a test's name, so names must be unique and plain letters or digits.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapedText,
    testing::Values(
        text_case{.name = "Plain", .text = "a b.xml", .escaped = "a b.xml", .control = false},
        text_case{.name = "TabKept", .text = "a\tb", .escaped = "a\tb", .control = true},
        text_case{
            .name = "Escape", .text = "\x1b]0;t\a", .escaped = "\\x1b]0;t\\x07", .control = true},
        text_case{.name = "Delete", .text = "a\x7f", .escaped = "a\\x7f", .control = true},
        text_case{.name = "Utf8Kept",
                  .text = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                  .escaped = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                  .control = false},
        text_case{.name = "NoBreakSpaceKept",
                  .text = "\xc2\xa0",
                  .escaped = "\xc2\xa0",
                  .control = false},
        text_case{.name = "C1AsUtf8",
                  .text = "\xc2\x9b"
                          "31m",
                  .escaped = "\\xc2\\x9b31m",
                  .control = true},
        text_case{.name = "C1AsAByte",
                  .text = "\x9b"
                          "31m",
                  .escaped = "\\x9b31m",
                  .control = true},
        // Latin-1: not UTF-8, but no control character either.
        text_case{.name = "Latin1", .text = "caf\xe9", .escaped = "caf\\xe9", .control = false},
        text_case{
            .name = "Overlong", .text = "\xc0\xaf", .escaped = "\\xc0\\xaf", .control = false},
        text_case{.name = "Surrogate",
                  .text = "\xed\xa0\x80",
                  .escaped = "\\xed\\xa0\\x80",
                  .control = true},
        text_case{.name = "PastTheLastCodePoint",
                  .text = "\xf4\x90\x80\x80",
                  .escaped = "\\xf4\\x90\\x80\\x80",
                  .control = true},
        text_case{
            .name = "CutShort", .text = "a\xe2\x82", .escaped = "a\\xe2\\x82", .control = true}),
    [](const testing::TestParamInfo<text_case> &info) { return info.param.name; });

// Bytes with a letter escape use it, others outside printable ASCII become three octal digits:
// \x01 gives \001 and \xc3 gives \303. The space and the slash stay.
TEST(CQuoted, AsGitQuotesAPath) {
    EXPECT_EQ(c_quoted("t/a\a\b\t\n\v\f\r\"\\\x01\x7f\xc3\xa9 z"),
              "\"t/a\\a\\b\\t\\n\\v\\f\\r\\\"\\\\\\001\\177\\303\\251 z\"");
    EXPECT_TRUE(git_quotes("a\"b"));
    EXPECT_TRUE(git_quotes("a\\b"));
    EXPECT_TRUE(git_quotes("\xc3\xa9"));
    EXPECT_FALSE(git_quotes("a b-c.xml"));
}

// A leading quote alone forces quoting, since the name could otherwise pass for an already quoted
// one; a quote further in does not.
TEST(PrintableName, QuotesANameThatWouldReadAsQuoted) {
    EXPECT_EQ(printable_name("\"a\\nb\""), "\"\\\"a\\\\nb\\\"\"");
    EXPECT_EQ(printable_name("t/\"a\""), "t/\"a\"");
}

TEST(CaretUnderEscaped, StaysUnderItsCharacter) {
    // libxml2's caret under the 'x' after ESC and a tab: one byte each.
    EXPECT_EQ(caret_under_escaped("\x1b\tx", " \t^"), "    \t^");
    // Two escaped bytes take 4 columns each and 'a' takes one, so the 3 columns before the caret
    // become 9.
    EXPECT_EQ(caret_under_escaped("\xff\xfe"
                                  "ab",
                                  "   ^"),
              "         ^");
    // Nothing escaped before it: as libxml2 made it.
    EXPECT_EQ(caret_under_escaped("ab\x1b", "  ^"), "  ^");
}

} // namespace
