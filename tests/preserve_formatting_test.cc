// --preserve-formatting: the input's bytes come out as they went in, but for
// the whitespace the default mode trims from the same nodes. Each case gives
// the exact output; every case is also run on its own output (nothing may
// change) and in the default mode (the same status).
#include "process.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each call is a run of its own, so nothing carries over from one to the next but what a test
// passes on itself.
process_result fenwisk(const std::vector<std::string> &arguments, const std::string &input) {
    process_options options;
    options.input = input;
    return run_fenwisk_process(arguments, options);
}

// Takes the list by value, so the caller's row stays as it is and can be run in the default mode
// as well. An empty list becomes the option alone.
std::vector<std::string> preserving(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--preserve-formatting");
    return arguments;
}

struct kept_case {
    const char *name;
    std::string input;
    std::vector<std::string> arguments;
    // Compared byte for byte, including quotes, line ends and references.
    std::string output;
    // Rows that expect success leave this out; the two failing ones set 1.
    int status = 0;
};

// Prints the name only; some rows hold documents of 20,000 repeated pieces.
void PrintTo(const kept_case &c, std::ostream *out) {
    *out << c.name;
}

class KeptForm : public testing::TestWithParam<kept_case> {};

// Three runs for each row: the preserving mode on the input, the preserving mode on its own
// output, and the default mode on the input.
TEST_P(KeptForm, ChangesOnlyTheTrimmedWhitespace) {
    const kept_case &c = GetParam();
    process_result r = fenwisk(preserving(c.arguments), c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.output);
    // For a row that fails, the wording of the message is not checked here, only that the status
    // is right.
    if (c.status == 0) {
        EXPECT_EQ(r.err, "");
    }
    // Only the output of this run is compared. Its status may differ from the first one, as the
    // second input is another document: for the malformed row it is empty.
    process_result again = fenwisk(preserving(c.arguments), r.out);
    EXPECT_EQ(again.out, r.out) << "a second run changed the output";
    // The default mode may spell the document differently, so its bytes are not compared.
    EXPECT_EQ(fenwisk(c.arguments, c.input).status, c.status) << "the default mode ends otherwise";
}

// Stands at the head of both the input and the expected output, so its single quotes and line end
// must come through as well. After it a byte such as \xE9 is one whole character.
const std::string iso_declaration = "<?xml version='1.0' encoding='ISO-8859-1'?>\n";

// Long enough that the parser's buffer is refilled and shrunk many times
// over, with characters that it copies rather than passes in place.
std::string repeated(const std::string &piece, int count) {
    // A count of zero gives an empty string.
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Gives the normalized form of a long text, with the separator between the pieces but not at the
// ends: "ab cd" joined three times by a space is "ab cd ab cd ab cd". The piece appears once even
// for a count below one.
std::string joined(const std::string &piece, const std::string &separator, int count) {
    std::string out = piece;
    // Starts at 1 because the first piece is already in place.
    for (int i = 1; i < count; ++i) {
        out += separator + piece;
    }
    return out;
}

// A run counts by the characters it stands for, however they are written: "a &#32;&#10;\tb"
// becomes "a b", while a lone "&#32;" is already one space and keeps its spelling. The ID
// attribute keeps '  a  ' because the parser reports its value as "a", with nothing left to trim.
// Arguments see the texts as they are at their turn, so "//t[.='b']" does not match " b ". A bad
// expression gives status 1 but the edits of the other argument are still written; a malformed
// document writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptForm,
    testing::Values(
        kept_case{.name = "NoArgumentChangesNothing",
                  .input = "<r  b='1' xmlns:p=\"urn:p\"><e></e>&#160;&quot;\r\n</r>",
                  .arguments = {},
                  .output = "<r  b='1' xmlns:p=\"urn:p\"><e></e>&#160;&quot;\r\n</r>"},
        kept_case{.name = "CrlfLineEnds",
                  .input = "<r>\r\n  <t>  a  \r\n  b  </t>\r\n</r>\r\n",
                  .arguments = {"-n", "t"},
                  .output = "<r>\r\n  <t>a b</t>\r\n</r>\r\n"},
        kept_case{.name = "CrlfTrimmedFromTheParent",
                  .input = "<r>\r\n <t>x</t>\r\n</r>",
                  .arguments = {"r"},
                  .output = "<r><t>x</t></r>"},
        kept_case{.name = "SingleQuotedAttribute",
                  .input = "<r a=' x  y ' b=\" z \"/>",
                  .arguments = {"-n", "//@a"},
                  .output = "<r a='x y' b=\" z \"/>"},
        kept_case{.name = "ReferencesToSpaceAtTheEnds",
                  .input = "<t>&#32;a b&#xA;</t>",
                  .arguments = {"t"},
                  .output = "<t>a b</t>"},
        kept_case{.name = "ReferencesToSpaceInsideARun",
                  .input = "<t>a &#32;&#10;\tb &#x20; c</t>",
                  .arguments = {"-n", "t"},
                  .output = "<t>a b c</t>"},
        kept_case{.name = "OneSpaceWrittenAsAReferenceStays",
                  .input = "<t>a&#32;b</t>",
                  .arguments = {"-n", "t"},
                  .output = "<t>a&#32;b</t>"},
        kept_case{.name = "OtherReferencesStay",
                  .input = "<t> &amp; &#65;&lt; </t>",
                  .arguments = {"t"},
                  .output = "<t>&amp; &#65;&lt;</t>"},
        kept_case{.name = "CdataFirstAndLast",
                  .input = "<t><![CDATA[ x ]]> y <![CDATA[ z ]]></t>",
                  .arguments = {"-n", "t"},
                  .output = "<t><![CDATA[ x ]]> y <![CDATA[ z ]]></t>"},
        kept_case{.name = "CommentLast",
                  .input = "<t> y <!-- c --></t>",
                  .arguments = {"t"},
                  .output = "<t>y <!-- c --></t>"},
        kept_case{.name = "EntityReferenceFirst",
                  .input = "<!DOCTYPE t [<!ENTITY e ' E '>]>\n<t>&e; x </t>",
                  .arguments = {"t"},
                  .output = "<!DOCTYPE t [<!ENTITY e ' E '>]>\n<t>&e; x</t>"},
        kept_case{.name = "TextThatBecomesEmpty",
                  .input = "<r><w> </w><v>\n</v></r>",
                  .arguments = {"w", "v"},
                  .output = "<r><w></w><v></v></r>"},
        kept_case{.name = "AttributeWithTabsAndReferences",
                  .input = "<r a=\"&#9; x\t&#10;y&#xD; \"/>",
                  .arguments = {"-n", "//@a"},
                  .output = "<r a=\"x y\"/>"},
        kept_case{.name = "AttributeWithAnEntityReference",
                  .input = "<!DOCTYPE r [<!ENTITY e 'E'>]><r a=' x &e;  y '/>",
                  .arguments = {"-n", "//@a"},
                  .output = "<!DOCTYPE r [<!ENTITY e 'E'>]><r a='x &e; y'/>"},
        kept_case{.name = "AttributeDeclaredWithATokenType",
                  .input = "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED>]><r id='  a  ' b=' x '/>",
                  .arguments = {"//@*"},
                  .output = "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED>]><r id='  a  ' b='x'/>"},
        kept_case{.name = "NamespacedNamesAndDeclarationsBetweenAttributes",
                  .input = "<r xmlns:p='urn:p'><p:t q='1'  xmlns:z='urn:z' p:a=' v '> x </p:t></r>",
                  .arguments = {"-N", "p=urn:p", "p:t", "//@p:a"},
                  .output = "<r xmlns:p='urn:p'><p:t q='1'  xmlns:z='urn:z' p:a='v'>x</p:t></r>"},
        kept_case{.name = "ByteOrderMark",
                  .input = "\xEF\xBB\xBF<t> x </t>",
                  .arguments = {"t"},
                  .output = "\xEF\xBB\xBF<t>x</t>"},
        kept_case{.name = "NoDeclarationAdded",
                  .input = "<t> x </t>",
                  .arguments = {"t"},
                  .output = "<t>x</t>"},
        kept_case{.name = "Iso88591",
                  .input = iso_declaration + "<t a=' \xE9 '> caf\xE9  \xE9t\xE9 </t>",
                  .arguments = {"-n", "t", "//@a"},
                  .output = iso_declaration + "<t a='\xE9'>caf\xE9 \xE9t\xE9</t>"},
        kept_case{.name = "Iso88591LongDocument",
                  .input = iso_declaration + "<r>" +
                           repeated("<i> \xE9\xE8 x\r\n y </i>\n", 20000) + "</r>",
                  .arguments = {"-n", "i"},
                  .output = iso_declaration + "<r>" + repeated("<i>\xE9\xE8 x y</i>\n", 20000) +
                            "</r>"},
        kept_case{.name = "Utf8LongText",
                  .input = "<t>  " + repeated("\xC3\xA9 x\r\n", 20000) + "  </t>",
                  .arguments = {"-n", "t"},
                  .output = "<t>" + joined("\xC3\xA9 x", " ", 20000) + "</t>"},
        kept_case{
            .name = "Xhtml10NothingInserted",
            .input = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title> T </title></head>"
                     "<body><p> a <br/> b </p></body></html>\n",
            .arguments = {"-N", "h=http://www.w3.org/1999/xhtml", "h:title", "h:p"},
            .output = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head>"
                      "<body><p>a <br/> b</p></body></html>\n"},
        kept_case{.name = "ArgumentsApplyInTurn",
                  .input = "<r><t> a </t><t> b </t></r>",
                  .arguments = {"//t[.=' a ']", "//t[.='b']"},
                  .output = "<r><t>a</t><t> b </t></r>"},
        kept_case{.name = "FailedArgumentStillWritesTheDocument",
                  .input = "<t> x </t>",
                  .arguments = {"t", "//["},
                  .output = "<t>x</t>",
                  .status = 1},
        kept_case{.name = "MalformedDocumentWritesNothing",
                  .input = "<t> x </u>",
                  .arguments = {"t"},
                  .output = "",
                  .status = 1}));

// The bytes kept are those of the document inside the compressed data: the output is plain XML and
// is not compressed again.
TEST(KeptForm, CompressedInputComesOutDecompressed) {
    process_options options;
    options.input = "<t> x </t>\n";
    // The -c option writes to standard output, and -n leaves name and time out of the header. The
    // result is binary and may contain null bytes, which std::string carries along.
    std::string gzipped = run_process("/bin/gzip", {"-nc"}, options).out;
    process_result r = fenwisk(preserving({"t"}), gzipped);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "<t>x</t>\n");
}

struct refused_case {
    const char *name;
    std::string input;
    // The encoding as the message names it, which need not be the name to give to iconv: the first
    // row has UTF-16LE here and UTF-16 below.
    const char *encoding;
    const char *iconv_name;
};

void PrintTo(const refused_case &c, std::ostream *out) {
    *out << c.name;
}

class RefusedEncoding : public testing::TestWithParam<refused_case> {};

// A refusal has to leave standard output empty and name the way out, with the whole message
// compared.
TEST_P(RefusedEncoding, WritesNothing) {
    const refused_case &c = GetParam();
    process_result r = fenwisk(preserving({"t"}), c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("fenwisk: ") + c.encoding +
                         " input cannot be edited by --preserve-formatting, which writes the "
                         "document's own bytes; convert it to UTF-8 first (iconv -f " +
                         c.iconv_name + " -t UTF-8)\n");
    // Shows that the document itself can be read, so that the refusal above is due to the mode and
    // not to a broken input.
    EXPECT_EQ(fenwisk({"t"}, c.input).status, 0) << "the default mode takes it";
}

// The length is passed because the literal contains null bytes, at the first of which a plain
// conversion would stop: 2 bytes of byte order mark and 9 characters of 2 bytes make 20. In the
// other row, \x82\xA0 is a single character of two bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedEncoding,
    testing::Values(refused_case{.name = "Utf16",
                                 .input = std::string("\xFF\xFE<\0t\0>\0 \0x\0<\0/\0t\0>\0", 20),
                                 .encoding = "UTF-16LE",
                                 .iconv_name = "UTF-16"},
                    refused_case{
                        .name = "ShiftJis",
                        .input = "<?xml version='1.0' encoding='Shift_JIS'?><t> \x82\xA0 </t>",
                        .encoding = "Shift_JIS",
                        .iconv_name = "Shift_JIS"}));

// Valid documents that the default mode writes, and inputs that it
// refuses: the preserving mode ends with the same status and says the same
// on standard error, whichever path the arguments take (none, a name that
// streams, an attribute name, XPath).
struct status_case {
    // A row gives no expected status or message, as the default mode's run supplies both.
    const char *name;
    std::string input;
};

void PrintTo(const status_case &c, std::ostream *out) {
    *out << c.name;
}

class SameStatus : public testing::TestWithParam<status_case> {};

// Runs both modes with each argument list and compares them with one another. A change of
// behaviour that affects both modes alike therefore goes unnoticed here.
TEST_P(SameStatus, AsTheDefaultModeOnEveryPath) {
    const status_case &c = GetParam();
    // In order: no argument, an element name and an attribute name that match nothing, an XPath
    // expression whose result is empty, normalizing everything by path, and everything by bare
    // name.
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"nosuch"}, {"@nosuch"}, {"/.."}, {"-n", "//*", "//@*"}, {"*", "@*"}};
    for (const std::vector<std::string> &arguments : argument_lists) {
        // Put into each failure message, since the row's name does not tell which of the six lists
        // failed.
        std::string shown = testing::PrintToString(arguments);
        process_result plain = fenwisk(arguments, c.input);
        process_result kept = fenwisk(preserving(arguments), c.input);
        EXPECT_EQ(kept.status, plain.status) << shown << ": " << kept.err;
        EXPECT_EQ(kept.err, plain.err) << shown;
        // The bytes may differ between the modes, so only whether anything was written is
        // compared.
        EXPECT_EQ(kept.out.empty(), plain.out.empty()) << shown;
        // A failed run has no finished document to feed back in.
        if (kept.status == 0) {
            EXPECT_EQ(fenwisk(preserving(arguments), kept.out).out, kept.out)
                << shown << ": a second run changed the output";
        }
    }
}

// The two long references are both the character 65 behind leading zeros, decimal and hexadecimal.
// Several rows declare ID or NMTOKENS attributes, whose values the parser normalizes itself, so
// that what it reports and what stands in the input differ before anything is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, SameStatus,
    testing::Values(
        status_case{.name = "EmptyInput", .input = ""},
        status_case{.name = "OnlyWhitespace", .input = " \n"},
        status_case{.name = "LongCharacterReference",
                    .input = "<doc> &#00000000000065; &#x000000000000000041; </doc>"},
        status_case{.name = "UndeclaredEntityInAttribute",
                    .input = "<!DOCTYPE r SYSTEM \"x.dtd\"><r><a k=\" x&u;y \"/></r>"},
        status_case{.name = "EmptyNamespacePrefix", .input = "<foo xmlns:=\"urn:x\" k=\" v \"/>"},
        status_case{.name = "IdWithReferenceAfterSpace",
                    .input = "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED><!ENTITY e "
                             "\"E\">]><r id=\" &e; x\"/>"},
        status_case{.name = "NmtokensWithReferenceAfterSpace",
                    .input = "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED><!ENTITY e "
                             "\"E\">]><r t=\"a  &e;  b \"/>"},
        status_case{.name = "NmtokensWithWhitespaceReferences",
                    .input = "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED>]><a t=\"a  "
                             "&#10;b&#9;\"/>"},
        status_case{.name = "NamespaceError", .input = "<r xmlns:1=\"urn:d\" k=\" x \"/>"}),
    [](const testing::TestParamInfo<status_case> &info) { return info.param.name; });

// The streaming path locates each of the parser's events in the input, which
// libxml2 hands over in pieces: a text in several calls, references and line
// ends copied out of its buffer, a transcoded input counted in characters.
// Each case streams (name tests) and is written the same, byte for byte and
// with the same status, by the tree path (the same tests as XPath); and the
// streamed output is the one given.
struct located_case {
    const char *name;
    std::string input;
    std::vector<std::string> arguments; // each a name test, last the ones -n takes
    // Checked against the streamed run; the tree run is then compared with that one.
    std::string output;
};

void PrintTo(const located_case &c, std::ostream *out) {
    *out << c.name;
}

class LocatedEvents : public testing::TestWithParam<located_case> {};

// The same selection, which only the tree path evaluates.
std::vector<std::string> on_the_tree(const std::vector<std::string> &arguments) {
    // The predicate holds for every node, so "t" and "t[true()]" select the same. Whatever is not
    // "-n" gets the predicate, so a row here cannot use an option that takes a value, such as -N:
    // the value would be changed too.
    std::vector<std::string> forced;
    for (const std::string &argument : arguments) {
        forced.push_back(argument == "-n" ? argument : argument + "[true()]");
    }
    return forced;
}

// The streamed output is held to the given text first, so when the paths differ the failures also
// show which of them went wrong.
TEST_P(LocatedEvents, EditedAsTheTreePathEditsThem) {
    const located_case &c = GetParam();
    process_result streamed = fenwisk(preserving(c.arguments), c.input);
    process_result tree = fenwisk(preserving(on_the_tree(c.arguments)), c.input);
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, c.output);
    EXPECT_EQ(tree.status, streamed.status) << tree.err;
    EXPECT_EQ(tree.out, streamed.out) << "the paths differ";
}

// Past the parser's 300-byte pieces of text, and past the input window's
// first MB, so that the window moves under texts still to be edited.
const std::string long_run = repeated(" ab  cd\n", 2000);
// The line end and the space that follows it form one run between two pieces, hence the single
// space; the outermost whitespace is gone.
const std::string long_run_trimmed = joined("ab cd", " ", 2000);
// 200,000 records of 14 bytes, 2.8 MB in all.
const std::string many_records = repeated("<p> x  y </p>\n", 200000);
const std::string many_records_trimmed = repeated("<p>x y</p>\n", 200000);

// In "<e k=' 2 '><f k=' 3 '/> t </e>" the text is the last child but not the first, so it keeps
// its leading space, and the attribute of the element that is still open is edited along with it.
// The row with the records puts a long text between two batches of them, so edits are needed
// before, in and after it. Attributes and references that are not selected, such as b=' z ', must
// come through untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, LocatedEvents,
    testing::Values(
        located_case{.name = "TextInParserPieces",
                     .input = "<r><t>" + long_run + "</t></r>",
                     .arguments = {"-n", "t"},
                     .output = "<r><t>" + long_run_trimmed + "</t></r>"},
        located_case{.name = "TextInPiecesBetweenReferences",
                     .input = "<t>" + repeated(" a&#32;&#x9;&#10;b &amp; ", 400) + "</t>",
                     .arguments = {"-n", "t"},
                     .output = "<t>" + joined("a b &amp;", " ", 400) + "</t>"},
        located_case{.name = "WhitespaceReferencesAtTheEnds",
                     .input = "<r><t>&#32;&#x9;&#10; a &#10;</t> <u>&#x9;b&#32;</u></r>",
                     .arguments = {"t", "u"},
                     .output = "<r><t>a</t> <u>b</u></r>"},
        located_case{.name = "CrLfInARun",
                     .input = "<r>\r\n<t>\r\n a \r\n\r\n b \r\n</t>\r\n</r>",
                     .arguments = {"-n", "t"},
                     .output = "<r>\r\n<t>a b</t>\r\n</r>"},
        located_case{.name = "CdataNextToText",
                     .input = "<t> a <![CDATA[ b ]]><![CDATA[ c ]]> d  e </t>",
                     .arguments = {"-n", "t"},
                     .output = "<t>a <![CDATA[ b ]]><![CDATA[ c ]]> d e</t>"},
        located_case{.name = "SelectedAttributeWithReferences",
                     .input = "<r><e a=' &#32;x&#9; &amp;  y&#10; ' b=' z '>&#32;</e></r>",
                     .arguments = {"-n", "//@a"},
                     .output = "<r><e a='x &amp; y' b=' z '>&#32;</e></r>"},
        located_case{.name = "AttributesOfAnOpenParent",
                     .input = "<r k=' 1 '><e k=' 2 '><f k=' 3 '/> t </e></r>",
                     .arguments = {"//@k", "e"},
                     .output = "<r k='1'><e k='2'><f k='3'/> t</e></r>"},
        located_case{.name = "WindowMovesBetweenRecords",
                     .input = "<r>\n" + many_records + "<t> " + long_run + " </t>\n" +
                              many_records + "</r>\n",
                     .arguments = {"-n", "p", "t"},
                     .output = "<r>\n" + many_records_trimmed + "<t>" + long_run_trimmed +
                               "</t>\n" + many_records_trimmed + "</r>\n"},
        located_case{
            .name = "Iso88591InPieces",
            .input = iso_declaration + "<t>" + repeated(" \xE9&#32;\xE8  x\r\n", 400) + "</t>",
            .arguments = {"-n", "t"},
            .output = iso_declaration + "<t>" + joined("\xE9&#32;\xE8 x", " ", 400) + "</t>"},
        located_case{.name = "Iso88591Attribute",
                     .input = iso_declaration + "<r><e a=' \xE9  &#233; '/></r>",
                     .arguments = {"-n", "//@a"},
                     .output = iso_declaration + "<r><e a='\xE9 &#233;'/></r>"}));

// --check counts lines through the input up to each edit: the first edit
// may come megabytes after the start, past where the window would move.
TEST(KeptForm, CheckCountsLinesPastTheWindow) {
    process_result r = fenwisk({"--check", "--preserve-formatting", "-n", "p"},
                               "<r>\n" + repeated("<a> x </a>\n", 400000) + "<p> y </p>\n</r>\n");
    // With --check, status 1 goes with whitespace found to trim, and not with an error message:
    // standard error stays empty.
    EXPECT_EQ(r.status, 1) << r.err;
    // One line for each end of the text: in "<p> y </p>" the spaces are at columns 4 and 6,
    // counted from 1.
    EXPECT_EQ(r.out, "-:400002:4: whitespace trimmed in <p>\n"
                     "-:400002:6: whitespace trimmed in <p>\n");
    EXPECT_EQ(r.err, "");
}

// Encodings in which every byte is one character are edited like UTF-8.
TEST(KeptForm, OtherSingleByteEncodingsWork) {
    // The same three bytes are different letters from one encoding to another, but none of them is
    // whitespace, so the edit is the same each time.
    for (const char *encoding : {"ISO-8859-7", "ISO-8859-15", "windows-1252", "KOI8-R"}) {
        std::string declaration =
            std::string("<?xml version='1.0' encoding='") + encoding + "'?>\n";
        process_result r =
            fenwisk(preserving({"-n", "t"}), declaration + "<t> \xE1\xE2  \xE3 </t>");
        EXPECT_EQ(r.status, 0) << encoding << ": " << r.err;
        // The declaration must come out unchanged too, as the bytes after it are still in that
        // encoding.
        EXPECT_EQ(r.out, declaration + "<t>\xE1\xE2 \xE3</t>") << encoding;
    }
}

} // namespace
