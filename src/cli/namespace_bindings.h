// Namespace bindings from -N, kept in a detached "namespaces" element until
// the document is read, then registered on its XPath context.
#pragma once

#include "xml_handles.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstddef>

// The holder, empty; absent when it cannot be made.
NodePtr make_namespace_holder();

// Whether every reference in a -N value decodes to what it says: "&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;" and character references to characters
// that XML allows. When not, writes the reason to reason.
bool check_namespace_value(const char *value, char *reason, std::size_t size);

// Appends one -N value as an "ns" child. The value is taken as character
// data, so entity and character references in it read back decoded.
// Returns false when the child cannot be made.
bool add_namespace_value(xmlNode *holder, const char *value);

// Whether the value of one -N, as the holder keeps it decoded, binds a
// usable prefix: an XML name without ':', not xml or xmlns, and not empty
// (XPath 1.0 has no default namespace). A value without a URI still only
// removes a binding. When not, writes the reason to reason.
bool check_namespace_prefix(const xmlNode *value, char *reason, std::size_t size);

// Splits one binding "prefix=URI" in place and registers it: leading "="
// are skipped, the prefix runs to the next "=", the URI is the whole rest,
// registered in the form in which the document's namespace names are held.
// No prefix registers nothing; no URI removes the prefix's binding.
// Returns the result of xmlXPathRegisterNs.
int register_namespace(xmlXPathContext *context, xmlChar *binding);

// Registers the holder's values on the context in command-line order.
// Returns false when a value cannot be read back.
bool register_namespaces(xmlXPathContext *context, const xmlNode *holder);
