#include "node_trimming.h"
#include "xml_handles.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <ostream>
#include <string>

namespace {

struct trim_case {
    const char *name;
    std::string document;
    std::string expression;
    bool normalize;
    std::string expected; // the root element afterwards
};

std::string dump_root(xmlDoc *doc) {
    xmlBuffer *buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0);
    std::string result(reinterpret_cast<const char *>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return result;
}

DocPtr parse(const std::string &document) {
    return DocPtr(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "test.xml", nullptr, 0));
}

void trim(xmlDoc *doc, const std::string &expression, bool normalize) {
    XPathContextPtr context(xmlXPathNewContext(doc));
    XPathObjectPtr result(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context.get()));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->nodesetval);
    trim_node_set(result->nodesetval, {.normalize = normalize});
}

void PrintTo(const trim_case &c, std::ostream *out) {
    *out << c.name;
}

class NodeTrimming : public testing::TestWithParam<trim_case> {};

TEST_P(NodeTrimming, ChangesOnlyTheExpectedTexts) {
    const trim_case &c = GetParam();
    DocPtr doc = parse(c.document);
    ASSERT_TRUE(doc);
    trim(doc.get(), c.expression, c.normalize);
    EXPECT_EQ(dump_root(doc.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeTrimming,
    testing::Values(
        trim_case{"OnlyChild", "<e>  x  </e>", "/e", false, "<e>x</e>"},
        trim_case{"OnlyChildNormalized", "<e>  x  </e>", "/e", true, "<e>x</e>"},
        trim_case{"InnerRunKept", "<e>\n  a   b\n</e>", "/e", false, "<e>a   b</e>"},
        trim_case{"InnerRunNormalized", "<e>\n  a   b\n</e>", "/e", true, "<e>a b</e>"},
        trim_case{"WhitespaceOnlyBecomesEmpty", "<r><e> \t </e></r>", "//e", false,
                  "<r><e></e></r>"},
        trim_case{"AroundAnElement", "<e>\n  <c> y </c>\n</e>", "/e", false, "<e><c> y </c></e>"},
        trim_case{"FirstAndLastOnly", "<e> x <c/> y </e>", "/e", false, "<e>x <c/> y</e>"},
        trim_case{"FirstAndLastNormalized", "<e> x <c/> y </e>", "/e", true, "<e>x <c/> y</e>"},
        // The parser shares short texts between nodes; each keeps its own result.
        trim_case{"SharedTextInEveryPosition", "<e> x <c/> x <c/> x </e>", "/e", true,
                  "<e>x <c/> x <c/> x</e>"},
        trim_case{"SharedTextAcrossNodes", "<r><e> x </e><f> x <c/></f><g><c/> x </g></r>", "/r/*",
                  false, "<r><e>x</e><f>x <c/></f><g><c/> x</g></r>"},
        trim_case{"MiddleKept", "<e>x<c/>  y  <c/>x</e>", "/e", false, "<e>x<c/>  y  <c/>x</e>"},
        trim_case{"MiddleNormalized", "<e>x<c/>  y  <c/>x</e>", "/e", true, "<e>x<c/> y <c/>x</e>"},
        trim_case{"LeadingComment", "<e><!--c-->  x  </e>", "/e", false, "<e><!--c-->  x</e>"},
        trim_case{"LeadingCommentNormalized", "<e><!--c-->  x  </e>", "/e", true,
                  "<e><!--c--> x</e>"},
        trim_case{"TrailingProcessingInstruction", "<e>  x  <?p?></e>", "/e", false,
                  "<e>x  <?p?></e>"},
        trim_case{"CdataKept", "<e><![CDATA[ x ]]></e>", "/e", true, "<e><![CDATA[ x ]]></e>"},
        trim_case{"CdataBetweenTexts", "<e> a <![CDATA[ x ]]> b </e>", "/e", false,
                  "<e>a <![CDATA[ x ]]> b</e>"},
        trim_case{"NoChildren", "<e/>", "/e", true, "<e/>"},
        trim_case{"GrandchildUntouched", "<e><c> x </c></e>", "/e", true, "<e><c> x </c></e>"},
        trim_case{"ElementAndDescendant", "<e> a <c> b </c> </e>", "//*", false,
                  "<e>a <c>b</c></e>"},
        trim_case{"DescendantFirstInSet", "<e> a <c> b </c> </e>", "//c | /e", false,
                  "<e>a <c>b</c></e>"},
        trim_case{"TextNodeSelected", "<e> x </e>", "/e/text()", true, "<e> x </e>"},
        trim_case{"CommentSelected", "<e><!-- x --></e>", "//comment()", true, "<e><!-- x --></e>"},
        trim_case{"DocumentNode", "<e> x </e>", "/", true, "<e> x </e>"},
        trim_case{"Attribute", "<e a='  v  ' b=' w '> x </e>", "/e/@a", false,
                  "<e a=\"v\" b=\" w \"> x </e>"},
        trim_case{"AttributeNormalized", "<e a='  v \t w  '/>", "//@*", true, "<e a=\"v w\"/>"},
        trim_case{"EmptyAttribute", "<e a=''/>", "//@a", true, "<e a=\"\"/>"},
        trim_case{"NamespaceNodesSkipped", "<e xmlns:p='urn:p'> x </e>", "/e/namespace::* | /e",
                  false, "<e xmlns:p=\"urn:p\">x</e>"},
        trim_case{"EscapedCharactersKept", "<e> &amp;&lt; x &gt; </e>", "/e", false,
                  "<e>&amp;&lt; x &gt;</e>"},
        trim_case{"NoBreakSpaceKept", "<e>\xC2\xA0 x \xC2\xA0</e>", "/e", false,
                  "<e>\xC2\xA0 x \xC2\xA0</e>"},
        trim_case{"EntityReferenceKept", "<!DOCTYPE e [<!ENTITY s ' pad '>]><e>&s;  x  &s;</e>",
                  "/e", true, "<e>&s; x &s;</e>"},
        trim_case{"EntityReferenceInAttribute", "<!DOCTYPE e [<!ENTITY s 'q'>]><e a='  &s;  v  '/>",
                  "//@a", false, "<e a=\"&s;  v\"/>"}),
    [](const testing::TestParamInfo<trim_case> &info) { return info.param.name; });

TEST(NodeTrimming, EmptiedTextStaysAsANode) {
    DocPtr doc = parse("<e>   </e>");
    trim(doc.get(), "/e", true);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    ASSERT_TRUE(root->children);
    EXPECT_EQ(root->children->type, XML_TEXT_NODE);
    EXPECT_EQ(root->children, root->last);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->children->content), "");
}

TEST(NodeTrimming, SecondPassChangesNothing) {
    DocPtr doc = parse("<e> a <c/>  b  <c/> c </e>");
    trim(doc.get(), "/e", true);
    std::string once = dump_root(doc.get());
    trim(doc.get(), "/e", true);
    EXPECT_EQ(dump_root(doc.get()), once);
}

} // namespace
