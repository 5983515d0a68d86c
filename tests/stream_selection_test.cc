/*
 * Checks which element arguments a streaming matcher takes, what it then selects, and why it
 * refuses the rest, with libxml2's XPath as the reference. Single names are tested node by node
 * over a parsed tree. Paths are fed to the matcher by a walk that enters an element, offers its
 * attributes, goes through its children and leaves it, as a streaming reader would. Either way the
 * result becomes a string of names in document order, compared with a literal from the case tables
 * and with the XPath result. Further tests cover refusal reasons, argument numbering and the
 * namespace shadow.
 */
#include "stream_selection.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <ostream>
#include <set>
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

// Writes the namespace URI rather than the prefix, so p:y and a y whose default namespace is urn:p
// both come out as {urn:p}y. Callers also pass an xmlAttr cast to xmlNode: in libxml2 the two
// structs begin with the same fields, type and name among them, and both have ns next, so these
// three can be read through either type. Fields after ns, such as properties, must not be read
// here.
std::string name_of(const xmlNode *node) {
    std::string name = node->type == XML_ATTRIBUTE_NODE ? "@" : "";
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, wrongly) on
    // a const char * + std::string inlined.
    if (node->ns) {
        name += '{';
        name += reinterpret_cast<const char *>(node->ns->href);
        name += '}';
    }
    name += reinterpret_cast<const char *>(node->name);
    return name;
}

// The separator goes in before a name and only when there is one already, so the string has no
// space at either end and an empty selection is exactly "", which the tables compare with.
void add_name(std::string &names, const xmlNode *node) {
    if (!names.empty()) {
        names += ' ';
    }
    names += name_of(node);
}

struct bound_document {
    // Declared before the context so that it is destroyed after it: members go in reverse order of
    // declaration, and the XPath context keeps a pointer to this document.
    DocPtr doc;
    XPathContextPtr context;
};

// The command line's -N p=urn:p -N n=urn:q -N e=urn:e.
bound_document make_document() {
    // The length leaves out the literal's terminating null, which is not part of the XML. If
    // parsing fails, doc is null, which the parameterised test asserts against before it uses the
    // tree.
    bound_document made{
        DocPtr(xmlReadMemory(document_text, sizeof document_text - 1, nullptr, nullptr, 0)),
        nullptr};
    made.context.reset(xmlXPathNewContext(made.doc.get()));
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", BAD_CAST "urn:p");
    // The document calls this namespace q, the command line n. A match through n therefore shows
    // that URIs are compared, not prefixes; q itself is not registered here.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "n", BAD_CAST "urn:q");
    // No node of the document is in urn:e, so this prefix is bound but matches nothing, which must
    // stream as an empty selection and not be refused.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "e", BAD_CAST "urn:e");
    return made;
}

bool name_test_passes(const name_test &test, const xmlNode *node) {
    // A node in no namespace has a null ns and is passed on as a null URI, so ns has to be checked
    // before its href is read.
    return name_test_passes_name(test, node->name, node->ns ? node->ns->href : nullptr);
}

// What the test passes, in document order: elements, or for an attribute
// test the attributes of every element.
std::string passed_by(const name_test &test, const xmlNode *node) {
    // Each level of the tree builds its own string: an element's name or its matching attributes,
    // then what its children yield, then the next sibling. That order is document order, the order
    // in which the tables and the XPath result list names.
    std::string names;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (!test.attribute && name_test_passes(test, node)) {
            add_name(names, node);
        }
        // For an element test the condition is false at once, so the attributes are skipped; a
        // test yields elements or attributes, never both.
        for (const xmlAttr *a = node->properties; test.attribute && a; a = a->next) {
            if (name_test_passes(test, reinterpret_cast<const xmlNode *>(a))) {
                add_name(names, reinterpret_cast<const xmlNode *>(a));
            }
        }
        std::string below = passed_by(test, node->children);
        // The space is added only between two non-empty parts. With "a" so far and "b c" from
        // below the result is "a b c"; if either part is empty the other stands alone, without a
        // stray space that would fail the comparison.
        names += names.empty() || below.empty() ? below : " " + below;
    }
    return names;
}

// What the tree path selects with the argument, as its XPath.
std::string selected_by_xpath(xmlXPathContext *context, const char *argument) {
    // A slash anywhere in the argument leaves it as it is; otherwise // goes in front of the whole
    // text, not of each alternative. So x becomes //x and x/y stays relative, while x|y becomes
    // //x|y, where only the x is looked for throughout the document. The y is relative to a
    // context node, and the contexts made here have none set.
    std::string expression = std::strchr(argument, '/') ? argument : std::string("//") + argument;
    XPathObjectPtr result(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context));
    std::string names;
    // A failed evaluation gives a null result, and an empty node set may be a null nodesetval;
    // both end as the empty string.
    for (int i = 0; result && result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
        add_name(names, result->nodesetval->nodeTab[i]);
    }
    return names;
}

// For passes, null and "" mean different things: null expects the argument to be refused, ""
// expects it to stream and select nothing. The refusal tests with a reason leave passes alone and
// read only argument and reason.
struct argument_case {
    const char *argument;
    const char *passes = nullptr; // what it selects; null: not streamed
    const char *reason = nullptr; // why not, for a refused one
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// argument_case. Without it a failing case would be shown as the raw bytes of the struct, pointers
// included, and not as the argument.
void PrintTo(const argument_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.argument);
}

class StreamSelection : public testing::TestWithParam<argument_case> {};

TEST_P(StreamSelection, StreamsANameTestAsItsXPath) {
    const argument_case &c = GetParam();
    bound_document made = make_document();
    ASSERT_TRUE(made.doc);
    // The argument reader takes writable strings as main gets them, but these point at string
    // literals, so nothing may write through them.
    char *arguments[] = {const_cast<char *>(c.argument)};
    stream_selection selection;
    ASSERT_EQ(
        make_stream_selection(read_element_arguments(arguments, 1), made.context.get(), selection),
        c.passes != nullptr);
    // A refused argument has no selection to look at; that the refusal was expected has just been
    // asserted.
    if (!c.passes) {
        return;
    }
    // An ASSERT, not an EXPECT, because the next line indexes the vector and must not run if it is
    // empty.
    ASSERT_EQ(selection.name_tests().size(), 1u);
    const name_test &test = selection.name_tests()[0];
    EXPECT_EQ(test.argument, 0);
    EXPECT_EQ(selection.has_attributes(), test.attribute);
    std::string passed = passed_by(test, xmlDocGetRootElement(made.doc.get()));
    EXPECT_EQ(passed, c.passes);
    // The literal catches a matcher and an XPath that are wrong in the same way, for instance
    // through a wrong binding; the XPath catches a mistake in the table.
    EXPECT_EQ(passed, selected_by_xpath(made.context.get(), c.argument));
}

// Each element of document_text in document order. The last two are the outer y, put in urn:p by
// its default namespace, and the y inside it, which xmlns='' puts back in none. A new element in
// the document has to be added here too.
const char *const everything = "r x {urn:p}x {urn:q}x {urn:p}y {urn:p}y y";

// An unprefixed name means no namespace, for attributes as for elements. So y passes only the
// innermost y, and @y passes nothing, as the one y attribute is in urn:q. The argument q is an
// element name here, not a prefix, and no element has it. The xml prefix works without being
// registered.
INSTANTIATE_TEST_SUITE_P(
    Streamed, StreamSelection,
    testing::Values(
        argument_case{.argument = "x", .passes = "x"},
        argument_case{.argument = "y", .passes = "y"},
        argument_case{.argument = "//x", .passes = "x"},
        argument_case{.argument = "*", .passes = everything},
        argument_case{.argument = "//*", .passes = everything},
        argument_case{.argument = "p:x", .passes = "{urn:p}x"},
        argument_case{.argument = "n:x", .passes = "{urn:q}x"},
        argument_case{.argument = "//p:y", .passes = "{urn:p}y {urn:p}y"},
        argument_case{.argument = "p:*", .passes = "{urn:p}x {urn:p}y {urn:p}y"},
        argument_case{.argument = "e:x", .passes = ""},
        argument_case{.argument = "e:*", .passes = ""},
        argument_case{.argument = "q", .passes = ""},
        argument_case{.argument = "@x", .passes = "@x"},
        argument_case{.argument = "//@x", .passes = "@x"},
        argument_case{.argument = "@*",
                      .passes = "@x @{urn:p}x @{urn:q}y @{http://www.w3.org/XML/1998/namespace}id"},
        argument_case{.argument = "@p:x", .passes = "@{urn:p}x"},
        argument_case{.argument = "@n:*", .passes = "@{urn:q}y"},
        argument_case{.argument = "//@xml:id",
                      .passes = "@{http://www.w3.org/XML/1998/namespace}id"},
        argument_case{.argument = "@y", .passes = ""}));

// Nothing is selected in these cases; the test ends once the refusal is confirmed. Compare u:x
// with e:x above: a prefix without a binding is refused, one bound to a namespace the document
// lacks streams and passes nothing.
INSTANTIATE_TEST_SUITE_P(LeftToXPath, StreamSelection,
                         testing::Values(
                             // Predicates, functions and other node tests.
                             argument_case{.argument = "///x", .passes = nullptr},
                             argument_case{.argument = "@//x", .passes = nullptr},
                             argument_case{.argument = "x[last()]", .passes = nullptr},
                             argument_case{.argument = "count(x)", .passes = nullptr},
                             argument_case{.argument = "text()", .passes = nullptr},
                             argument_case{.argument = "node()", .passes = nullptr},
                             argument_case{.argument = ".", .passes = nullptr},
                             argument_case{.argument = "..", .passes = nullptr},
                             argument_case{.argument = "child::x", .passes = nullptr},
                             argument_case{.argument = "@@x", .passes = nullptr},
                             // Names that are no name tests, and a prefix bound nowhere.
                             argument_case{.argument = "", .passes = nullptr},
                             argument_case{.argument = "//", .passes = nullptr},
                             argument_case{.argument = "@", .passes = nullptr},
                             argument_case{.argument = "*:x", .passes = nullptr},
                             argument_case{.argument = "p:", .passes = nullptr},
                             argument_case{.argument = ":x", .passes = nullptr},
                             argument_case{.argument = "p:x:y", .passes = nullptr},
                             argument_case{.argument = "x y", .passes = nullptr},
                             argument_case{.argument = "1x", .passes = nullptr},
                             argument_case{.argument = "u:x", .passes = nullptr},
                             argument_case{.argument = "@u:*", .passes = nullptr}));

// The parameterised instances run under prefixed suite names such as Streamed/StreamSelection, so
// a plain TEST can share the name without using the fixture.
TEST(StreamSelection, NumbersTheArgumentsAndStreamsOnlyWhenAllStream) {
    bound_document made = make_document();
    char x[] = "x", attribute[] = "@p:*", path[] = "r/x[last()]", star[] = "*";
    // The path that cannot stream stands last, so a count of 3 leaves it out, a count of 4 adds
    // it, and arguments + 3 with a count of 1 passes it alone.
    char *arguments[] = {x, attribute, star, path};
    stream_selection selection;
    ASSERT_TRUE(
        make_stream_selection(read_element_arguments(arguments, 3), made.context.get(), selection));
    ASSERT_EQ(selection.name_tests().size(), 3u);
    EXPECT_TRUE(selection.has_attributes());
    for (int i = 0; i < 3; ++i) {
        // A name test carries the index of its argument, so a match can be traced back to the
        // argument that asked for it.
        EXPECT_EQ(selection.name_tests()[static_cast<std::size_t>(i)].argument, i);
    }
    EXPECT_FALSE(selection.name_tests()[0].attribute);
    EXPECT_TRUE(selection.name_tests()[1].attribute);
    EXPECT_FALSE(selection.name_tests()[2].attribute);
    // One argument that does not stream refuses the whole set, even though the three before it
    // have just been accepted.
    EXPECT_FALSE(
        make_stream_selection(read_element_arguments(arguments, 4), made.context.get(), selection));
    EXPECT_FALSE(make_stream_selection(read_element_arguments(arguments + 3, 1), made.context.get(),
                                       selection));

    // A separate object, so that has_attributes reflects the single element name and nothing from
    // the calls above.
    stream_selection elements;
    ASSERT_TRUE(
        make_stream_selection(read_element_arguments(arguments, 1), made.context.get(), elements));
    EXPECT_FALSE(elements.has_attributes());
}

TEST(StreamSelection, TakesTheNamespaceOfABindingAsRegistered) {
    bound_document made = make_document();
    // Registering a prefix again replaces its URI. The document still declares p as urn:p, so
    // finding {urn:q}x shows that the context's binding decides and not the document's.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", BAD_CAST "urn:q");
    char argument[] = "p:x";
    char *arguments[] = {argument};
    stream_selection selection;
    ASSERT_TRUE(
        make_stream_selection(read_element_arguments(arguments, 1), made.context.get(), selection));
    EXPECT_EQ(passed_by(selection.name_tests()[0], xmlDocGetRootElement(made.doc.get())),
              "{urn:q}x");
    // A binding removed again leaves the prefix to XPath.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", nullptr);
    EXPECT_FALSE(
        make_stream_selection(read_element_arguments(arguments, 1), made.context.get(), selection));
}

// Paths: what the matcher selects as a walk enters and leaves the elements,
// against what the tree path's XPath selects, on a document with nesting,
// namespaces, leaves of every kind and attributes.
const char path_document[] = "<r xmlns:p='urn:p' a='1'>"
                             "<x><y>t</y><x><y a='5'/></x></x>"
                             "<p:x p:a='2'><y a='3'/><!--c--></p:x>"
                             "<z><!--c-->text<?pi d?></z>"
                             "<q:w xmlns:q='urn:q'><x xmlns='urn:p'><y/></x></q:w>"
                             "<u:v xmlns:u='urn:u'/>"
                             "</r>";

// The selection is held by reference and must outlive the walk. The vector marked needs one byte
// for each argument, as the matcher records there which arguments have selected something. The set
// holds untyped pointers because elements and attributes both go into it.
struct walk {
    const stream_selection &selection;
    selection_state state;
    std::vector<unsigned char> marked;
    std::set<const void *> selected;
};

// The calls have to nest as a reader's events would: enter, then the element's own attributes,
// then its children, then leave. State is shared through w at every depth, so a missing leave
// would make the matcher take the following siblings for children.
void walk_elements(walk &w, const xmlNode *node) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        const xmlChar *uri = node->ns ? node->ns->href : nullptr;
        element_attributes attributes;
        // Predicates such as [@a='3'] are decided on entering, so the element's attributes have to
        // be handed over with the start tag.
        attributes.properties = node->properties;
        element_match match =
            enter_element(w.selection, w.state, node->name, uri,
                          node->ns ? node->ns->prefix : nullptr, w.marked, attributes);
        // Undecided means that only [not(*)] is still open: at the start tag nobody knows yet
        // whether a child element will follow. An element already selected has nothing left to
        // decide.
        EXPECT_FALSE(match.selected && match.undecided);
        if (match.selected) {
            w.selected.insert(node);
        }
        for (const xmlAttr *a = node->properties; a; a = a->next) {
            if (attribute_selected(w.selection, w.state, a->name, a->ns ? a->ns->href : nullptr,
                                   w.marked)) {
                w.selected.insert(a);
            }
        }
        walk_elements(w, node->children);
        bool has_element_child = false;
        for (const xmlNode *child = node->children; child; child = child->next) {
            // Only elements count, as in XPath's not(*). The z in the path document holds a
            // comment, text and a processing instruction, and still has to be selected by
            // /r/z[not(*)].
            has_element_child = has_element_child || child->type == XML_ELEMENT_NODE;
        }
        // Leaving settles what entering left open: true means that the element had no child
        // element and is selected as such. It has to be false if there was one, and true if there
        // was none and the match was undecided.
        bool leaf = leave_element(w.selection, w.state, w.marked);
        if (has_element_child) {
            EXPECT_FALSE(leaf);
        } else if (match.undecided) {
            EXPECT_TRUE(leaf);
        }
        if (leaf) {
            EXPECT_TRUE(match.undecided || match.selected);
            // In a union the element may have been selected on entering as well; the set keeps it
            // once.
            w.selected.insert(node);
        }
    }
}

// The walk's selection, in document order.
void list_selected(const walk &w, const xmlNode *node, std::string &names) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (w.selected.count(node)) {
            add_name(names, node);
        }
        for (const xmlAttr *a = node->properties; a; a = a->next) {
            if (w.selected.count(a)) {
                add_name(names, reinterpret_cast<const xmlNode *>(a));
            }
        }
        list_selected(w, node->children, names);
    }
}

bound_document make_path_document() {
    bound_document made{
        DocPtr(xmlReadMemory(path_document, sizeof path_document - 1, nullptr, nullptr, 0)),
        nullptr};
    made.context.reset(xmlXPathNewContext(made.doc.get()));
    // Only p and n are bound. The document's own u is left out on purpose of the bindings, so
    // /r/u:v is refused although such an element exists.
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "p", BAD_CAST "urn:p");
    xmlXPathRegisterNs(made.context.get(), BAD_CAST "n", BAD_CAST "urn:q");
    return made;
}

class StreamedPath : public testing::TestWithParam<argument_case> {};

TEST_P(StreamedPath, SelectsWhatItsXPathSelects) {
    const argument_case &c = GetParam();
    bound_document made = make_path_document();
    ASSERT_TRUE(made.doc);
    char *arguments[] = {const_cast<char *>(c.argument)};
    stream_selection selection;
    ASSERT_EQ(
        make_stream_selection(read_element_arguments(arguments, 1), made.context.get(), selection),
        c.passes != nullptr);
    if (!c.passes) {
        return;
    }
    // One argument, so one byte in marked; the state starts empty and belongs to this walk alone.
    walk w{selection, {}, std::vector<unsigned char>(1, 0), {}};
    const xmlNode *root = xmlDocGetRootElement(made.doc.get());
    walk_elements(w, root);
    // Each element entered pushes onto the state and each one left pops, so anything still here
    // means that the two got out of step.
    EXPECT_TRUE(w.state.frames.empty());
    std::string names;
    list_selected(w, root, names);
    EXPECT_EQ(names, c.passes);
    EXPECT_EQ(names, selected_by_xpath(made.context.get(), c.argument));
    // The mark has to agree with the selection in both directions: set if anything was selected,
    // and still zero for a path that streams but selects nothing.
    EXPECT_EQ(w.marked[0] != 0, !names.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StreamedPath,
    testing::Values(
        argument_case{.argument = "/r", .passes = "r"},
        argument_case{.argument = "/x", .passes = ""},
        argument_case{.argument = "/r/x", .passes = "x"},
        argument_case{.argument = "//x/y", .passes = "y y"},
        argument_case{.argument = "/r//y", .passes = "y y y"},
        argument_case{.argument = "//x//y", .passes = "y y"},
        argument_case{.argument = "/r/*", .passes = "x {urn:p}x z {urn:q}w {urn:u}v"},
        argument_case{.argument = "/*/*/*", .passes = "y x y {urn:p}x"},
        argument_case{.argument = "/r//*/y", .passes = "y y y"},
        argument_case{.argument = "//r/x", .passes = "x"},
        argument_case{.argument = "//p:x/y", .passes = "y"},
        argument_case{.argument = "//p:*/*", .passes = "y {urn:p}y"},
        argument_case{.argument = "/r/n:w/p:x", .passes = "{urn:p}x"},
        argument_case{.argument = "//*[not(*)]", .passes = "y y y z {urn:p}y {urn:u}v"},
        argument_case{.argument = "//x/*[not(*)]", .passes = "y y"},
        argument_case{.argument = "/r/z[not(*)]", .passes = "z"},
        argument_case{.argument = "/r/x[not(*)]", .passes = ""},
        argument_case{.argument = "/*[not(*)]", .passes = ""},
        argument_case{.argument = "//p:x[not(*)]", .passes = ""},
        argument_case{.argument = "*[not(*)]", .passes = "y y y z {urn:p}y {urn:u}v"},
        argument_case{.argument = "/r/@a", .passes = "@a"},
        argument_case{.argument = "//@a", .passes = "@a @a @a"},
        argument_case{.argument = "//y/@*", .passes = "@a @a"},
        argument_case{.argument = "/r//@*", .passes = "@a @a @{urn:p}a @a"},
        argument_case{.argument = "/r/p:x/@p:a", .passes = "@{urn:p}a"},
        argument_case{.argument = "/@a", .passes = ""},
        argument_case{.argument = "//x//@a", .passes = "@a"},
        argument_case{.argument = "/r/*//@*", .passes = "@a @{urn:p}a @a"},
        // Unions, and relative paths, which select nothing without a
        // context node: a name is //name only when there is no slash.
        argument_case{.argument = "x|y", .passes = "x x"},
        argument_case{.argument = "//x|//y", .passes = "x y x y y"},
        // Predicates decided at the start tag, and following siblings.
        argument_case{.argument = "//*[@a]", .passes = "r y y"},
        argument_case{.argument = "//y[@a='3']", .passes = "y"},
        argument_case{.argument = "//y[@a=\"5\"]", .passes = "y"},
        argument_case{.argument = "//*[not(@a)]",
                      .passes = "x y x {urn:p}x z {urn:q}w {urn:p}x {urn:p}y {urn:u}v"},
        argument_case{.argument = "//*[@p:a]", .passes = "{urn:p}x"},
        argument_case{.argument = "//*[@*]", .passes = "r y {urn:p}x y"},
        argument_case{.argument = "//y[1]", .passes = "y y y"},
        argument_case{.argument = "//*[2]", .passes = "x {urn:p}x"},
        argument_case{.argument = "/r/*[3]", .passes = "z"},
        argument_case{.argument = "//*[@a][1]", .passes = "r y y"},
        argument_case{.argument = "//*[1][@a]", .passes = "r y y"},
        argument_case{.argument = "//*[local-name()='x']", .passes = "x x {urn:p}x {urn:p}x"},
        argument_case{.argument = "//*[namespace-uri()='urn:p']",
                      .passes = "{urn:p}x {urn:p}x {urn:p}y"},
        argument_case{.argument = "//*[namespace-uri()='']/y", .passes = "y y"},
        argument_case{.argument = "//*[@a='1' or @a='5']", .passes = "r y"},
        argument_case{.argument = "//*[not(@a) and (local-name()='y' or 'w'=local-name())]",
                      .passes = "y {urn:q}w {urn:p}y"},
        argument_case{.argument = "/r/x[1]/following-sibling::*",
                      .passes = "{urn:p}x z {urn:q}w {urn:u}v"},
        argument_case{.argument = "//y/following-sibling::x/y", .passes = "y"},
        argument_case{.argument = "//x/following-sibling::*[@p:a]/@*", .passes = "@{urn:p}a"},
        argument_case{.argument = "//*[@a][not(*)]", .passes = "y y"},
        argument_case{.argument = "/r/z|//z", .passes = "z"},
        argument_case{.argument = "x/y", .passes = ""},
        argument_case{.argument = "r/x|/r/z", .passes = "z"},
        argument_case{.argument = "//z|@a", .passes = "z"},
        argument_case{.argument = "/r/z|//y[not(*)]|//@p:a", .passes = "y y @{urn:p}a y z"},
        // A | or a bracket in a literal is no union and no step.
        argument_case{.argument = "//y[@a='3' or @a='|']", .passes = "y"},
        argument_case{.argument = "//*[@a='5']|//y[@a='|']", .passes = "y"},
        argument_case{.argument = "//x[not(@a='|')]/y", .passes = "y y"},
        argument_case{.argument = "//y[@a=\"|\"]|//z", .passes = "z"},
        argument_case{.argument = "/r/x[@a='a]/b[']", .passes = ""}));

// Valid XPath and malformed text are mixed here, since null says only that the argument does not
// stream. One alternative is enough to refuse a union, as in //x[last()]|//y, and an unclosed
// bracket or quote is refused rather than read to the end of the string.
INSTANTIATE_TEST_SUITE_P(
    LeftToXPath, StreamedPath,
    testing::Values(argument_case{.argument = "/", .passes = nullptr},
                    argument_case{.argument = "//x/", .passes = nullptr},
                    argument_case{.argument = "/r//", .passes = nullptr},
                    argument_case{.argument = "x||y", .passes = nullptr},
                    argument_case{.argument = "|x", .passes = nullptr},
                    argument_case{.argument = "//x | //y", .passes = nullptr},
                    argument_case{.argument = "//x/@a/b", .passes = nullptr},
                    argument_case{.argument = "//x[not(*)]/y", .passes = nullptr},
                    argument_case{.argument = "//@a[not(*)]", .passes = nullptr},
                    argument_case{.argument = "//x[not(*)][1]", .passes = nullptr},
                    argument_case{.argument = "//x[not( * )]", .passes = nullptr},
                    argument_case{.argument = "//x[not(y)]", .passes = nullptr},
                    argument_case{.argument = "//x/..", .passes = nullptr},
                    argument_case{.argument = "/r/.", .passes = nullptr},
                    argument_case{.argument = "/child::r", .passes = nullptr},
                    argument_case{.argument = "//x/text()", .passes = nullptr},
                    argument_case{.argument = "/r/u:v", .passes = nullptr},
                    argument_case{.argument = "u:v/x", .passes = nullptr},
                    argument_case{.argument = "/r/*:x", .passes = nullptr},
                    argument_case{.argument = "//x[last()]|//y", .passes = nullptr},
                    argument_case{.argument = "//x/following-sibling::y[1]", .passes = nullptr},
                    argument_case{.argument = "//following-sibling::x", .passes = nullptr},
                    argument_case{.argument = "//x//following-sibling::x", .passes = nullptr},
                    argument_case{.argument = "//x[@a!='1']", .passes = nullptr},
                    argument_case{.argument = "//x[y]", .passes = nullptr},
                    argument_case{.argument = "//x[@a=1]", .passes = nullptr},
                    argument_case{.argument = "//x[local-name()]", .passes = nullptr},
                    argument_case{.argument = "//x[0.5]", .passes = nullptr},
                    argument_case{.argument = "//x/@a[1]", .passes = nullptr},
                    argument_case{.argument = "//x[@a='|'", .passes = nullptr},
                    argument_case{.argument = "//x[@a='|]", .passes = nullptr},
                    argument_case{.argument = "//x[@a|@b]", .passes = nullptr}));

// The refused ones are not made into a selection at all.
class RefusedPath : public testing::TestWithParam<argument_case> {};
// The first argument would stream by itself. It is there to show that the refusal names the index
// of the argument at fault, 1 and not 0, and that nothing of the accepted one stays behind in the
// selection.
TEST_P(RefusedPath, IsRefusedWithItsReason) {
    const argument_case &c = GetParam();
    bound_document made = make_path_document();
    char *arguments[] = {const_cast<char *>("//x/y"), const_cast<char *>(c.argument)};
    stream_selection selection;
    stream_refusal refusal;
    EXPECT_FALSE(make_stream_selection(read_element_arguments(arguments, 2), made.context.get(),
                                       selection, &refusal));
    EXPECT_EQ(refusal.argument, 1);
    EXPECT_EQ(refusal.reason, c.reason);
    EXPECT_TRUE(!selection.has_paths() && selection.name_tests().empty());
}

// The reasons are compared word for word, so a change of wording has to be made here too. Where
// two things stand in the way, the leftmost is reported: //x[@a='|']/u:v/.. names the unbound
// prefix, //x/../u:v the parent step.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedPath,
    testing::Values(
        argument_case{
            .argument = "//p[last()]",
            .reason = "only predicates decided at the start tag stream (@a, @a='v', a position "
                      "[N], local-name()='x', namespace-uri()='u', and, or, not() of these), and "
                      "[not(*)] last"},
        argument_case{.argument = "//x[not(*)]/y",
                      .reason = "[not(*)] streams only on the last step, and not on an "
                                "attribute"},
        argument_case{.argument = "//x/..", .reason = "the steps . and .. need the whole document"},
        argument_case{.argument = "/child::r",
                      .reason = "axes written out with :: are left to XPath; only /, // and @ "
                                "stream"},
        argument_case{.argument = "//x/text()",
                      .reason = "functions and node tests other than names need the whole "
                                "document"},
        argument_case{.argument = "//x | //y",
                      .reason = "spaces in a path are left to XPath; write it without them "
                                "to stream it"},
        argument_case{.argument = "/r/u:v",
                      .reason = "the prefix u is not bound; bind it with -N u=URI"},
        // A union inside a predicate is not one of the predicates that stream.
        argument_case{.argument = "//x[@a='|'][@a|@b]",
                      .reason = "only predicates decided at the start tag stream (@a, @a='v', a "
                                "position [N], local-name()='x', namespace-uri()='u', and, or, "
                                "not() of these), and [not(*)] last"},
        // The first prefix unbound, before a step that does not stream.
        argument_case{.argument = "//x[@a='|']/u:v/..",
                      .reason = "the prefix u is not bound; bind it with -N u=URI"},
        argument_case{.argument = "//x/../u:v",
                      .reason = "the steps . and .. need the whole document"},
        // As the tree path says of it.
        argument_case{.argument = "$v", .reason = "not a valid expression"},
        argument_case{.argument = "//a/text()",
                      .reason = "functions and node tests other than names need the whole "
                                "document"}));

// The note on a path that selects nothing rewrites its names into the
// document's namespace: the shadow selects what that rewriting would.
TEST(StreamedPath, ShadowTakesNamesInTheFirstNamespaceSeen) {
    bound_document made = make_path_document();
    char path[] = "/r/w/x/y", prefixed[] = "/r/p:x", name[] = "y", star[] = "/*/*";
    char *arguments[] = {path, prefixed, name, star};
    stream_selection shadow;
    ASSERT_TRUE(
        make_namespace_shadow(read_element_arguments(arguments, 4), made.context.get(), shadow));
    // The vector has four bytes for the four arguments. The state picks up the document's
    // namespace during the walk, from the elements entered, so it is not known while r, the first
    // x and what is below it go by.
    walk w{shadow, {}, std::vector<unsigned char>(4, 0), {}};
    walk_elements(w, xmlDocGetRootElement(made.doc.get()));
    // The first element in a namespace is p:x, so only names in urn:p pass:
    // none for /r/w/x/y, which would need r and w in it too.
    EXPECT_EQ(w.state.document_namespace, "urn:p");
    EXPECT_EQ(w.state.document_prefix, "p");
    EXPECT_EQ(std::vector<unsigned char>({0, 0, 0, 0}), w.marked);
    char inner[] = "//x/y";
    char *second[] = {inner};
    // The same object is filled again, and the walk below gives it one byte in marked, so the test
    // counts on this call replacing the four earlier arguments, not adding to them.
    ASSERT_TRUE(
        make_namespace_shadow(read_element_arguments(second, 1), made.context.get(), shadow));
    // A fresh state, so that the namespace is found anew and not carried over from the first walk.
    walk again{shadow, {}, std::vector<unsigned char>(1, 0), {}};
    walk_elements(again, xmlDocGetRootElement(made.doc.get()));
    std::string names;
    list_selected(again, xmlDocGetRootElement(made.doc.get()), names);
    // The x and y elements in no namespace do not count, nor does the y in p:x, whose parent is in
    // urn:p but which is not in it itself. Only below q:w are both x and y in urn:p.
    EXPECT_EQ(names, "{urn:p}y");
}

} // namespace
