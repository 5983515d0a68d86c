/*
 * Checks read_reference, which reads one XML reference from its '&' and tells its kind, its
 * character and its length. Three tables feed the same parameterized test: references to
 * characters, named entities, and references that are refused or unfinished. A last test varies
 * the size passed in, which must bound the search for ';'.
 */
#include "references.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr auto character = reference_reading::character;
constexpr auto unterminated = reference_reading::unterminated;
constexpr auto not_a_reference = reference_reading::not_a_reference;
constexpr auto not_allowed = reference_reading::not_allowed;
constexpr auto other_entity = reference_reading::other_entity;

// The length counts the bytes from '&' through ';', also for a refused reference, and is 0 for an
// unterminated one. Where there is no character, code is a filler 0.
struct reference_case {
    std::string text; // read whole, from its '&'
    reference_reading reading;
    unsigned code; // for a character
    std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// reference_case.
void PrintTo(const reference_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.text);
}

class ReadReference : public testing::TestWithParam<reference_case> {};

// The code is compared only where a character is expected, so an entry of another kind says
// nothing about it. The readings are compared as int, which a failure can print as numbers.
TEST_P(ReadReference, ReadsTo) {
    const reference_case &c = GetParam();
    reference read =
        read_reference(reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size());
    EXPECT_EQ(static_cast<int>(read.reading), static_cast<int>(c.reading));
    if (c.reading == character) {
        EXPECT_EQ(read.code, c.code);
    }
    EXPECT_EQ(read.length, c.length);
}

// "&#x20;rest" has length 6: reading stops at the ';' and what follows does not count. 1114111 is
// 0x10FFFF in decimal, the last code point there is.
INSTANTIATE_TEST_SUITE_P(
    Characters, ReadReference,
    testing::Values(reference_case{"&#65;", character, 65, 5},
                    reference_case{"&#x41;", character, 0x41, 6},
                    reference_case{"&#xaF;", character, 0xAF, 6},
                    reference_case{"&#9;", character, 9, 4},
                    reference_case{"&#x20;rest", character, 0x20, 6},
                    // Leading zeros, however many.
                    reference_case{"&#0000000000000000000000000065;", character, 65, 31},
                    reference_case{"&#x000000000000000000000000010FFFF;", character, 0x10FFFF, 35},
                    // The edges of the characters XML allows.
                    reference_case{"&#xD7FF;", character, 0xD7FF, 8},
                    reference_case{"&#xE000;", character, 0xE000, 8},
                    reference_case{"&#xFFFD;", character, 0xFFFD, 8},
                    reference_case{"&#x10000;", character, 0x10000, 9},
                    reference_case{"&#1114111;", character, 0x10FFFF, 10}));

// Names match whole and by case: "&am;" and "&ampx;" are one letter short and one letter long of
// "&amp;" and count as other entities, as does "&AMP;".
INSTANTIATE_TEST_SUITE_P(Predefined, ReadReference,
                         testing::Values(reference_case{"&amp;", character, '&', 5},
                                         reference_case{"&lt;", character, '<', 4},
                                         reference_case{"&gt;", character, '>', 4},
                                         reference_case{"&quot;", character, '"', 6},
                                         reference_case{"&apos;", character, '\'', 6},
                                         reference_case{"&AMP;", other_entity, 0, 5},
                                         reference_case{"&ampx;", other_entity, 0, 6},
                                         reference_case{"&am;", other_entity, 0, 4},
                                         reference_case{"&;", other_entity, 0, 2},
                                         reference_case{"&nbsp;", other_entity, 0, 6},
                                         reference_case{"&x#65;", other_entity, 0, 6}));

// The two long numbers are 2^68 + 0x41 and 2^64 + 65, which would both come out as 'A' if the sum
// wrapped at 64 bits. 0xD800 to 0xDFFF are surrogates, and 1114112 is 0x110000, one past the last
// code point.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReadReference,
    testing::Values(
        reference_case{"&#0;", not_allowed, 0, 4}, reference_case{"&#x8;", not_allowed, 0, 5},
        reference_case{"&#xB;", not_allowed, 0, 5}, reference_case{"&#xD800;", not_allowed, 0, 8},
        reference_case{"&#xDFFF;", not_allowed, 0, 8},
        reference_case{"&#xFFFE;", not_allowed, 0, 8},
        reference_case{"&#x110000;", not_allowed, 0, 10},
        reference_case{"&#1114112;", not_allowed, 0, 10},
        // Digits past the largest character do not wrap round.
        reference_case{"&#x100000000000000041;", not_allowed, 0, 22},
        reference_case{"&#18446744073709551681;", not_allowed, 0, 23},
        // No digits at all.
        reference_case{"&#;", not_allowed, 0, 3}, reference_case{"&#x;", not_allowed, 0, 4},
        // Only a lower-case x, and only the digits of its base.
        reference_case{"&#X41;", not_a_reference, 0, 6},
        reference_case{"&#41a;", not_a_reference, 0, 6},
        reference_case{"&#6A;", not_a_reference, 0, 5},
        reference_case{"&#xG;", not_a_reference, 0, 5},
        reference_case{"&# 65;", not_a_reference, 0, 6},
        reference_case{"&#-65;", not_a_reference, 0, 6},
        reference_case{"&#65 ;", not_a_reference, 0, 6},
        reference_case{"&#xx41;", not_a_reference, 0, 7},
        // No ';' within the size.
        reference_case{"&", unterminated, 0, 0}, reference_case{"&amp", unterminated, 0, 0},
        reference_case{"&#65", unterminated, 0, 0}, reference_case{"&#x", unterminated, 0, 0},
        reference_case{"&#", unterminated, 0, 0}));

// The text holds "&lt;" in bytes 0 to 3 and "&#65;" in bytes 4 to 8. Each is read once with its
// ';' just outside the size and once just inside. The ';' is in memory both times, so only the
// size can make a reading unterminated.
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
