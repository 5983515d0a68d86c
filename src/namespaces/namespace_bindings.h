// Namespace bindings from -N: each value read once, when the options are,
// then registered on every XPath context the run makes.
#pragma once

#include <libxml/xpath.h>

#include <string>
#include <vector>

struct namespace_binding {
    std::string prefix; // empty: the value binds nothing
    std::string uri;    // empty: the prefix's binding is removed
};

// Reads one -N value: its references decoded ("&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;" and character references to characters that XML
// allows), then split at "=" (leading ones skipped, the prefix up to the
// next, the URI the whole rest), and the prefix checked: an XML name without ':',
// not xml or xmlns, and not empty (XPath 1.0 has no default namespace).
// A value without a URI still only removes a binding. When refused,
// reason says why.
bool read_namespace_value(const char *value, namespace_binding &binding, std::string &reason);

// Registers the bindings on the context in command-line order, each URI in
// the form in which the document's namespace names are held.
void register_namespaces(xmlXPathContext *context, const std::vector<namespace_binding> &bindings);
