#include "source_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const source_encoding &encoding_named(const char *name) {
    static std::map<std::string, source_encoding> described;
    auto [found, added] = described.try_emplace(name ? name : "");
    if (added && !describe_source_encoding(name, found->second)) {
        ADD_FAILURE() << name << " cannot be described";
    }
    return found->second;
}

// The span's bytes lie between a byte before and what is written after
// them, so that the offsets are the whole source's and nothing past the
// span is read.
struct framed {
    std::string bytes;
    source_span span;
};

framed frame(const std::string &source, const std::string &after, value_form form,
             const char *encoding) {
    framed result{"<" + source + after, {}};
    result.span = {reinterpret_cast<const unsigned char *>(result.bytes.data()),
                   {1, 1 + source.size()},
                   form,
                   &encoding_named(encoding)};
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
        text += std::to_string(edit.begin - 1);
        text += '-';
        text += std::to_string(edit.end - 1);
        if (edit.space) {
            text += '_';
        }
    }
    return text;
}

bool add_edit(void *list, source_edit edit) {
    static_cast<std::vector<source_edit> *>(list)->push_back(edit);
    return true;
}

std::optional<std::vector<source_edit>> run_edits_for(const source_span &span,
                                                      const std::string &wanted) {
    std::vector<source_edit> edits;
    if (!edits_for(span, reinterpret_cast<const xmlChar *>(wanted.data()), wanted.size(),
                   {&edits, add_edit})) {
        return std::nullopt;
    }
    return edits;
}

std::optional<std::string> decoded(const source_span &span) {
    std::vector<xmlChar> out((span.range.end - span.range.begin) * 4 + 1, 'x');
    long length = decode_span(span, out.data());
    if (length < 0) {
        return std::nullopt;
    }
    EXPECT_EQ(out[static_cast<std::size_t>(length)], '\0');
    return std::string(reinterpret_cast<const char *>(out.data()),
                       static_cast<std::size_t>(length));
}

constexpr value_form text = value_form::text;
constexpr value_form attribute = value_form::attribute;
const char *const refused = nullptr;

struct edit_case {
    std::string source;
    value_form form;
    std::string wanted;
    const char *edits; // as describe() writes them; refused: edits_for is false
    const char *encoding = nullptr;
    std::string after = "";
};

void PrintTo(const edit_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.source) << (c.form == text ? " text" : " attribute") << " -> "
         << testing::PrintToString(c.wanted);
}

class EditsFor : public testing::TestWithParam<edit_case> {};

TEST_P(EditsFor, MakeExactlyTheseEdits) {
    const edit_case &c = GetParam();
    framed source = frame(c.source, c.after, c.form, c.encoding);
    std::optional<std::vector<source_edit>> edits = run_edits_for(source.span, c.wanted);
    if (!c.edits) {
        EXPECT_FALSE(edits) << describe(*edits);
        return;
    }
    ASSERT_TRUE(edits);
    EXPECT_EQ(describe(*edits), c.edits);

    // The source with the edits made stands for wanted.
    std::string edited = c.source;
    for (auto edit = edits->rbegin(); edit != edits->rend(); ++edit) {
        edited.replace(edit->begin - 1, edit->end - edit->begin, edit->space ? 1 : 0, ' ');
    }
    framed result = frame(edited, c.after, c.form, c.encoding);
    EXPECT_EQ(decoded(result.span), c.wanted) << testing::PrintToString(edited);
}

TEST_P(EditsFor, LeaveWhatTheSourceStandsForAsItIs) {
    const edit_case &c = GetParam();
    framed source = frame(c.source, c.after, c.form, c.encoding);
    std::optional<std::string> itself = decoded(source.span);
    if (itself) {
        std::optional<std::vector<source_edit>> edits = run_edits_for(source.span, *itself);
        ASSERT_TRUE(edits);
        EXPECT_EQ(describe(*edits), "");
    }
}

const std::string e_acute = "\xC3\xA9";
const std::string nbsp = "\xC2\xA0";

INSTANTIATE_TEST_SUITE_P(
    Whitespace, EditsFor,
    testing::Values(
        edit_case{"", text, "", ""}, edit_case{"abc", text, "abc", ""},
        edit_case{"  a b  ", text, "a b", "0-2 5-7"}, edit_case{" \t\n", text, "", "0-3"},
        edit_case{"a \n\t b", text, "a \n\t b", ""}, edit_case{"a \n\t b", text, "ab", "1-5"},
        edit_case{"a \n\t b", text, "a b", "1-5_"}, edit_case{"a\tb", text, "a b", "1-2_"},
        edit_case{"a  b", text, "a b", "1-3_"}, edit_case{"a b", text, "a b", ""},
        edit_case{" a  b\t", text, " a b ", "2-4_ 5-6_"},
        // Eight bytes at a time where they are the same.
        edit_case{"abcdefghijkl   m", text, "abcdefghijkl m", "12-15_"},
        edit_case{"abcdefg  hijklmno", text, "abcdefg hijklmno", "7-9_"},
        edit_case{"abcdefgh" + e_acute + "  ", text, "abcdefgh" + e_acute, "10-12"},
        // Whitespace written as references.
        edit_case{"a&#32;b", text, "a b", ""}, edit_case{"a&#32;b", text, "ab", "1-6"},
        edit_case{"&#x9;x&#10;", text, "\tx\n", ""},
        edit_case{"&#x9;x&#10;", text, "x", "0-5 6-11"}, edit_case{"a &#10;b", text, "a b", "1-7_"},
        edit_case{"a&#32;&#32;b", text, "a b", "1-11_"}, edit_case{"a&#13;b", text, "a\rb", ""},
        edit_case{"a&#13;b", text, "a b", "1-6_"},
        edit_case{"a&#x20; \t&#9;b", attribute, "a b", "1-13_"},
        // Line ends: CR LF and a lone CR are one line feed in content, one
        // space in an attribute value, where a tab and a line feed are too.
        edit_case{"a\r\nb", text, "a\nb", ""}, edit_case{"a\rb", text, "a\nb", ""},
        edit_case{"a\r\rb", text, "a\n\nb", ""}, edit_case{"a\r\nb", text, "a b", "1-3_"},
        edit_case{"a \r\n b", text, "a b", "1-5_"}, edit_case{"\r\n", text, "", "0-2"},
        edit_case{"a\r\nb", attribute, "a b", ""}, edit_case{"a\rb", attribute, "a b", ""},
        edit_case{"a\t\nb", attribute, "a  b", ""}, edit_case{"a\t\nb", attribute, "a b", "1-3_"},
        edit_case{"a\r\n\r\nb", attribute, "a b", "1-5_"},
        edit_case{"a\r\nb", attribute, "ab", "1-3"},
        // A CR that ends the span is alone whatever follows it.
        edit_case{"a\r", text, "a", "1-2", nullptr, "\n"},
        edit_case{"a\r", text, "a\n", "", nullptr, "\n"},
        // Predefined entities and references to other characters are no
        // whitespace, beside it or between runs of it.
        edit_case{"&amp; x", text, "& x", ""}, edit_case{" &lt; ", text, "<", "0-1 5-6"},
        edit_case{"&gt;\n\n&gt;", text, "> >", "4-6_"},
        edit_case{"x &quot;&apos; y", text, "x \"' y", ""},
        edit_case{" &#65; ", text, "A", "0-1 6-7"}, edit_case{" &#xA0; ", text, nbsp, "0-1 7-8"},
        edit_case{"&#xe9;\t&#233;", attribute, e_acute + " " + e_acute, ""},
        edit_case{"&#x1F600; ", text, "\xF0\x9F\x98\x80", "9-10"}));

INSTANTIATE_TEST_SUITE_P(
    SingleByte, EditsFor,
    testing::Values(edit_case{"caf\xE9 \t x", text, "caf" + e_acute + " x", "4-7_", "ISO-8859-1"},
                    edit_case{"\xE9\r\n", text, e_acute + "\n", "", "ISO-8859-1"},
                    edit_case{"\xE9\r\n\xE9", attribute, e_acute + e_acute, "1-3", "ISO-8859-1"},
                    edit_case{" \xA0 ", text, nbsp, "0-1 2-3", "ISO-8859-1"},
                    edit_case{"\xA4 ", text, "\xE2\x82\xAC", "1-2", "ISO-8859-15"},
                    edit_case{"a  b", text, "a b", "1-3_", "ASCII"},
                    // Bytes of the single-byte encoding are not UTF-8.
                    edit_case{"\xC3\xA9", text, e_acute, refused, "ISO-8859-1"},
                    edit_case{"a \x80", text, "a ", refused, "ASCII"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, EditsFor,
    testing::Values(
        // Wanted differs in something other than whitespace runs removed or
        // made one space.
        edit_case{"a b", text, "a c", refused}, edit_case{"ab", text, "a b", refused},
        edit_case{"a b", text, "a  b", refused}, edit_case{"a \t b", text, "a\tb", refused},
        edit_case{"a  b", text, "a\nb", refused}, edit_case{"abc", text, "ab", refused},
        edit_case{"ab", text, "abc", refused}, edit_case{"", text, " ", refused},
        edit_case{"a\r\nb", text, "a\r\nb", refused}, edit_case{"a\r\nb", text, "a\rb", refused},
        edit_case{"a&lt;", text, "a <", refused},
        // The same bytes, standing for other characters.
        edit_case{"a\tb", attribute, "a\tb", refused},
        edit_case{"&lt;abcdefgh", text, "&lt;abcdefgh", refused},
        edit_case{"abcdefg\r", text, "abcdefg\r", refused},
        // What is no character or predefined reference.
        edit_case{"a&foo;b", text, "a&foo;b", refused},
        edit_case{"a &foo; b", text, "a b", refused}, edit_case{"a&#0;b", text, "ab", refused},
        edit_case{"a &amp", text, "a&amp", refused, nullptr, ";"}));

TEST(EditsForSink, FailsWhenItRefusesAnEdit) {
    framed source = frame("a  b", "", text, nullptr);
    auto refuse = [](void *, source_edit) { return false; };
    EXPECT_FALSE(edits_for(source.span, BAD_CAST "a b", 3, {nullptr, refuse}));
    EXPECT_TRUE(edits_for(source.span, BAD_CAST "a  b", 4, {nullptr, refuse}));
}

// The one-pass edits of a trimming against the two passes they stand in
// for: the decoded text trimmed by edit_space, then edits_for against the
// source. Both must make the same edits, for every combination of edits,
// with whitespace written as bytes, line ends and references.
std::optional<std::vector<source_edit>>
run_edits_for_trimming(const source_span &span, std::size_t length, space_edits trimming) {
    std::vector<source_edit> edits;
    if (!edits_for_trimming(span, length, trimming, {&edits, add_edit})) {
        return std::nullopt;
    }
    return edits;
}

void expect_same_edits_as_two_passes(const std::string &source, const char *encoding) {
    framed framed_source = frame(source, "", text, encoding);
    std::optional<std::string> characters = decoded(framed_source.span);
    ASSERT_TRUE(characters) << testing::PrintToString(source);
    for (unsigned mask = 0; mask < 8; ++mask) {
        space_edits trimming{.trim_leading = (mask & 1) != 0,
                             .trim_trailing = (mask & 2) != 0,
                             .normalize = (mask & 4) != 0};
        std::string wanted = *characters;
        auto *own = reinterpret_cast<xmlChar *>(wanted.data());
        wanted.resize(edit_space(own, own, wanted.size(), trimming));
        std::optional<std::vector<source_edit>> two_passes =
            run_edits_for(framed_source.span, wanted);
        std::optional<std::vector<source_edit>> one_pass =
            run_edits_for_trimming(framed_source.span, characters->size(), trimming);
        ASSERT_TRUE(two_passes) << testing::PrintToString(source);
        ASSERT_TRUE(one_pass) << testing::PrintToString(source) << " edits " << mask;
        EXPECT_EQ(describe(*one_pass), describe(*two_passes))
            << testing::PrintToString(source) << " edits " << mask;
    }
}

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
    for (const char *source : {"caf\xE9 \t x", " \xA0 ", "\xE9\r\n", "\xE9 &#32;\xE9  "}) {
        expect_same_edits_as_two_passes(source, "ISO-8859-1");
    }
    // Runs at every offset of a text with words, a reference and lone spaces.
    const std::string base = "ab cd&amp;ef g" + e_acute + "h ij";
    for (const char *run : {" ", "  ", "&#32;", "\r\n", "\n\t", "&#10; ", " &#x9;", "\r"}) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::string source = base;
            source.insert(at, run);
            if (decoded(frame(source, "", text, nullptr).span)) {
                expect_same_edits_as_two_passes(source, nullptr);
            }
        }
    }
}

TEST(EditsForTrimming, RefuseWhatIsNoCharacterOrNotTheLengthGiven) {
    constexpr space_edits all{.trim_leading = true, .trim_trailing = true, .normalize = true};
    struct refusal {
        const char *source;
        std::size_t length;
    };
    for (refusal c : {refusal{"a &foo; b", 7}, refusal{"a&#0;b", 2}, refusal{" ab ", 3},
                      refusal{" ab ", 5}, refusal{"a&#32;b", 7}, refusal{"a\r\nb", 4}}) {
        framed source = frame(c.source, "", text, nullptr);
        EXPECT_FALSE(run_edits_for_trimming(source.span, c.length, all)) << c.source;
    }
    framed source = frame("a  b", "", text, nullptr);
    auto refuse = [](void *, source_edit) { return false; };
    EXPECT_FALSE(edits_for_trimming(source.span, 4, all, {nullptr, refuse}));
    EXPECT_TRUE(edits_for_trimming(source.span, 4, {}, {nullptr, refuse}));
}

// Both scan paths make the same edits, or both refuse, for every window of
// up to 136 bytes of a pattern (runs across the chunks of 64) at every
// start (a window may cut a reference or a character), with each
// combination of edits, as text and as an attribute value, in UTF-8 and in
// a single-byte encoding.
struct trimming_scan_case {
    const char *name;
    std::string pattern;
    const char *encoding;
};

void PrintTo(const trimming_scan_case &c, std::ostream *out) {
    *out << c.name;
}

std::optional<std::vector<source_edit>> trimming_edits_on(scan_path path, const source_span &span,
                                                          std::size_t length,
                                                          space_edits trimming) {
    std::vector<source_edit> edits;
    bool made = false;
#if FENWISK_SSE2_SCAN
    if (path == scan_path::sse2) {
        made = edits_for_trimming_on<scan_path::sse2>(span, length, trimming, {&edits, add_edit});
    }
#endif
    if (path == scan_path::portable) {
        made =
            edits_for_trimming_on<scan_path::portable>(span, length, trimming, {&edits, add_edit});
    }
    if (!made) {
        return std::nullopt;
    }
    return edits;
}

class TrimmingScanPaths : public testing::TestWithParam<trimming_scan_case> {};

TEST_P(TrimmingScanPaths, MakeTheSameEditsAtEveryOffsetAndLength) {
    const trimming_scan_case &c = GetParam();
    std::vector<scan_path> paths{scan_path::portable};
#if FENWISK_SSE2_SCAN
    paths.push_back(scan_path::sse2);
#endif
    for (std::size_t length = 0; length <= 136; ++length) {
        for (std::size_t start = 0; start < 16; ++start) {
            std::string source = c.pattern.substr(start, length);
            ASSERT_EQ(source.size(), length);
            for (value_form form : {text, attribute}) {
                framed framed_source = frame(source, "", form, c.encoding);
                std::optional<std::string> characters = decoded(framed_source.span);
                std::size_t size = characters ? characters->size() : length;
                for (unsigned mask = 0; mask < 8; ++mask) {
                    space_edits trimming{.trim_leading = (mask & 1) != 0,
                                         .trim_trailing = (mask & 2) != 0,
                                         .normalize = (mask & 4) != 0};
                    std::optional<std::vector<source_edit>> first =
                        trimming_edits_on(paths.front(), framed_source.span, size, trimming);
                    EXPECT_EQ(first.has_value(), characters.has_value())
                        << testing::PrintToString(source) << " edits " << mask;
                    for (scan_path path : paths) {
                        std::optional<std::vector<source_edit>> edits =
                            trimming_edits_on(path, framed_source.span, size, trimming);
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

std::string repeated_pieces(const std::vector<std::string> &pieces) {
    std::string text;
    for (std::size_t i = 0; text.size() < 160; ++i) {
        text += pieces[i % pieces.size()];
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrimmingScanPaths,
    testing::Values(
        trimming_scan_case{
            "Words",
            repeated_pieces({"lorem", " ", "ipsum", "  ", "dolor", "\t", "sit", " \n  ", "x", " "}),
            nullptr},
        trimming_scan_case{"References",
                           repeated_pieces({"a", "&#32;", "b ", "&amp;", " c", "&#x9;&#10;", "\r\n",
                                            "d", "\r", " e"}),
                           nullptr},
        trimming_scan_case{"LongRuns",
                           repeated_pieces({"ab", std::string(15, ' '), "c", std::string(16, '\n'),
                                            "de", std::string(17, ' '), "f", " "}),
                           nullptr},
        trimming_scan_case{"LoneSpacesAndCharacters",
                           repeated_pieces({"a", " ", "\xC3\xA9", " ", "\xC2\xA0", " ", "b"}),
                           nullptr},
        trimming_scan_case{"SingleByte",
                           repeated_pieces({"caf\xE9", " ", "\xA0", "  ", "x", "\t", "\xE9\xE9"}),
                           "ISO-8859-1"}),
    [](const testing::TestParamInfo<trimming_scan_case> &info) {
        return std::string(info.param.name);
    });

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
    framed source = frame(c.source, "\n;", c.form, c.encoding);
    EXPECT_EQ(decoded(source.span), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeSpan,
    testing::Values(
        decode_case{"", text, ""}, decode_case{"a \t\nb", text, "a \t\nb"},
        decode_case{"a \t\nb", attribute, "a   b"}, decode_case{"\r\n\r\r", text, "\n\n\n"},
        decode_case{"\r\n\r", attribute, "  "}, decode_case{"&#9;&#xA;&#13;", attribute, "\t\n\r"},
        decode_case{"&lt;&gt;&amp;&quot;&apos;", text, "<>&\"'"},
        decode_case{"&#x10FFFF;&#0065;", text,
                    "\xF4\x8F\xBF\xBF"
                    "A"},
        decode_case{"caf\xE9\r", text, "caf" + e_acute + "\n", "ISO-8859-1"},
        decode_case{"\xC3\xA9", text, "\xC3\x83\xC2\xA9", "ISO-8859-1"},
        decode_case{"a&b;", text, std::nullopt}, decode_case{"&#xZ;", text, std::nullopt},
        decode_case{"&#xD800;", text, std::nullopt}, decode_case{"&amp", text, std::nullopt},
        decode_case{"\x7F\x80", text, std::nullopt, "ASCII"}));

TEST(IsTextReference, OnlyCharacterAndPredefinedReferencesWithinTheEnd) {
    const auto *bytes = reinterpret_cast<const unsigned char *>("x&lt;&#10;&#0;&lte;&amp");
    EXPECT_TRUE(is_text_reference(bytes, 1, 5));
    EXPECT_FALSE(is_text_reference(bytes, 1, 4)); // its ';' is past the end
    EXPECT_TRUE(is_text_reference(bytes, 5, 10));
    EXPECT_FALSE(is_text_reference(bytes, 10, 14)); // no character XML allows
    EXPECT_FALSE(is_text_reference(bytes, 14, 19)); // an entity of the document's own
    EXPECT_FALSE(is_text_reference(bytes, 19, 23));
}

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
    ASSERT_EQ(describe_source_encoding(c.name, encoding), c.described);
    if (!c.described) {
        return;
    }
    EXPECT_EQ(encoding.single_byte, c.single_byte);
    if (c.single_byte) {
        for (unsigned byte = 1; byte < 0x80; ++byte) {
            ASSERT_EQ(encoding.length[byte], 1) << byte;
            ASSERT_EQ(encoding.utf8[byte][0], byte);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(encoding.utf8[c.byte]),
                              encoding.length[c.byte]),
                  c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescribeSourceEncoding,
    testing::Values(encoding_case{nullptr, true, false}, encoding_case{"", true, false},
                    encoding_case{"UTF-8", true, false},
                    encoding_case{"ISO-8859-1", true, true, 0xE9, "\xC3\xA9"},
                    encoding_case{"ISO-8859-1", true, true, 0x85, "\xC2\x85"},
                    encoding_case{"ISO-8859-15", true, true, 0xA4, "\xE2\x82\xAC"},
                    encoding_case{"ASCII", true, true, 0x80, ""},
                    encoding_case{"UTF-16LE", false, false}, encoding_case{"EUC-JP", false, false},
                    encoding_case{"SHIFT_JIS", false, false}, encoding_case{"IBM037", false, false},
                    encoding_case{"no such encoding", false, false}));

} // namespace
