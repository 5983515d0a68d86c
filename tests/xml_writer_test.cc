// The stream's escape routine against libxml2's own save: a text and an
// attribute value of each kind, written by the writer and by the save of a
// tree holding them, with no declared encoding, in UTF-8 and in ISO-8859-1.
#include "xml_writer.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "held_output.h"
#include "text_operations.h"
#include "xml_handles.h"

namespace {

struct escape_case {
    const char *name;
    std::string text;
};

void PrintTo(const escape_case &c, std::ostream *out) {
    *out << c.name;
}

// A text long enough to be escaped in pieces, with a character of four
// bytes across the first piece's end.
std::string across_pieces() {
    std::string text(65534, 'a');
    text += "\xF0\x9F\x98\x80<&\"\r\n\t";
    return text + std::string(70000, 'b') + "\xC3\xA9";
}

const escape_case cases[] = {
    {.name = "Markup", .text = "a<b>c&d"},
    {.name = "LineEndsAndTabs", .text = "a\r\nb\tc\rd\n"},
    {.name = "Quotes", .text = "say \"x\" and 'y'"},
    {.name = "TwoByte", .text = "caf\xC3\xA9"},
    {.name = "ThreeByte", .text = "\xE6\x9D\xB1\xE4\xBA\xAC"},
    {.name = "FourByte", .text = "\xF0\x9F\x98\x80 x"},
    {.name = "CdataEnd", .text = "]]>"},
    {.name = "Empty", .text = ""},
    {.name = "AcrossPieces", .text = across_pieces()},
};

// <r a="TEXT">TEXT</r> as the save writes it, after the declaration.
std::string saved(const std::string &text, const char *encoding) {
    DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlSetProp(root, BAD_CAST "a", BAD_CAST text.c_str());
    xmlAddChild(root,
                xmlNewDocTextLen(doc.get(), BAD_CAST text.data(), static_cast<int>(text.size())));
    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &bytes, &size, encoding);
    XmlString kept(bytes);
    std::string all(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(size));
    std::size_t root_at = all.find("<r");
    return all.substr(root_at, all.rfind("</r>") + 4 - root_at);
}

std::string written(const std::string &text, const char *encoding) {
    held_output out;
    std::string result;
    {
        xml_writer writer;
        EXPECT_TRUE(open_xml_writer(writer, out, encoding));
        attribute_part part{
            .text = BAD_CAST text.data(), .length = text.size(), .reference = nullptr};
        writer.start_tag(nullptr, BAD_CAST "r");
        writer.attribute(nullptr, BAD_CAST "a", &part, 1);
        writer.text(BAD_CAST text.data(), text.size(), text_piece::whole);
        writer.end_tag(nullptr, BAD_CAST "r");
        writer.end();
    }
    return std::string(reinterpret_cast<const char *>(out.bytes.get()), out.size);
}

class Escape : public testing::TestWithParam<escape_case> {};

TEST_P(Escape, WritesWhatTheSaveWrites) {
    const std::string &text = GetParam().text;
    for (const char *encoding : {static_cast<const char *>(nullptr), "UTF-8", "ISO-8859-1"}) {
        EXPECT_EQ(written(text, encoding), saved(text, encoding))
            << "encoding " << (encoding ? encoding : "none");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Escape, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<escape_case> &info) {
                             return info.param.name;
                         });

// A selected element's text, edited as the writer writes it, against the
// same text edited by the byte-at-a-time definition and then written:
// every length up to 80 (below a block, in one go up to 64, and longer),
// every start in each pattern, each combination of edits, with each kind of
// output. Each text is a copy of its own size, so that a read past it shows
// under the sanitizers and valgrind.
struct edited_case {
    const char *name;
    std::string pattern;
};

void PrintTo(const edited_case &c, std::ostream *out) {
    *out << c.name;
}

std::string pattern_of(const std::vector<std::string> &pieces) {
    std::string text;
    for (std::size_t i = 0; text.size() < 100; ++i) {
        text += pieces[i % pieces.size()];
    }
    return text;
}

// <r>TEXT</r> for each text, as one writer writes them, each text edited
// by the writer or before.
std::string written_edited(const std::vector<std::string> &texts, space_edits edits,
                           const char *encoding, bool by_writer) {
    held_output out;
    {
        xml_writer writer;
        EXPECT_TRUE(open_xml_writer(writer, out, encoding));
        for (const std::string &text : texts) {
            // Room for the end edit_space writes, and no more.
            std::unique_ptr<xmlChar[]> copy(new xmlChar[text.size() + 1]);
            std::memcpy(copy.get(), text.data(), text.size());
            writer.start_tag(nullptr, BAD_CAST "r");
            if (by_writer) {
                writer.edited_text(copy.get(), text.size(), edits);
            } else {
                std::size_t size =
                    edit_space_on<scan_path::portable>(copy.get(), copy.get(), text.size(), edits);
                writer.text(copy.get(), size, text_piece::whole);
            }
            writer.end_tag(nullptr, BAD_CAST "r");
        }
        writer.end();
    }
    return std::string(reinterpret_cast<const char *>(out.bytes.get()), out.size);
}

bool inside_character(const std::string &text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

class EditedText : public testing::TestWithParam<edited_case> {};

TEST_P(EditedText, WritesWhatTheEditsThenTheEscapeWrite) {
    const std::string &pattern = GetParam().pattern;
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 80; ++length) {
        for (std::size_t start = 0; start < 16; ++start) {
            if (!inside_character(pattern, start) && !inside_character(pattern, start + length)) {
                texts.push_back(pattern.substr(start, length));
            }
        }
    }
    for (unsigned mask = 0; mask < 8; ++mask) {
        space_edits edits{.trim_leading = (mask & 1) != 0,
                          .trim_trailing = (mask & 2) != 0,
                          .normalize = (mask & 4) != 0};
        for (const char *encoding : {static_cast<const char *>(nullptr), "UTF-8", "ISO-8859-1"}) {
            if (written_edited(texts, edits, encoding, true) ==
                written_edited(texts, edits, encoding, false)) {
                continue;
            }
            // The first text written otherwise, alone.
            for (const std::string &text : texts) {
                ASSERT_EQ(written_edited({text}, edits, encoding, true),
                          written_edited({text}, edits, encoding, false))
                    << testing::PrintToString(text) << ", edits " << mask << ", encoding "
                    << (encoding ? encoding : "none");
            }
            ADD_FAILURE() << "edits " << mask << ": the texts together are written otherwise";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditedText,
    testing::Values(
        edited_case{"Markup", pattern_of({"a<b", " ", "&amp;", "\r\n", ">", "  x  ", "\t", "]]>"})},
        // One byte to escape in a block of its own, after blocks with none.
        edited_case{"SparseMarkup",
                    pattern_of({"abcdefghijklmnopqrstuvwxyz", "<", "  ", "0123456789ABCDEFGHIJ",
                                "&", "\r", "KLMNOPQRSTUVWXY", ">", "\xC3\xA9"})},
        edited_case{"Words", pattern_of({"lorem", " ", "ipsum", "   ", "dolor", "\n    ", "sit"})},
        edited_case{"NonAscii", pattern_of({"caf\xC3\xA9", " ", "\xE6\x9D\xB1", "\t<",
                                            "\xF0\x9F\x98\x80", "  ", "\xC3\xBC\r"})},
        edited_case{"Whitespace", pattern_of({" ", "\n", "\t\t", "\r", "    "})}),
    [](const testing::TestParamInfo<edited_case> &info) { return info.param.name; });

} // namespace
