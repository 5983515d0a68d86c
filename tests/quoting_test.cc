// What a terminal is shown of a name or of a document's line: which bytes
// are control characters or not UTF-8, and how they are escaped.
#include "quoting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct text_case {
    const char *name;
    std::string text;
    std::string escaped; // escaped_text, tab kept
    bool control;        // holds_control
};

std::ostream &operator<<(std::ostream &out, const text_case &c) {
    return out << c.name;
}

class EscapedText : public testing::TestWithParam<text_case> {};

TEST_P(EscapedText, EscapesWhatATerminalActsOn) {
    const text_case &c = GetParam();
    EXPECT_EQ(escaped_text(c.text, "\t"), c.escaped);
    EXPECT_EQ(holds_control(c.text), c.control);
    // A name is quoted for the same reason.
    EXPECT_EQ(printable_name(c.text) != c.text, c.control);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapedText,
    testing::Values(text_case{"Plain", "a b.xml", "a b.xml", false},
                    text_case{"TabKept", "a\tb", "a\tb", true},
                    text_case{"Escape", "\x1b]0;t\a", "\\x1b]0;t\\x07", true},
                    text_case{"Delete", "a\x7f", "a\\x7f", true},
                    text_case{"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                              "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", false},
                    text_case{"NoBreakSpaceKept", "\xc2\xa0", "\xc2\xa0", false},
                    text_case{"C1AsUtf8",
                              "\xc2\x9b"
                              "31m",
                              "\\xc2\\x9b31m", true},
                    text_case{"C1AsAByte",
                              "\x9b"
                              "31m",
                              "\\x9b31m", true},
                    // Latin-1: not UTF-8, but no control character either.
                    text_case{"Latin1", "caf\xe9", "caf\\xe9", false},
                    text_case{"Overlong", "\xc0\xaf", "\\xc0\\xaf", false},
                    text_case{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", true},
                    text_case{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80",
                              true},
                    text_case{"CutShort", "a\xe2\x82", "a\\xe2\\x82", true}),
    [](const testing::TestParamInfo<text_case> &info) { return info.param.name; });

TEST(CQuoted, AsGitQuotesAPath) {
    EXPECT_EQ(c_quoted("t/a\a\b\t\n\v\f\r\"\\\x01\x7f\xc3\xa9 z"),
              "\"t/a\\a\\b\\t\\n\\v\\f\\r\\\"\\\\\\001\\177\\303\\251 z\"");
    EXPECT_TRUE(git_quotes("a\"b"));
    EXPECT_TRUE(git_quotes("a\\b"));
    EXPECT_TRUE(git_quotes("\xc3\xa9"));
    EXPECT_FALSE(git_quotes("a b-c.xml"));
}

TEST(PrintableName, QuotesANameThatWouldReadAsQuoted) {
    EXPECT_EQ(printable_name("\"a\\nb\""), "\"\\\"a\\\\nb\\\"\"");
    EXPECT_EQ(printable_name("t/\"a\""), "t/\"a\"");
}

TEST(CaretUnderEscaped, StaysUnderItsCharacter) {
    // libxml2's caret under the 'x' after ESC and a tab: one byte each.
    EXPECT_EQ(caret_under_escaped("\x1b\tx", " \t^"), "    \t^");
    EXPECT_EQ(caret_under_escaped("\xff\xfe"
                                  "ab",
                                  "   ^"),
              "         ^");
    // Nothing escaped before it: as libxml2 made it.
    EXPECT_EQ(caret_under_escaped("ab\x1b", "  ^"), "  ^");
}

} // namespace
