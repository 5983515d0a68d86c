/*
 * Checks how the bytes of a document's span stand for characters, and which edits of those bytes
 * remove whitespace runs or make them one space to reach a wanted text. Small helpers put a source
 * inside a larger buffer, run the code under test and write the edits as short strings that tables
 * can hold. Edits from the tables are also applied and the result decoded again. Trimming in one
 * pass is then compared with decoding, trimming and searching for edits, and the scan paths with
 * each other. The last tests cover decoding, references and the descriptions of encodings.
 */
#include "source_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Spans keep a pointer to the returned description, so it has to outlive the call: it lives in a
// static map, whose elements stay in place as others are added. A null name shares the entry of
// the empty one.
const source_encoding &encoding_named(const char *name) {
    static std::map<std::string, source_encoding> described;
    auto [found, added] = described.try_emplace(name ? name : "");
    // Only a name's first use describes it. If that fails, the failure is reported once and the
    // entry stays in the map, so later calls return it without a new report.
    if (added && !describe_source_encoding(name, found->second)) {
        ADD_FAILURE() << name << " cannot be described";
    }
    return found->second;
}

// The span's bytes lie between a byte before and what is written after
// them, so that the offsets are the whole source's and nothing past the
// span is read.
struct framed {
    // The span points into this string, so the bytes must stay alive and unchanged for as long as
    // the span is used.
    std::string bytes;
    source_span span;
};

framed frame(const std::string &source, const std::string &after, value_form form,
             const char *encoding) {
    framed result{.bytes = "<" + source + after, .span = {}};
    // The pointer is to the start of the whole buffer and the range counts from there, end
    // exclusive: for the source "a b" the buffer starts "<a b" and the range is 1 to 4.
    result.span = {.bytes = reinterpret_cast<const unsigned char *>(result.bytes.data()),
                   .range = {.begin = 1, .end = 1 + source.size()},
                   .form = form,
                   .encoding = &encoding_named(encoding)};
    return result;
}

// "b-e" deleted, "b-e_" replaced by one space, offsets within the span.
std::string describe(const std::vector<source_edit> &edits) {
    std::string text;
    for (const source_edit &edit : edits) {
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, wrongly)
        // on a const char * + std::string inlined.
        if (!text.empty()) {
            text += ' ';
        }
        // Takes off the one byte that frame puts before the source: an edit from 2 to 4 with a
        // space is written "1-3_".
        text += std::to_string(edit.begin - 1);
        text += '-';
        text += std::to_string(edit.end - 1);
        if (edit.space) {
            text += '_';
        }
    }
    return text;
}

// Sink for edits: list is the pointer given beside this function and must be a vector of
// source_edit. Returning true lets the search go on; false would make the whole call fail.
bool add_edit(void *list, source_edit edit) {
    static_cast<std::vector<source_edit> *>(list)->push_back(edit);
    return true;
}

// Nothing returned means that wanted cannot be reached, while an empty list means that the source
// already stands for it. Edits collected before a refusal are dropped, as they are no complete
// answer.
std::optional<std::vector<source_edit>> run_edits_for(const source_span &span,
                                                      const std::string &wanted) {
    std::vector<source_edit> edits;
    if (!edits_for(span, reinterpret_cast<const xmlChar *>(wanted.data()), wanted.size(),
                   {.list = &edits, .add = add_edit})) {
        return std::nullopt;
    }
    return edits;
}

std::optional<std::string> decoded(const source_span &span) {
    // Four bytes, the most UTF-8 needs for a character, for each source byte, and one for the
    // closing zero. The fill of 'x' keeps the check for that zero from passing on a buffer that
    // was zero anyway.
    std::vector<xmlChar> out((span.range.end - span.range.begin) * 4 + 1, 'x');
    long length = decode_span(span, out.data());
    // A negative length means that the span holds something that stands for no character, such as
    // an unknown entity.
    if (length < 0) {
        return std::nullopt;
    }
    // The zero is written right after the text and is not part of the returned length.
    EXPECT_EQ(out[static_cast<std::size_t>(length)], '\0');
    return std::string(reinterpret_cast<const char *>(out.data()),
                       static_cast<std::size_t>(length));
}

constexpr value_form text = value_form::text;
constexpr value_form attribute = value_form::attribute;
// Null in the edits column. It differs from "", which expects success with no edits.
const char *const refused = nullptr;

// One row, used by both tests below. The edits are expected exactly: another set that reaches the
// same wanted text, such as two adjoining edits in place of one, fails.
struct edit_case {
    std::string source;
    value_form form;
    std::string wanted;
    const char *edits; // as describe() writes them; refused: edits_for is false
    // Null is described as no single-byte encoding, and the rows that leave it so hold UTF-8.
    const char *encoding = nullptr;
    // Bytes that follow the span in the buffer. They must not change the result, even a line feed
    // after a CR or a ';' after an open reference.
    std::string after = "";
};

void PrintTo(const edit_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.source) << (c.form == text ? " text" : " attribute") << " -> "
         << testing::PrintToString(c.wanted);
}

// Both tests below run for each row of each table instantiated for this class.
class EditsFor : public testing::TestWithParam<edit_case> {};

TEST_P(EditsFor, MakeExactlyTheseEdits) {
    const edit_case &c = GetParam();
    framed source = frame(c.source, c.after, c.form, c.encoding);
    std::optional<std::vector<source_edit>> edits = run_edits_for(source.span, c.wanted);
    if (!c.edits) {
        // The message is built only if the check fails, and then edits holds a value, so the
        // dereference is never reached for an empty one.
        EXPECT_FALSE(edits) << describe(*edits);
        return;
    }
    ASSERT_TRUE(edits);
    EXPECT_EQ(describe(*edits), c.edits);

    // The source with the edits made stands for wanted.
    std::string edited = c.source;
    // Goes from the last edit to the first, since a replacement shifts all that follows it. With
    // "0-2 5-7" on "  a b  ", removing 5-7 leaves offsets 0 to 2 valid; the other way round, 5-7
    // would point past the text.
    for (auto edit = edits->rbegin(); edit != edits->rend(); ++edit) {
        // Puts one or no space in place of the bytes. The 1 is the same shift as in describe, as
        // edited has no byte before it.
        edited.replace(edit->begin - 1, edit->end - edit->begin, edit->space ? 1 : 0, ' ');
    }
    framed result = frame(edited, c.after, c.form, c.encoding);
    // Decoded under the same form, encoding and following bytes, the edited source must give
    // wanted, so a row whose edits do not lead to its wanted text fails too.
    EXPECT_EQ(decoded(result.span), c.wanted) << testing::PrintToString(edited);
}

// Uses only the source of a row, so rows that expect a refusal count here as well. Asking for what
// a source already stands for must need no edits, however its whitespace is written.
TEST_P(EditsFor, LeaveWhatTheSourceStandsForAsItIs) {
    const edit_case &c = GetParam();
    framed source = frame(c.source, c.after, c.form, c.encoding);
    std::optional<std::string> itself = decoded(source.span);
    // A source such as "a&foo;b" does not decode, so there is no text to ask for and the row
    // passes.
    if (itself) {
        std::optional<std::vector<source_edit>> edits = run_edits_for(source.span, *itself);
        ASSERT_TRUE(edits);
        EXPECT_EQ(describe(*edits), "");
    }
}

const std::string e_acute = "\xC3\xA9";
// The no-break space, U+00A0, is not whitespace in XML, so the rows expect it to stay while the
// spaces beside it go.
const std::string nbsp = "\xC2\xA0";

// A run is the longest stretch of whitespace, whichever way each piece is written, and is edited
// as one: in "a &#10;b" the space at 1 and the reference at 2 to 6 give "1-7_". Runs are judged
// one by one, so " a  b\t" keeps its leading space and has the other two replaced. A run that
// already stands for what is wanted gets no edit, even when it is a reference such as &#32;.
INSTANTIATE_TEST_SUITE_P(
    Whitespace, EditsFor,
    testing::Values(
        edit_case{.source = "", .form = text, .wanted = "", .edits = ""},
        edit_case{.source = "abc", .form = text, .wanted = "abc", .edits = ""},
        edit_case{.source = "  a b  ", .form = text, .wanted = "a b", .edits = "0-2 5-7"},
        edit_case{.source = " \t\n", .form = text, .wanted = "", .edits = "0-3"},
        edit_case{.source = "a \n\t b", .form = text, .wanted = "a \n\t b", .edits = ""},
        edit_case{.source = "a \n\t b", .form = text, .wanted = "ab", .edits = "1-5"},
        edit_case{.source = "a \n\t b", .form = text, .wanted = "a b", .edits = "1-5_"},
        edit_case{.source = "a\tb", .form = text, .wanted = "a b", .edits = "1-2_"},
        edit_case{.source = "a  b", .form = text, .wanted = "a b", .edits = "1-3_"},
        edit_case{.source = "a b", .form = text, .wanted = "a b", .edits = ""},
        edit_case{.source = " a  b\t", .form = text, .wanted = " a b ", .edits = "2-4_ 5-6_"},
        // Eight bytes at a time where they are the same.
        edit_case{.source = "abcdefghijkl   m",
                  .form = text,
                  .wanted = "abcdefghijkl m",
                  .edits = "12-15_"},
        edit_case{.source = "abcdefg  hijklmno",
                  .form = text,
                  .wanted = "abcdefg hijklmno",
                  .edits = "7-9_"},
        edit_case{.source = "abcdefgh" + e_acute + "  ",
                  .form = text,
                  .wanted = "abcdefgh" + e_acute,
                  .edits = "10-12"},
        // Whitespace written as references.
        edit_case{.source = "a&#32;b", .form = text, .wanted = "a b", .edits = ""},
        edit_case{.source = "a&#32;b", .form = text, .wanted = "ab", .edits = "1-6"},
        edit_case{.source = "&#x9;x&#10;", .form = text, .wanted = "\tx\n", .edits = ""},
        edit_case{.source = "&#x9;x&#10;", .form = text, .wanted = "x", .edits = "0-5 6-11"},
        edit_case{.source = "a &#10;b", .form = text, .wanted = "a b", .edits = "1-7_"},
        edit_case{.source = "a&#32;&#32;b", .form = text, .wanted = "a b", .edits = "1-11_"},
        edit_case{.source = "a&#13;b", .form = text, .wanted = "a\rb", .edits = ""},
        edit_case{.source = "a&#13;b", .form = text, .wanted = "a b", .edits = "1-6_"},
        edit_case{
            .source = "a&#x20; \t&#9;b", .form = attribute, .wanted = "a b", .edits = "1-13_"},
        // Line ends: CR LF and a lone CR are one line feed in content, one
        // space in an attribute value, where a tab and a line feed are too.
        edit_case{.source = "a\r\nb", .form = text, .wanted = "a\nb", .edits = ""},
        edit_case{.source = "a\rb", .form = text, .wanted = "a\nb", .edits = ""},
        edit_case{.source = "a\r\rb", .form = text, .wanted = "a\n\nb", .edits = ""},
        edit_case{.source = "a\r\nb", .form = text, .wanted = "a b", .edits = "1-3_"},
        edit_case{.source = "a \r\n b", .form = text, .wanted = "a b", .edits = "1-5_"},
        edit_case{.source = "\r\n", .form = text, .wanted = "", .edits = "0-2"},
        edit_case{.source = "a\r\nb", .form = attribute, .wanted = "a b", .edits = ""},
        edit_case{.source = "a\rb", .form = attribute, .wanted = "a b", .edits = ""},
        edit_case{.source = "a\t\nb", .form = attribute, .wanted = "a  b", .edits = ""},
        edit_case{.source = "a\t\nb", .form = attribute, .wanted = "a b", .edits = "1-3_"},
        edit_case{.source = "a\r\n\r\nb", .form = attribute, .wanted = "a b", .edits = "1-5_"},
        edit_case{.source = "a\r\nb", .form = attribute, .wanted = "ab", .edits = "1-3"},
        // A CR that ends the span is alone whatever follows it.
        edit_case{.source = "a\r",
                  .form = text,
                  .wanted = "a",
                  .edits = "1-2",
                  .encoding = nullptr,
                  .after = "\n"},
        edit_case{.source = "a\r",
                  .form = text,
                  .wanted = "a\n",
                  .edits = "",
                  .encoding = nullptr,
                  .after = "\n"},
        // Predefined entities and references to other characters are no
        // whitespace, beside it or between runs of it.
        edit_case{.source = "&amp; x", .form = text, .wanted = "& x", .edits = ""},
        edit_case{.source = " &lt; ", .form = text, .wanted = "<", .edits = "0-1 5-6"},
        edit_case{.source = "&gt;\n\n&gt;", .form = text, .wanted = "> >", .edits = "4-6_"},
        edit_case{.source = "x &quot;&apos; y", .form = text, .wanted = "x \"' y", .edits = ""},
        edit_case{.source = " &#65; ", .form = text, .wanted = "A", .edits = "0-1 6-7"},
        edit_case{.source = " &#xA0; ", .form = text, .wanted = nbsp, .edits = "0-1 7-8"},
        edit_case{.source = "&#xe9;\t&#233;",
                  .form = attribute,
                  .wanted = e_acute + " " + e_acute,
                  .edits = ""},
        edit_case{
            .source = "&#x1F600; ", .form = text, .wanted = "\xF0\x9F\x98\x80", .edits = "9-10"}));

// Offsets count source bytes, while wanted is UTF-8, so the two drift apart: in "caf\xE9 \t x" the
// accented letter is one byte in the source and two in wanted, and the run is still at 4 to 7. In
// ISO-8859-15, \xA4 is the euro sign, three bytes in UTF-8. \x80 is no ASCII character, so that
// row is refused.
INSTANTIATE_TEST_SUITE_P(SingleByte, EditsFor,
                         testing::Values(edit_case{.source = "caf\xE9 \t x",
                                                   .form = text,
                                                   .wanted = "caf" + e_acute + " x",
                                                   .edits = "4-7_",
                                                   .encoding = "ISO-8859-1"},
                                         edit_case{.source = "\xE9\r\n",
                                                   .form = text,
                                                   .wanted = e_acute + "\n",
                                                   .edits = "",
                                                   .encoding = "ISO-8859-1"},
                                         edit_case{.source = "\xE9\r\n\xE9",
                                                   .form = attribute,
                                                   .wanted = e_acute + e_acute,
                                                   .edits = "1-3",
                                                   .encoding = "ISO-8859-1"},
                                         edit_case{.source = " \xA0 ",
                                                   .form = text,
                                                   .wanted = nbsp,
                                                   .edits = "0-1 2-3",
                                                   .encoding = "ISO-8859-1"},
                                         edit_case{.source = "\xA4 ",
                                                   .form = text,
                                                   .wanted = "\xE2\x82\xAC",
                                                   .edits = "1-2",
                                                   .encoding = "ISO-8859-15"},
                                         edit_case{.source = "a  b",
                                                   .form = text,
                                                   .wanted = "a b",
                                                   .edits = "1-3_",
                                                   .encoding = "ASCII"},
                                         // Bytes of the single-byte encoding are not UTF-8.
                                         edit_case{.source = "\xC3\xA9",
                                                   .form = text,
                                                   .wanted = e_acute,
                                                   .edits = refused,
                                                   .encoding = "ISO-8859-1"},
                                         edit_case{.source = "a \x80",
                                                   .form = text,
                                                   .wanted = "a ",
                                                   .edits = refused,
                                                   .encoding = "ASCII"}));

// A run may stay as it is, go, or become one space; it cannot be cut down to its tab or turned
// into a line feed, and none can be added. Rows of eight or more equal bytes, such as "abcdefg\r",
// show that matching bytes are not enough: a CR or an '&' among them still has to be read for what
// it stands for.
INSTANTIATE_TEST_SUITE_P(
    Refused, EditsFor,
    testing::Values(
        // Wanted differs in something other than whitespace runs removed or
        // made one space.
        edit_case{.source = "a b", .form = text, .wanted = "a c", .edits = refused},
        edit_case{.source = "ab", .form = text, .wanted = "a b", .edits = refused},
        edit_case{.source = "a b", .form = text, .wanted = "a  b", .edits = refused},
        edit_case{.source = "a \t b", .form = text, .wanted = "a\tb", .edits = refused},
        edit_case{.source = "a  b", .form = text, .wanted = "a\nb", .edits = refused},
        edit_case{.source = "abc", .form = text, .wanted = "ab", .edits = refused},
        edit_case{.source = "ab", .form = text, .wanted = "abc", .edits = refused},
        edit_case{.source = "", .form = text, .wanted = " ", .edits = refused},
        edit_case{.source = "a\r\nb", .form = text, .wanted = "a\r\nb", .edits = refused},
        edit_case{.source = "a\r\nb", .form = text, .wanted = "a\rb", .edits = refused},
        edit_case{.source = "a&lt;", .form = text, .wanted = "a <", .edits = refused},
        // The same bytes, standing for other characters.
        edit_case{.source = "a\tb", .form = attribute, .wanted = "a\tb", .edits = refused},
        edit_case{
            .source = "&lt;abcdefgh", .form = text, .wanted = "&lt;abcdefgh", .edits = refused},
        edit_case{.source = "abcdefg\r", .form = text, .wanted = "abcdefg\r", .edits = refused},
        // What is no character or predefined reference.
        edit_case{.source = "a&foo;b", .form = text, .wanted = "a&foo;b", .edits = refused},
        edit_case{.source = "a &foo; b", .form = text, .wanted = "a b", .edits = refused},
        edit_case{.source = "a&#0;b", .form = text, .wanted = "ab", .edits = refused},
        edit_case{.source = "a &amp",
                  .form = text,
                  .wanted = "a&amp",
                  .edits = refused,
                  .encoding = nullptr,
                  .after = ";"}));

// "a  b" needs one edit to become "a b", so the refusing sink makes the call fail. Asked for its
// own text it needs none, and the same sink does no harm.
TEST(EditsForSink, FailsWhenItRefusesAnEdit) {
    framed source = frame("a  b", "", text, nullptr);
    auto refuse = [](void *, source_edit) { return false; };
    EXPECT_FALSE(edits_for(source.span, BAD_CAST "a b", 3, {.list = nullptr, .add = refuse}));
    EXPECT_TRUE(edits_for(source.span, BAD_CAST "a  b", 4, {.list = nullptr, .add = refuse}));
}

// The one-pass edits of a trimming against the two passes they stand in
// for: the decoded text trimmed by edit_space, then edits_for against the
// source. Both must make the same edits, for every combination of edits,
// with whitespace written as bytes, line ends and references.
std::optional<std::vector<source_edit>>
run_edits_for_trimming(const source_span &span, std::size_t length, space_edits trimming) {
    std::vector<source_edit> edits;
    // The length is that of the decoded text in bytes, not of the source: 3 for "a&#32;b". The
    // call fails if it does not match.
    if (!edits_for_trimming(span, length, trimming, {.list = &edits, .add = add_edit})) {
        return std::nullopt;
    }
    return edits;
}

// Holds the one-pass result against the longer way for one source. The ASSERT lines leave just
// this function, so the caller goes on with its next source.
void expect_same_edits_as_two_passes(const std::string &source, const char *encoding) {
    framed framed_source = frame(source, "", text, encoding);
    std::optional<std::string> characters = decoded(framed_source.span);
    ASSERT_TRUE(characters) << testing::PrintToString(source);
    // Each bit of the mask turns on one kind of edit, which gives all eight combinations, none
    // included. A failure message with "edits 5" means leading trim and normalizing, 1 + 4.
    for (unsigned mask = 0; mask < 8; ++mask) {
        space_edits trimming{.trim_leading = (mask & 1) != 0,
                             .trim_trailing = (mask & 2) != 0,
                             .normalize = (mask & 4) != 0};
        // A fresh copy for each mask, because edit_space overwrites the text and the next round
        // needs it whole.
        std::string wanted = *characters;
        auto *own = reinterpret_cast<xmlChar *>(wanted.data());
        // The same buffer is given as input and output; the returned length then cuts off what is
        // left over behind the edited text.
        wanted.resize(edit_space(own, own, wanted.size(), trimming));
        std::optional<std::vector<source_edit>> two_passes =
            run_edits_for(framed_source.span, wanted);
        std::optional<std::vector<source_edit>> one_pass =
            run_edits_for_trimming(framed_source.span, characters->size(), trimming);
        ASSERT_TRUE(two_passes) << testing::PrintToString(source);
        ASSERT_TRUE(one_pass) << testing::PrintToString(source) << " edits " << mask;
        // Compared as strings, so positions, order and the replacement by a space must all agree,
        // and a mismatch can be read in the message.
        EXPECT_EQ(describe(*one_pass), describe(*two_passes))
            << testing::PrintToString(source) << " edits " << mask;
    }
}

// The fixed sources put runs at the start, at the end and between words, written in different
// ways. The last one has a vertical tab and a form feed, which are whitespace in C but not in XML,
// so treating them differently in the two ways would show.
TEST(EditsForTrimming, MakeTheEditsOfTheTwoPasses) {
    for (const char *source : {"",
                               " ",
                               "a",
                               " a ",
                               "a  b",
                               "a&#32;b",
                               "&#32;",
                               "&#32;a",
                               "a&#32;",
                               " &#32; a",
                               "a&#10;b",
                               "a\r\nb",
                               "\r\n a \r\n",
                               "a\rb",
                               "&#9;x&#13;",
                               "x &amp; y",
                               "&lt; &gt;",
                               "a &#x20; b",
                               "a\t\t&#32;",
                               "caf\xC3\xA9  x",
                               "\xC2\xA0 a \xC2\xA0",
                               "\v a\f"}) {
        expect_same_edits_as_two_passes(source, nullptr);
    }
    // The same in a single-byte encoding, where \xA0 and \xE9 are whole characters and the decoded
    // text is longer than the source.
    for (const char *source : {"caf\xE9 \t x", " \xA0 ", "\xE9\r\n", "\xE9 &#32;\xE9  "}) {
        expect_same_edits_as_two_passes(source, "ISO-8859-1");
    }
    // Runs at every offset of a text with words, a reference and lone spaces.
    const std::string base = "ab cd&amp;ef g" + e_acute + "h ij";
    for (const char *run : {" ", "  ", "&#32;", "\r\n", "\n\t", "&#10; ", " &#x9;", "\r"}) {
        // The limit is included, so that a run is also put after the last character.
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::string source = base;
            source.insert(at, run);
            // A run put inside "&amp;" breaks the reference. Such a source does not decode, so
            // there is nothing to trim, and it is left out here.
            if (decoded(frame(source, "", text, nullptr).span)) {
                expect_same_edits_as_two_passes(source, nullptr);
            }
        }
    }
}

// The length given acts as a check on the decoding. " ab " decodes to 4 bytes, so 3 and 5 are both
// refused; "a&#32;b" and "a\r\nb" decode to 3, so their source sizes, 7 and 4, are refused.
TEST(EditsForTrimming, RefuseWhatIsNoCharacterOrNotTheLengthGiven) {
    constexpr space_edits all{.trim_leading = true, .trim_trailing = true, .normalize = true};
    struct refusal {
        const char *source;
        std::size_t length;
    };
    for (refusal c :
         {refusal{.source = "a &foo; b", .length = 7}, refusal{.source = "a&#0;b", .length = 2},
          refusal{.source = " ab ", .length = 3}, refusal{.source = " ab ", .length = 5},
          refusal{.source = "a&#32;b", .length = 7}, refusal{.source = "a\r\nb", .length = 4}}) {
        framed source = frame(c.source, "", text, nullptr);
        EXPECT_FALSE(run_edits_for_trimming(source.span, c.length, all)) << c.source;
    }
    framed source = frame("a  b", "", text, nullptr);
    auto refuse = [](void *, source_edit) { return false; };
    // "a  b" has a run to normalize, so the sink is asked and its refusal fails the call. With no
    // kind of edit turned on, the next call has nothing to hand to the sink and succeeds.
    EXPECT_FALSE(edits_for_trimming(source.span, 4, all, {.list = nullptr, .add = refuse}));
    EXPECT_TRUE(edits_for_trimming(source.span, 4, {}, {.list = nullptr, .add = refuse}));
}

// Both scan paths make the same edits, or both refuse, for every window of
// up to 136 bytes of a pattern (runs across the chunks of 64) at every
// start (a window may cut a reference or a character), with each
// combination of edits, as text and as an attribute value, in UTF-8 and in
// a single-byte encoding.
struct trimming_scan_case {
    // Ends up in the test's name, so it must be unique and made of letters and digits.
    const char *name;
    // Needs at least 151 bytes: a window starts at 15 at most and is up to 136 long. The test
    // checks the size of each window it cuts.
    std::string pattern;
    const char *encoding;
};

void PrintTo(const trimming_scan_case &c, std::ostream *out) {
    *out << c.name;
}

// Turns a path known at run time into the template argument, which has to be fixed when compiling;
// hence one branch for each path.
std::optional<std::vector<source_edit>> trimming_edits_on(scan_path path, const source_span &span,
                                                          std::size_t length,
                                                          space_edits trimming) {
    std::vector<source_edit> edits;
    // Stays false for a path that is not built in, which then looks like a refusal. The test asks
    // for the SSE2 path under the same condition as here.
    bool made = false;
#if FENWISK_SSE2_SCAN
    if (path == scan_path::sse2) {
        made = edits_for_trimming_on<scan_path::sse2>(span, length, trimming,
                                                      {.list = &edits, .add = add_edit});
    }
#endif
    if (path == scan_path::portable) {
        made = edits_for_trimming_on<scan_path::portable>(span, length, trimming,
                                                          {.list = &edits, .add = add_edit});
    }
    if (!made) {
        return std::nullopt;
    }
    return edits;
}

class TrimmingScanPaths : public testing::TestWithParam<trimming_scan_case> {};

// The portable path comes first in the list and is what the others are held against. Where SSE2 is
// not built in, it is compared with itself, and what remains is the check against decoding.
TEST_P(TrimmingScanPaths, MakeTheSameEditsAtEveryOffsetAndLength) {
    const trimming_scan_case &c = GetParam();
    std::vector<scan_path> paths{scan_path::portable};
#if FENWISK_SSE2_SCAN
    paths.push_back(scan_path::sse2);
#endif
    // 136 is two chunks of 64 and 8 bytes more, so the lengths cover an empty span, less than a
    // chunk, full chunks and a rest behind them.
    for (std::size_t length = 0; length <= 136; ++length) {
        // Moving the start shifts the pattern against the chunk borders, so a run or a reference
        // falls before, across and after them.
        for (std::size_t start = 0; start < 16; ++start) {
            std::string source = c.pattern.substr(start, length);
            ASSERT_EQ(source.size(), length);
            for (value_form form : {text, attribute}) {
                framed framed_source = frame(source, "", form, c.encoding);
                std::optional<std::string> characters = decoded(framed_source.span);
                // A source that does not decode has no right length. Its own size stands in, as
                // the call has to refuse it with any length.
                std::size_t size = characters ? characters->size() : length;
                for (unsigned mask = 0; mask < 8; ++mask) {
                    space_edits trimming{.trim_leading = (mask & 1) != 0,
                                         .trim_trailing = (mask & 2) != 0,
                                         .normalize = (mask & 4) != 0};
                    std::optional<std::vector<source_edit>> first =
                        trimming_edits_on(paths.front(), framed_source.span, size, trimming);
                    // The one-pass edits must succeed exactly where decoding does, with every
                    // mask, even with no edits asked for. Without this, all paths could be wrong
                    // in the same way and still agree.
                    EXPECT_EQ(first.has_value(), characters.has_value())
                        << testing::PrintToString(source) << " edits " << mask;
                    for (scan_path path : paths) {
                        std::optional<std::vector<source_edit>> edits =
                            trimming_edits_on(path, framed_source.span, size, trimming);
                        // Stops the test on a mismatch, so that below, when edits has a value,
                        // first has one too and can be dereferenced.
                        ASSERT_EQ(edits.has_value(), first.has_value())
                            << testing::PrintToString(source) << " edits " << mask;
                        if (edits) {
                            EXPECT_EQ(describe(*edits), describe(*first))
                                << testing::PrintToString(source) << " edits " << mask
                                << (form == text ? " text" : " attribute");
                        }
                    }
                }
            }
        }
    }
}

// Adds whole pieces in turn until there are at least 160 bytes, so the text may end a little past
// that. This covers the 151 bytes the windows reach; a smaller limit here must stay above that.
std::string repeated_pieces(const std::vector<std::string> &pieces) {
    std::string text;
    for (std::size_t i = 0; text.size() < 160; ++i) {
        text += pieces[i % pieces.size()];
    }
    return text;
}

// Runs of 15, 16 and 17 in LongRuns lie around the 16 bytes of an SSE2 register. In
// LoneSpacesAndCharacters each run is one space, so normalizing alone has nothing to edit, while
// the two-byte characters between them are cut by some windows. References mixes written and raw
// whitespace within one run, as in " c" after "&amp;" or a reference followed by CR LF.
INSTANTIATE_TEST_SUITE_P(
    Table, TrimmingScanPaths,
    testing::Values(
        trimming_scan_case{.name = "Words",
                           .pattern = repeated_pieces({"lorem", " ", "ipsum", "  ", "dolor", "\t",
                                                       "sit", " \n  ", "x", " "}),
                           .encoding = nullptr},
        trimming_scan_case{.name = "References",
                           .pattern = repeated_pieces({"a", "&#32;", "b ", "&amp;", " c",
                                                       "&#x9;&#10;", "\r\n", "d", "\r", " e"}),
                           .encoding = nullptr},
        trimming_scan_case{
            .name = "LongRuns",
            .pattern = repeated_pieces({"ab", std::string(15, ' '), "c", std::string(16, '\n'),
                                        "de", std::string(17, ' '), "f", " "}),
            .encoding = nullptr},
        trimming_scan_case{
            .name = "LoneSpacesAndCharacters",
            .pattern = repeated_pieces({"a", " ", "\xC3\xA9", " ", "\xC2\xA0", " ", "b"}),
            .encoding = nullptr},
        trimming_scan_case{
            .name = "SingleByte",
            .pattern = repeated_pieces({"caf\xE9", " ", "\xA0", "  ", "x", "\t", "\xE9\xE9"}),
            .encoding = "ISO-8859-1"}),
    [](const testing::TestParamInfo<trimming_scan_case> &info) {
        return std::string(info.param.name);
    });

// One row: with no value in decoded the span must be refused, while "" expects an empty text.
struct decode_case {
    std::string source;
    value_form form;
    std::optional<std::string> decoded;
    const char *encoding = nullptr;
};

void PrintTo(const decode_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.source) << (c.form == text ? " text" : " attribute");
}

class DecodeSpan : public testing::TestWithParam<decode_case> {};

TEST_P(DecodeSpan, StandsForTheseCharacters) {
    const decode_case &c = GetParam();
    // Reading past the span would meet a line feed and a ';'. The result must come from the span
    // alone, also for a CR or an open reference at its end.
    framed source = frame(c.source, "\n;", c.form, c.encoding);
    EXPECT_EQ(decoded(source.span), c.decoded);
}

// In an attribute value each raw tab or line end becomes its own space, so "a \t\nb" gives three,
// but a reference keeps its character: &#9; is still a tab. The bytes \xC3\xA9 are two characters
// in ISO-8859-1 and come out as four bytes of UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeSpan,
    testing::Values(
        decode_case{.source = "", .form = text, .decoded = ""},
        decode_case{.source = "a \t\nb", .form = text, .decoded = "a \t\nb"},
        decode_case{.source = "a \t\nb", .form = attribute, .decoded = "a   b"},
        decode_case{.source = "\r\n\r\r", .form = text, .decoded = "\n\n\n"},
        decode_case{.source = "\r\n\r", .form = attribute, .decoded = "  "},
        decode_case{.source = "&#9;&#xA;&#13;", .form = attribute, .decoded = "\t\n\r"},
        decode_case{.source = "&lt;&gt;&amp;&quot;&apos;", .form = text, .decoded = "<>&\"'"},
        decode_case{.source = "&#x10FFFF;&#0065;",
                    .form = text,
                    .decoded = "\xF4\x8F\xBF\xBF"
                               "A"},
        decode_case{.source = "caf\xE9\r",
                    .form = text,
                    .decoded = "caf" + e_acute + "\n",
                    .encoding = "ISO-8859-1"},
        decode_case{.source = "\xC3\xA9",
                    .form = text,
                    .decoded = "\xC3\x83\xC2\xA9",
                    .encoding = "ISO-8859-1"},
        decode_case{.source = "a&b;", .form = text, .decoded = std::nullopt},
        decode_case{.source = "&#xZ;", .form = text, .decoded = std::nullopt},
        decode_case{.source = "&#xD800;", .form = text, .decoded = std::nullopt},
        decode_case{.source = "&amp", .form = text, .decoded = std::nullopt},
        decode_case{
            .source = "\x7F\x80", .form = text, .decoded = std::nullopt, .encoding = "ASCII"}));

// The arguments are the offset of the '&' and the end, exclusive. The references lie at 1 to 5, 5
// to 10, 10 to 14 and 14 to 19; the last, from 19 to 23, has no ';' at all. "&lte;" shows that a
// predefined name at the start is not enough.
TEST(IsTextReference, OnlyCharacterAndPredefinedReferencesWithinTheEnd) {
    const auto *bytes = reinterpret_cast<const unsigned char *>("x&lt;&#10;&#0;&lte;&amp");
    EXPECT_TRUE(is_text_reference(bytes, 1, 5));
    EXPECT_FALSE(is_text_reference(bytes, 1, 4)); // its ';' is past the end
    EXPECT_TRUE(is_text_reference(bytes, 5, 10));
    EXPECT_FALSE(is_text_reference(bytes, 10, 14)); // no character XML allows
    EXPECT_FALSE(is_text_reference(bytes, 14, 19)); // an entity of the document's own
    EXPECT_FALSE(is_text_reference(bytes, 19, 23));
}

// One row: byte and utf8 are looked at only when single_byte is true, so the rows for UTF-8 and
// for refused names leave them out.
struct encoding_case {
    const char *name;
    bool described;
    bool single_byte;
    unsigned char byte = 0; // for a single-byte encoding,
    const char *utf8 = "";  // what this byte stands for ("": nothing)
};

void PrintTo(const encoding_case &c, std::ostream *out) {
    *out << (c.name ? c.name : "null");
}

class DescribeSourceEncoding : public testing::TestWithParam<encoding_case> {};

TEST_P(DescribeSourceEncoding, TellsHowBytesStandForCharacters) {
    const encoding_case &c = GetParam();
    source_encoding encoding;
    // For a name that is refused nothing more is checked, so the test says nothing of what
    // encoding then holds.
    ASSERT_EQ(describe_source_encoding(c.name, encoding), c.described);
    if (!c.described) {
        return;
    }
    EXPECT_EQ(encoding.single_byte, c.single_byte);
    if (c.single_byte) {
        // In a single-byte encoding the ASCII bytes must stand for themselves, whatever the row's
        // own byte is. Byte 0 is left out of the check.
        for (unsigned byte = 1; byte < 0x80; ++byte) {
            ASSERT_EQ(encoding.length[byte], 1) << byte;
            ASSERT_EQ(encoding.utf8[byte][0], byte);
        }
        // Built from the table's length, not up to a zero. A byte that stands for nothing, such as
        // 0x80 in ASCII, has length 0 and compares equal to "".
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(encoding.utf8[c.byte]),
                              encoding.length[c.byte]),
                  c.utf8);
    }
}

// IBM037 has one byte for each character but is EBCDIC, so its bytes below 0x80 do not stand for
// ASCII, and it is refused. EUC-JP and Shift_JIS use several bytes for some characters and
// UTF-16LE at least two for each, so no table of single bytes could describe them.
INSTANTIATE_TEST_SUITE_P(
    Table, DescribeSourceEncoding,
    testing::Values(
        encoding_case{.name = nullptr, .described = true, .single_byte = false},
        encoding_case{.name = "", .described = true, .single_byte = false},
        encoding_case{.name = "UTF-8", .described = true, .single_byte = false},
        encoding_case{.name = "ISO-8859-1",
                      .described = true,
                      .single_byte = true,
                      .byte = 0xE9,
                      .utf8 = "\xC3\xA9"},
        encoding_case{.name = "ISO-8859-1",
                      .described = true,
                      .single_byte = true,
                      .byte = 0x85,
                      .utf8 = "\xC2\x85"},
        encoding_case{.name = "ISO-8859-15",
                      .described = true,
                      .single_byte = true,
                      .byte = 0xA4,
                      .utf8 = "\xE2\x82\xAC"},
        encoding_case{
            .name = "ASCII", .described = true, .single_byte = true, .byte = 0x80, .utf8 = ""},
        encoding_case{.name = "UTF-16LE", .described = false, .single_byte = false},
        encoding_case{.name = "EUC-JP", .described = false, .single_byte = false},
        encoding_case{.name = "SHIFT_JIS", .described = false, .single_byte = false},
        encoding_case{.name = "IBM037", .described = false, .single_byte = false},
        encoding_case{.name = "no such encoding", .described = false, .single_byte = false}));

} // namespace
