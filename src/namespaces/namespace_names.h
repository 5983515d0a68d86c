// Namespace names as libxml2 2.9 holds them. Its parser keeps a namespace
// name's "&" as the reference "&#38;" (from "&amp;" and "&#38;" alike) and
// every other reference decoded, and its serializer writes the name between
// quotes without escaping anything.
#pragma once

#include "xml_handles.h"

#include <libxml/tree.h>

// The form in which a document's namespace name equal to uri is held, so
// that a binding made from uri matches it.
XmlString namespace_name_as_held(const xmlChar *uri);

// Whether libxml2's serializer would write this namespace name so that it
// reads back differently.
bool namespace_name_needs_escaping(const xmlChar *name);

// The name as the serializer must be given it to write it so that it reads
// back as it is: a new string, for xmlFree.
xmlChar *namespace_name_for_saving(const xmlChar *name);

// Rewrites the namespace names of every element so that libxml2's
// serializer writes them as they read: "<", tab, line feed and carriage
// return as references. Run once, right before the document is saved.
void escape_namespace_names_for_saving(xmlDoc *doc);
