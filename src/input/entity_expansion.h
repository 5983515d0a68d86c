// How far a document's entity references expand. libxml2 keeps them as
// references, but an XPath string value (contains(., 'x'), string(), a
// comparison) expands every one it meets, with no bound under
// XML_PARSE_HUGE: a few hundred bytes of nested declarations stand for
// gigabytes.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

// The bound on what the references of a document of size bytes may stand
// for, as later libxml2 releases set it: five times its size and a megabyte.
constexpr unsigned long long entity_expansion_factor = 5;
constexpr unsigned long long entity_expansion_allowance = 1000000;

// The bytes that all the document's references to its internal entities
// (in content and in attribute values) stand for, counted once per
// reference and with nested references expanded; the count stops a little
// past limit.
unsigned long long entity_expansion(const xmlDoc *doc, unsigned long long limit);

// Whether the references of a document of document_bytes bytes stay within
// the bound; when not, says so in reason. Only a document with an internal
// subset that declares entities is walked.
bool entity_expansion_within_bound(const xmlDoc *doc, unsigned long long document_bytes,
                                   char *reason, std::size_t size);
