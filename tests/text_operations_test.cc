#include "text_operations.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string run_operation(text_operation operation, const std::string &source) {
    // Zero-filled and exactly one byte longer than the source, as promised.
    std::vector<xmlChar> destination(source.size() + 1, 0);
    xmlChar *result =
        operation(destination.data(), reinterpret_cast<const xmlChar *>(source.c_str()));
    EXPECT_EQ(result, destination.data());
    return std::string(reinterpret_cast<const char *>(destination.data()));
}

struct text_case {
    std::string source;
    std::string leading;
    std::string trailing;
    std::string normalized;
};

void PrintTo(const text_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.source);
}

class TextOperations : public testing::TestWithParam<text_case> {};

TEST_P(TextOperations, GiveTheExpectedResult) {
    const text_case &c = GetParam();
    EXPECT_EQ(run_operation(trim_leading_space, c.source), c.leading);
    EXPECT_EQ(run_operation(trim_trailing_space, c.source), c.trailing);
    EXPECT_EQ(run_operation(normalize_space, c.source), c.normalized);
}

TEST_P(TextOperations, AreIdempotent) {
    for (text_operation operation : {trim_leading_space, trim_trailing_space, normalize_space}) {
        std::string once = run_operation(operation, GetParam().source);
        EXPECT_EQ(run_operation(operation, once), once);
    }
}

TEST_P(TextOperations, TrimmedAndNormalizedLeaveOnlySingleInnerSpaces) {
    std::string result = run_operation(
        normalize_space,
        run_operation(trim_trailing_space, run_operation(trim_leading_space, GetParam().source)));
    if (!result.empty()) {
        EXPECT_FALSE(is_space_byte(result.front()));
        EXPECT_FALSE(is_space_byte(result.back()));
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (is_space_byte(result[i])) {
            EXPECT_EQ(result[i], ' ');
            EXPECT_FALSE(i + 1 < result.size() && is_space_byte(result[i + 1]));
        }
    }
}

const std::string nbsp = "\xC2\xA0";
const std::string e_acute = "\xC3\xA9";

INSTANTIATE_TEST_SUITE_P(
    Table, TextOperations,
    testing::Values(
        text_case{"", "", "", ""}, text_case{" ", "", "", " "}, text_case{"   ", "", "", " "},
        text_case{"\t", "", "", " "}, text_case{" a ", "a ", " a", " a "},
        text_case{"a  b", "a  b", "a  b", "a b"},
        text_case{"a \t\n b", "a \t\n b", "a \t\n b", "a b"}, text_case{"x", "x", "x", "x"},
        text_case{"\t\n\v\f\r x \r\n", "x \r\n", "\t\n\v\f\r x", " x "},
        text_case{"  x", "x", "  x", " x"}, text_case{"x  ", "x  ", "x", "x "},
        text_case{nbsp + "a" + nbsp, nbsp + "a" + nbsp, nbsp + "a" + nbsp, nbsp + "a" + nbsp},
        text_case{" " + e_acute + " ", e_acute + " ", " " + e_acute, " " + e_acute + " "},
        // Control bytes that are not whitespace, and bytes from 0x80 up.
        text_case{"\x01 \x1F", "\x01 \x1F", "\x01 \x1F", "\x01 \x1F"},
        text_case{"\x80\xFF\xA0\x85", "\x80\xFF\xA0\x85", "\x80\xFF\xA0\x85", "\x80\xFF\xA0\x85"},
        text_case{"\n  a  \t b\n\n", "a  \t b\n\n", "\n  a  \t b", " a b "}));

TEST(IsSpaceByte, HoldsForExactlySixBytes) {
    for (int byte = 0; byte < 256; ++byte) {
        bool expected = byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
        EXPECT_EQ(is_space_byte(static_cast<unsigned char>(byte)), expected) << byte;
    }
}

} // namespace
