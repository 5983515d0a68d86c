// Whitespace operations on UTF-8 text, byte by byte. Whitespace is exactly
// tab, line feed, vertical tab, form feed, carriage return and space; no byte
// from 0x80 up is whitespace, so multi-byte characters are copied whole.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>

bool is_space_byte(unsigned char byte);

// Every text operation writes into a caller's buffer of at least the source's
// length plus one and returns that buffer. No result is longer than its
// source.
using text_operation = xmlChar *(*)(xmlChar *destination, const xmlChar *source);

// The source without its leading whitespace.
xmlChar *trim_leading_space(xmlChar *destination, const xmlChar *source);
// The source without its trailing whitespace.
xmlChar *trim_trailing_space(xmlChar *destination, const xmlChar *source);
// The source with every run of whitespace replaced by one space; the ends
// are not trimmed.
xmlChar *normalize_space(xmlChar *destination, const xmlChar *source);

// Any mix of the three operations, applied in the order above in one pass.
struct space_edits {
    bool trim_leading = false;
    bool trim_trailing = false;
    bool normalize = false;
};

// Whether the edits would change the length bytes at source.
bool space_edits_change(const xmlChar *source, std::size_t length, space_edits edits);

// Writes the edited text, zero-terminated, to destination, which may be
// source itself; returns its length.
std::size_t edit_space(xmlChar *destination, const xmlChar *source, std::size_t length,
                       space_edits edits);
