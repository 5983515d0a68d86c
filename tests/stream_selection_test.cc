#include "stream_selection.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// Every kind of name an element or attribute can have: none, a prefix
// bound in the document and on the command line alike, one bound to the
// same namespace under another prefix, xml:, a default namespace and one
// undeclared again below it.
const char document_text[] = "<r xmlns:p='urn:p' xmlns:q='urn:q' x='1' p:x='2' q:y='3' xml:id='4'>"
                             "<x/><p:x/><q:x/><p:y/>"
                             "<y xmlns='urn:p'><y xmlns=''/></y>"
                             "</r>";

std::string name_of(const xmlNode *node) {
    std::string name = node->type == XML_ATTRIBUTE_NODE ? "@" : "";
    if (node->ns) {
        name += "{" + std::string(reinterpret_cast<const char *>(node->ns->href)) + "}";
    }
    return name + reinterpret_cast<const char *>(node->name);
}

void add_name(std::string &names, const xmlNode *node) {
    names += (names.empty() ? "" : " ") + name_of(node);
}

struct bound_document {
    DocPtr doc;
    XPathContextPtr context;
};

// The command line's -N p=urn:p -N n=urn:q -N e=urn:e.
bound_document make_document() {
    bound_document made{
        DocPtr(xmlReadMemory(document_text, sizeof document_text - 1, nullptr, nullptr, 0)),
        nullptr};
    made.context.reset(xmlXPathNewContext(made.doc.get()));
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", BAD_CAST "urn:p");
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "n", BAD_CAST "urn:q");
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "e", BAD_CAST "urn:e");
    return made;
}

// What the test passes, in document order: elements, or for an attribute
// test the attributes of every element.
std::string passed_by(const name_test &test, const xmlNode *node) {
    std::string names;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (!test.attribute && name_test_passes(test, node)) {
            add_name(names, node);
        }
        for (const xmlAttr *a = node->properties; test.attribute && a; a = a->next) {
            if (name_test_passes(test, reinterpret_cast<const xmlNode *>(a))) {
                add_name(names, reinterpret_cast<const xmlNode *>(a));
            }
        }
        std::string below = passed_by(test, node->children);
        names += names.empty() || below.empty() ? below : " " + below;
    }
    return names;
}

// What the tree path selects with the argument, as its XPath.
std::string selected_by_xpath(xmlXPathContext *context, const char *argument) {
    std::string expression = std::strchr(argument, '/') ? argument : std::string("//") + argument;
    XPathObjectPtr result(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context));
    std::string names;
    for (int i = 0; result && result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
        add_name(names, result->nodesetval->nodeTab[i]);
    }
    return names;
}

struct argument_case {
    const char *argument;
    const char *passes; // null: not streamed
};

void PrintTo(const argument_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.argument);
}

class StreamSelection : public testing::TestWithParam<argument_case> {};

TEST_P(StreamSelection, StreamsANameTestAsItsXPath) {
    const argument_case &c = GetParam();
    bound_document made = make_document();
    ASSERT_TRUE(made.doc);
    char *arguments[] = {const_cast<char *>(c.argument)};
    stream_selection selection;
    ASSERT_EQ(make_stream_selection(arguments, 1, made.context.get(), selection),
              c.passes != nullptr);
    if (!c.passes) {
        return;
    }
    ASSERT_EQ(selection.tests.size(), 1u);
    const name_test &test = selection.tests[0];
    EXPECT_EQ(test.argument, 0);
    EXPECT_EQ(selection.attributes, test.attribute);
    std::string passed = passed_by(test, xmlDocGetRootElement(made.doc.get()));
    EXPECT_EQ(passed, c.passes);
    EXPECT_EQ(passed, selected_by_xpath(made.context.get(), c.argument));
}

const char *const everything = "r x {urn:p}x {urn:q}x {urn:p}y {urn:p}y y";

INSTANTIATE_TEST_SUITE_P(
    Streamed, StreamSelection,
    testing::Values(argument_case{"x", "x"}, argument_case{"y", "y"}, argument_case{"//x", "x"},
                    argument_case{"*", everything}, argument_case{"//*", everything},
                    argument_case{"p:x", "{urn:p}x"}, argument_case{"n:x", "{urn:q}x"},
                    argument_case{"//p:y", "{urn:p}y {urn:p}y"},
                    argument_case{"p:*", "{urn:p}x {urn:p}y {urn:p}y"}, argument_case{"e:x", ""},
                    argument_case{"e:*", ""}, argument_case{"q", ""}, argument_case{"@x", "@x"},
                    argument_case{"//@x", "@x"},
                    argument_case{
                        "@*", "@x @{urn:p}x @{urn:q}y @{http://www.w3.org/XML/1998/namespace}id"},
                    argument_case{"@p:x", "@{urn:p}x"}, argument_case{"@n:*", "@{urn:q}y"},
                    argument_case{"//@xml:id", "@{http://www.w3.org/XML/1998/namespace}id"},
                    argument_case{"@y", ""}));

INSTANTIATE_TEST_SUITE_P(LeftToXPath, StreamSelection,
                         testing::Values(
                             // Paths, predicates, unions, functions and other node tests.
                             argument_case{"r/x", nullptr}, argument_case{"/r", nullptr},
                             argument_case{"//r/x", nullptr}, argument_case{"///x", nullptr},
                             argument_case{"@//x", nullptr}, argument_case{"x[1]", nullptr},
                             argument_case{"x|y", nullptr}, argument_case{"count(x)", nullptr},
                             argument_case{"text()", nullptr}, argument_case{"node()", nullptr},
                             argument_case{".", nullptr}, argument_case{"..", nullptr},
                             argument_case{"child::x", nullptr}, argument_case{"@@x", nullptr},
                             // Names that are no name tests, and a prefix bound nowhere.
                             argument_case{"", nullptr}, argument_case{"//", nullptr},
                             argument_case{"@", nullptr}, argument_case{"*:x", nullptr},
                             argument_case{"p:", nullptr}, argument_case{":x", nullptr},
                             argument_case{"p:x:y", nullptr}, argument_case{"x y", nullptr},
                             argument_case{"1x", nullptr}, argument_case{"u:x", nullptr},
                             argument_case{"@u:*", nullptr}));

TEST(StreamSelection, NumbersTheArgumentsAndStreamsOnlyWhenAllAreNameTests) {
    bound_document made = make_document();
    char x[] = "x", attribute[] = "@p:*", path[] = "r/x", star[] = "*";
    char *arguments[] = {x, attribute, star, path};
    stream_selection selection;
    ASSERT_TRUE(make_stream_selection(arguments, 3, made.context.get(), selection));
    ASSERT_EQ(selection.tests.size(), 3u);
    EXPECT_TRUE(selection.attributes);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(selection.tests[static_cast<std::size_t>(i)].argument, i);
    }
    EXPECT_FALSE(selection.tests[0].attribute);
    EXPECT_TRUE(selection.tests[1].attribute);
    EXPECT_FALSE(selection.tests[2].attribute);
    EXPECT_FALSE(make_stream_selection(arguments, 4, made.context.get(), selection));
    EXPECT_FALSE(make_stream_selection(arguments + 3, 1, made.context.get(), selection));

    stream_selection elements;
    ASSERT_TRUE(make_stream_selection(arguments, 1, made.context.get(), elements));
    EXPECT_FALSE(elements.attributes);
}

TEST(StreamSelection, TakesTheNamespaceOfABindingAsRegistered) {
    bound_document made = make_document();
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", BAD_CAST "urn:q");
    char argument[] = "p:x";
    char *arguments[] = {argument};
    stream_selection selection;
    ASSERT_TRUE(make_stream_selection(arguments, 1, made.context.get(), selection));
    EXPECT_EQ(passed_by(selection.tests[0], xmlDocGetRootElement(made.doc.get())), "{urn:q}x");
    // A binding removed again leaves the prefix to XPath.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", nullptr);
    EXPECT_FALSE(make_stream_selection(arguments, 1, made.context.get(), selection));
}

} // namespace
