/*
 * Turns element arguments into name tests once, then matches names against them.
 * make_stream_selection builds one test per argument and gives up at the first that make_test
 * refuses, so a single complex argument rules out the whole list. select_by_tests needs no tree,
 * just a name and its namespace name; name_test_passes brings a tree node to the same check.
 */
#include "stream_selection.h"

#include <libxml/tree.h>
#include <libxml/xpathInternals.h>

#include <cstring>

namespace {

bool is_ncname(const char *text, std::size_t length) {
    // Blanks around the name fail, and so do an empty name and a failed allocation.
    XmlString name(xmlStrndup(BAD_CAST text, static_cast<int>(length)));
    return name && xmlValidateNCName(name.get(), 0) == 0;
}

// One argument, as "//" and then a step of the child or attribute axis
// with a name test; anything more is left to XPath.
bool make_test(const char *argument, xmlXPathContext *namespaces, name_test &test) {
    const char *step = std::strncmp(argument, "//", 2) == 0 ? argument + 2 : argument;
    if (std::strchr(step, '/')) {
        return false;
    }
    test.attribute = *step == '@';
    if (test.attribute) {
        ++step;
    }
    if (std::strcmp(step, "*") == 0) {
        test.any_namespace = true;
        return true;
    }
    // For "//@p:id" step is now "p:id" and local "id"; "p:*" leaves test.name null. A second colon
    // stays in local and fails the NCName check.
    const char *colon = std::strchr(step, ':');
    const char *local = colon ? colon + 1 : step;
    if (std::strcmp(local, "*") != 0) {
        if (!is_ncname(local, std::strlen(local))) {
            return false;
        }
        test.name.reset(xmlStrdup(BAD_CAST local));
    }
    if (colon) {
        std::size_t length = static_cast<std::size_t>(colon - step);
        if (!is_ncname(step, length)) {
            return false;
        }
        XmlString prefix(xmlStrndup(BAD_CAST step, static_cast<int>(length)));
        // An unbound prefix is XPath's error to report.
        const xmlChar *uri = prefix ? xmlXPathNsLookup(namespaces, prefix.get()) : nullptr;
        if (!uri) {
            return false;
        }
        test.uri.reset(xmlStrdup(uri));
    } else if (!test.name) {
        return false; // "*:" and the like
    }
    return true;
}

} // namespace

bool name_test_passes_name(const name_test &test, const xmlChar *name, const xmlChar *uri) {
    if (test.any_namespace) {
        return true;
    }
    // A test without a uri refuses a name in a default namespace too, as XPath 1.0 does for an
    // unprefixed name.
    if (test.uri) {
        if (!uri || !xmlStrEqual(uri, test.uri.get())) {
            return false;
        }
    } else if (uri) {
        return false;
    }
    return !test.name || xmlStrEqual(name, test.name.get());
}

bool name_test_passes(const name_test &test, const xmlNode *node) {
    // An attribute may come cast to xmlNode: libxml2 lays out name and ns alike in xmlAttr.
    return name_test_passes_name(test, node->name, node->ns ? node->ns->href : nullptr);
}

bool select_by_tests(const stream_selection &selection, bool attribute, const xmlChar *name,
                     const xmlChar *uri, std::vector<unsigned char> &selected) {
    bool any = false;
    // No stop at the first match, since several arguments may select one name. Marks are only
    // added, and selected must already have a slot for each argument.
    for (const name_test &test : selection.tests) {
        if (test.attribute == attribute && name_test_passes_name(test, name, uri)) {
            selected[static_cast<std::size_t>(test.argument)] = 1;
            any = true;
        }
    }
    return any;
}

bool make_stream_selection(char **arguments, int count, xmlXPathContext *namespaces,
                           stream_selection &selection) {
    selection.tests.clear();
    selection.tests.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        name_test test{i, false, false, nullptr, nullptr};
        if (!make_test(arguments[i], namespaces, test)) {
            return false;
        }
        selection.attributes = selection.attributes || test.attribute;
        selection.tests.push_back(std::move(test));
    }
    return true;
}
