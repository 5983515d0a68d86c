// Whitespace operations on UTF-8 text, byte by byte. Whitespace is exactly
// tab, line feed, vertical tab, form feed, carriage return and space; no byte
// from 0x80 up is whitespace, so multi-byte characters are copied whole.
#pragma once

#include <libxml/xmlstring.h>

bool is_space_byte(unsigned char byte);

// Every text operation writes into a caller's buffer of at least the source's
// length plus one, zero-filled, and returns that buffer. No result is longer
// than its source.
using text_operation = xmlChar *(*)(xmlChar *destination, const xmlChar *source);

// The source without its leading whitespace.
xmlChar *trim_leading_space(xmlChar *destination, const xmlChar *source);
// The source without its trailing whitespace.
xmlChar *trim_trailing_space(xmlChar *destination, const xmlChar *source);
// The source with every run of whitespace replaced by one space; the ends
// are not trimmed.
xmlChar *normalize_space(xmlChar *destination, const xmlChar *source);
