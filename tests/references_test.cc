/*
 * Checks how one reference is read from its '&' on: what kind it is, the character it stands for
 * and how many bytes it takes. Three tables feed the same parameterized test: numeric references
 * to characters, the predefined entities with near misses, and what is refused. The length runs
 * from '&' through ';' for refused references too, and is 0 when no ';' lies within the size
 * given. A separate test moves that size by a byte to check that the search for ';' stops there.
 */
#include "references.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// A number naming a character XML allows, or one of the five predefined entities.
constexpr auto character = reference_reading::character;
// No ';' within the size given, whatever comes after the '&'.
constexpr auto unterminated = reference_reading::unterminated;
// After "&#" or "&#x" comes something that is no digit of that base, as in &#6A; or &#X41;.
constexpr auto not_a_reference = reference_reading::not_a_reference;
// Nothing but digits of the base, or none at all, yet no character XML allows: &#0; and &#; both
// read so.
constexpr auto not_allowed = reference_reading::not_allowed;
// No '#' right after the '&' and no predefined name, which takes in even the empty name of &;.
constexpr auto other_entity = reference_reading::other_entity;

// One row. The code is compared for the reading character alone; the 0 in other rows is a filler
// and does not say what read_reference leaves there.
struct reference_case {
    std::string text; // read whole, from its '&'
    reference_reading reading;
    unsigned code; // for a character
    std::size_t length;
};

// gtest finds this by the argument's type. PrintToString quotes and escapes the text, so a failing
// row can be told by its input.
void PrintTo(const reference_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.text);
}

class ReadReference : public testing::TestWithParam<reference_case> {};

TEST_P(ReadReference, ReadsTo) {
    const reference_case &c = GetParam();
    // The size is that of the whole text, so in "&#x20;rest" the reader itself has to stop at the
    // ';' and report 6, not 10.
    reference read =
        read_reference(reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size());
    // An enum class has no stream output of its own; as ints, a failure shows the two readings as
    // numbers.
    EXPECT_EQ(static_cast<int>(read.reading), static_cast<int>(c.reading));
    if (c.reading == character) {
        EXPECT_EQ(read.code, c.code);
    }
    // Checked for every reading, so a refused reference must still tell where it ends.
    EXPECT_EQ(read.length, c.length);
}

// Zeros add to the length but not to the code: 2 bytes for "&#", 28 digits and the ';' make 31.
// 0xD7FF and 0xE000 lie on either side of the surrogates, 0xFFFD is the last before the excluded
// 0xFFFE and 0xFFFF, and 1114111 is 0x10FFFF in decimal.
INSTANTIATE_TEST_SUITE_P(
    Characters, ReadReference,
    testing::Values(
        reference_case{.text = "&#65;", .reading = character, .code = 65, .length = 5},
        reference_case{.text = "&#x41;", .reading = character, .code = 0x41, .length = 6},
        reference_case{.text = "&#xaF;", .reading = character, .code = 0xAF, .length = 6},
        reference_case{.text = "&#9;", .reading = character, .code = 9, .length = 4},
        reference_case{.text = "&#x20;rest", .reading = character, .code = 0x20, .length = 6},
        // Leading zeros, however many.
        reference_case{.text = "&#0000000000000000000000000065;",
                       .reading = character,
                       .code = 65,
                       .length = 31},
        reference_case{.text = "&#x000000000000000000000000010FFFF;",
                       .reading = character,
                       .code = 0x10FFFF,
                       .length = 35},
        // The edges of the characters XML allows.
        reference_case{.text = "&#xD7FF;", .reading = character, .code = 0xD7FF, .length = 8},
        reference_case{.text = "&#xE000;", .reading = character, .code = 0xE000, .length = 8},
        reference_case{.text = "&#xFFFD;", .reading = character, .code = 0xFFFD, .length = 8},
        reference_case{.text = "&#x10000;", .reading = character, .code = 0x10000, .length = 9},
        reference_case{
            .text = "&#1114111;", .reading = character, .code = 0x10FFFF, .length = 10}));

// A name must match whole and in lower case: AMP, ampx and am are all other entities, neither
// folded nor matched by prefix.
INSTANTIATE_TEST_SUITE_P(
    Predefined, ReadReference,
    testing::Values(
        reference_case{.text = "&amp;", .reading = character, .code = '&', .length = 5},
        reference_case{.text = "&lt;", .reading = character, .code = '<', .length = 4},
        reference_case{.text = "&gt;", .reading = character, .code = '>', .length = 4},
        reference_case{.text = "&quot;", .reading = character, .code = '"', .length = 6},
        reference_case{.text = "&apos;", .reading = character, .code = '\'', .length = 6},
        reference_case{.text = "&AMP;", .reading = other_entity, .code = 0, .length = 5},
        reference_case{.text = "&ampx;", .reading = other_entity, .code = 0, .length = 6},
        reference_case{.text = "&am;", .reading = other_entity, .code = 0, .length = 4},
        reference_case{.text = "&;", .reading = other_entity, .code = 0, .length = 2},
        reference_case{.text = "&nbsp;", .reading = other_entity, .code = 0, .length = 6},
        reference_case{.text = "&x#65;", .reading = other_entity, .code = 0, .length = 6}));

// Cut to 64 or 32 bits, both overlong numbers would leave 65, a valid 'A': the decimal one is 2 to
// the 64th plus 65. They must stay too large whatever the digits after the overflow are.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReadReference,
    testing::Values(
        reference_case{.text = "&#0;", .reading = not_allowed, .code = 0, .length = 4},
        reference_case{.text = "&#x8;", .reading = not_allowed, .code = 0, .length = 5},
        reference_case{.text = "&#xB;", .reading = not_allowed, .code = 0, .length = 5},
        reference_case{.text = "&#xD800;", .reading = not_allowed, .code = 0, .length = 8},
        reference_case{.text = "&#xDFFF;", .reading = not_allowed, .code = 0, .length = 8},
        reference_case{.text = "&#xFFFE;", .reading = not_allowed, .code = 0, .length = 8},
        reference_case{.text = "&#x110000;", .reading = not_allowed, .code = 0, .length = 10},
        reference_case{.text = "&#1114112;", .reading = not_allowed, .code = 0, .length = 10},
        // Digits past the largest character do not wrap round.
        reference_case{
            .text = "&#x100000000000000041;", .reading = not_allowed, .code = 0, .length = 22},
        reference_case{
            .text = "&#18446744073709551681;", .reading = not_allowed, .code = 0, .length = 23},
        // No digits at all.
        reference_case{.text = "&#;", .reading = not_allowed, .code = 0, .length = 3},
        reference_case{.text = "&#x;", .reading = not_allowed, .code = 0, .length = 4},
        // Only a lower-case x, and only the digits of its base.
        reference_case{.text = "&#X41;", .reading = not_a_reference, .code = 0, .length = 6},
        reference_case{.text = "&#41a;", .reading = not_a_reference, .code = 0, .length = 6},
        reference_case{.text = "&#6A;", .reading = not_a_reference, .code = 0, .length = 5},
        reference_case{.text = "&#xG;", .reading = not_a_reference, .code = 0, .length = 5},
        reference_case{.text = "&# 65;", .reading = not_a_reference, .code = 0, .length = 6},
        reference_case{.text = "&#-65;", .reading = not_a_reference, .code = 0, .length = 6},
        reference_case{.text = "&#65 ;", .reading = not_a_reference, .code = 0, .length = 6},
        reference_case{.text = "&#xx41;", .reading = not_a_reference, .code = 0, .length = 7},
        // No ';' within the size.
        reference_case{.text = "&", .reading = unterminated, .code = 0, .length = 0},
        reference_case{.text = "&amp", .reading = unterminated, .code = 0, .length = 0},
        reference_case{.text = "&#65", .reading = unterminated, .code = 0, .length = 0},
        reference_case{.text = "&#x", .reading = unterminated, .code = 0, .length = 0},
        reference_case{.text = "&#", .reading = unterminated, .code = 0, .length = 0}));

// The text holds &lt; at bytes 0 to 3 and &#65; at 4 to 8. With size 3 or, from byte 4, size 4,
// the ';' is in memory just past the limit and must not be seen; one byte more completes the
// reference.
TEST(ReadReference, LooksForItsEndOnlyWithinTheSize) {
    const auto *text = reinterpret_cast<const unsigned char *>("&lt;&#65;");
    EXPECT_EQ(read_reference(text, 3).reading, unterminated);
    EXPECT_EQ(read_reference(text, 4).reading, character);
    EXPECT_EQ(read_reference(text + 4, 4).reading, unterminated);
    reference read = read_reference(text + 4, 5);
    EXPECT_EQ(read.reading, character);
    EXPECT_EQ(read.code, 65u);
    EXPECT_EQ(read.length, 5u);
}

} // namespace
