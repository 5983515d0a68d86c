/*
 * Checks trim_node_set on small documents held in memory. Each table row is parsed, its XPath
 * expression picks the nodes, the tree is trimmed in place, and the serialized root element is
 * compared with the exact text expected. Because the whole root is compared, a change to a node
 * outside the selection fails a row just as a missed trim does. Two further tests share the same
 * helpers: one looks at the tree directly after a text has been emptied, the other trims twice and
 * expects the second pass to do nothing.
 */
#include "node_trimming.h"
#include "xml_handles.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <ostream>
#include <string>

namespace {

// The expected text is the serializer's spelling, not the input's: attribute values come out in
// double quotes, so a='  v  ' in the document is written a="v" here, and a DOCTYPE in the document
// does not appear.
struct trim_case {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique among the rows and hold only characters GoogleTest accepts in a name.
    const char *name;
    std::string document;
    // The evaluation context is made from the document alone, with no namespace prefix registered,
    // so the rows use absolute paths and unprefixed names.
    std::string expression;
    // False trims only the outer ends; true also turns each inner run of whitespace into one
    // space. For "\n  a   b\n" the results are "a   b" and "a b".
    bool normalize;
    std::string expected; // the root element afterwards
};

// Starts at the root element, which leaves out the XML declaration and the DOCTYPE.
std::string dump_root(xmlDoc *doc) {
    xmlBuffer *buffer = xmlBufferCreate();
    // Level 0 and format 0 keep the serializer from indenting, so whitespace in the result comes
    // from the tree and can be compared exactly.
    xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0);
    // The buffer owns these bytes, so they are copied before it is freed.
    std::string result(reinterpret_cast<const char *>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return result;
}

// Returns an empty handle if the document cannot be parsed at all. Option 0 matters to the table:
// entity references stay as nodes instead of being replaced, CDATA sections stay apart from the
// text beside them, and whitespace-only texts are kept.
DocPtr parse(const std::string &document) {
    return DocPtr(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "test.xml", nullptr, 0));
}

// Changes the document in place. A failed ASSERT here returns from this helper only, not from the
// test that called it, which then goes on to its own comparisons; the helper has to return void
// for ASSERT to compile.
void trim(xmlDoc *doc, const std::string &expression, bool normalize) {
    XPathContextPtr context(xmlXPathNewContext(doc));
    XPathObjectPtr result(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context.get()));
    ASSERT_TRUE(result);
    // An expression that yields a number, string or boolean has no node set to hand on.
    ASSERT_TRUE(result->nodesetval);
    trim_node_set(result->nodesetval, {.normalize = normalize});
}

// GoogleTest finds this by argument lookup and shows the row's name in a failure instead of the
// struct's contents.
void PrintTo(const trim_case &c, std::ostream *out) {
    *out << c.name;
}

// The rows run under the suite name Table/NodeTrimming, so the plain TEST cases below can use the
// name NodeTrimming with a different fixture.
class NodeTrimming : public testing::TestWithParam<trim_case> {};

TEST_P(NodeTrimming, ChangesOnlyTheExpectedTexts) {
    const trim_case &c = GetParam();
    DocPtr doc = parse(c.document);
    // Stops before the trim, which needs a tree to work on.
    ASSERT_TRUE(doc);
    trim(doc.get(), c.expression, c.normalize);
    EXPECT_EQ(dump_root(doc.get()), c.expected);
}

// What counts is the position among all children: in "<e> x <c/> y </e>" the first text loses its
// leading space and the last its trailing one, while the spaces next to <c/> stay. A comment,
// CDATA section, processing instruction or entity reference at an end also takes that place, so
// "<!--c-->  x  " is trimmed on the right only. Selected text, comment, document and namespace
// nodes change nothing, selected attributes have their value trimmed, and a no-break space is not
// whitespace here.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeTrimming,
    testing::Values(trim_case{.name = "OnlyChild",
                              .document = "<e>  x  </e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>x</e>"},
                    trim_case{.name = "OnlyChildNormalized",
                              .document = "<e>  x  </e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>x</e>"},
                    trim_case{.name = "InnerRunKept",
                              .document = "<e>\n  a   b\n</e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>a   b</e>"},
                    trim_case{.name = "InnerRunNormalized",
                              .document = "<e>\n  a   b\n</e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>a b</e>"},
                    trim_case{.name = "WhitespaceOnlyBecomesEmpty",
                              .document = "<r><e> \t </e></r>",
                              .expression = "//e",
                              .normalize = false,
                              .expected = "<r><e></e></r>"},
                    trim_case{.name = "AroundAnElement",
                              .document = "<e>\n  <c> y </c>\n</e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e><c> y </c></e>"},
                    trim_case{.name = "FirstAndLastOnly",
                              .document = "<e> x <c/> y </e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>x <c/> y</e>"},
                    trim_case{.name = "FirstAndLastNormalized",
                              .document = "<e> x <c/> y </e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>x <c/> y</e>"},
                    // The parser shares short texts between nodes; each keeps its own result.
                    trim_case{.name = "SharedTextInEveryPosition",
                              .document = "<e> x <c/> x <c/> x </e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>x <c/> x <c/> x</e>"},
                    trim_case{.name = "SharedTextAcrossNodes",
                              .document = "<r><e> x </e><f> x <c/></f><g><c/> x </g></r>",
                              .expression = "/r/*",
                              .normalize = false,
                              .expected = "<r><e>x</e><f>x <c/></f><g><c/> x</g></r>"},
                    trim_case{.name = "MiddleKept",
                              .document = "<e>x<c/>  y  <c/>x</e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>x<c/>  y  <c/>x</e>"},
                    trim_case{.name = "MiddleNormalized",
                              .document = "<e>x<c/>  y  <c/>x</e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>x<c/> y <c/>x</e>"},
                    trim_case{.name = "LeadingComment",
                              .document = "<e><!--c-->  x  </e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e><!--c-->  x</e>"},
                    trim_case{.name = "LeadingCommentNormalized",
                              .document = "<e><!--c-->  x  </e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e><!--c--> x</e>"},
                    trim_case{.name = "TrailingProcessingInstruction",
                              .document = "<e>  x  <?p?></e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>x  <?p?></e>"},
                    trim_case{.name = "CdataKept",
                              .document = "<e><![CDATA[ x ]]></e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e><![CDATA[ x ]]></e>"},
                    trim_case{.name = "CdataBetweenTexts",
                              .document = "<e> a <![CDATA[ x ]]> b </e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>a <![CDATA[ x ]]> b</e>"},
                    trim_case{.name = "NoChildren",
                              .document = "<e/>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e/>"},
                    trim_case{.name = "GrandchildUntouched",
                              .document = "<e><c> x </c></e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e><c> x </c></e>"},
                    trim_case{.name = "ElementAndDescendant",
                              .document = "<e> a <c> b </c> </e>",
                              .expression = "//*",
                              .normalize = false,
                              .expected = "<e>a <c>b</c></e>"},
                    trim_case{.name = "DescendantFirstInSet",
                              .document = "<e> a <c> b </c> </e>",
                              .expression = "//c | /e",
                              .normalize = false,
                              .expected = "<e>a <c>b</c></e>"},
                    trim_case{.name = "TextNodeSelected",
                              .document = "<e> x </e>",
                              .expression = "/e/text()",
                              .normalize = true,
                              .expected = "<e> x </e>"},
                    trim_case{.name = "CommentSelected",
                              .document = "<e><!-- x --></e>",
                              .expression = "//comment()",
                              .normalize = true,
                              .expected = "<e><!-- x --></e>"},
                    trim_case{.name = "DocumentNode",
                              .document = "<e> x </e>",
                              .expression = "/",
                              .normalize = true,
                              .expected = "<e> x </e>"},
                    trim_case{.name = "Attribute",
                              .document = "<e a='  v  ' b=' w '> x </e>",
                              .expression = "/e/@a",
                              .normalize = false,
                              .expected = "<e a=\"v\" b=\" w \"> x </e>"},
                    trim_case{.name = "AttributeNormalized",
                              .document = "<e a='  v \t w  '/>",
                              .expression = "//@*",
                              .normalize = true,
                              .expected = "<e a=\"v w\"/>"},
                    trim_case{.name = "EmptyAttribute",
                              .document = "<e a=''/>",
                              .expression = "//@a",
                              .normalize = true,
                              .expected = "<e a=\"\"/>"},
                    trim_case{.name = "NamespaceNodesSkipped",
                              .document = "<e xmlns:p='urn:p'> x </e>",
                              .expression = "/e/namespace::* | /e",
                              .normalize = false,
                              .expected = "<e xmlns:p=\"urn:p\">x</e>"},
                    trim_case{.name = "EscapedCharactersKept",
                              .document = "<e> &amp;&lt; x &gt; </e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>&amp;&lt; x &gt;</e>"},
                    trim_case{.name = "NoBreakSpaceKept",
                              .document = "<e>\xC2\xA0 x \xC2\xA0</e>",
                              .expression = "/e",
                              .normalize = false,
                              .expected = "<e>\xC2\xA0 x \xC2\xA0</e>"},
                    trim_case{.name = "EntityReferenceKept",
                              .document = "<!DOCTYPE e [<!ENTITY s ' pad '>]><e>&s;  x  &s;</e>",
                              .expression = "/e",
                              .normalize = true,
                              .expected = "<e>&s; x &s;</e>"},
                    trim_case{.name = "EntityReferenceInAttribute",
                              .document = "<!DOCTYPE e [<!ENTITY s 'q'>]><e a='  &s;  v  '/>",
                              .expression = "//@a",
                              .normalize = false,
                              .expected = "<e a=\"&s;  v\"/>"}),
    [](const testing::TestParamInfo<trim_case> &info) { return info.param.name; });

// Asks the tree itself rather than its serialized form: three spaces are trimmed to nothing, yet
// the text node must not be unlinked from its parent.
TEST(NodeTrimming, EmptiedTextStaysAsANode) {
    DocPtr doc = parse("<e>   </e>");
    trim(doc.get(), "/e", true);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    ASSERT_TRUE(root->children);
    EXPECT_EQ(root->children->type, XML_TEXT_NODE);
    // First and last child being the same node means there is exactly one.
    EXPECT_EQ(root->children, root->last);
    // The content has to be an empty string; a null pointer would fail this comparison.
    EXPECT_STREQ(reinterpret_cast<const char *>(root->children->content), "");
}

// Trimming must be idempotent. The first pass gives "<e>a <c/> b <c/> c</e>", where the middle
// text keeps one space on each side, and the second pass must not take those for ends to be
// trimmed.
TEST(NodeTrimming, SecondPassChangesNothing) {
    DocPtr doc = parse("<e> a <c/>  b  <c/> c </e>");
    trim(doc.get(), "/e", true);
    // The reference is what the first pass wrote, so this test says nothing about whether that
    // result is right; the table does that.
    std::string once = dump_root(doc.get());
    trim(doc.get(), "/e", true);
    EXPECT_EQ(dump_root(doc.get()), once);
}

} // namespace
