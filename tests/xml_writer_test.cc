// The stream's escape routine against libxml2's own save: a text and an
// attribute value of each kind, written by the writer and by the save of a
// tree holding them, with no declared encoding, in UTF-8 and in ISO-8859-1.
#include "xml_writer.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <ostream>
#include <string>

#include "held_output.h"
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

} // namespace
