// Whitespace operations on UTF-8 text, byte by byte. Whitespace is exactly
// tab, line feed, vertical tab, form feed, carriage return and space; no byte
// from 0x80 up is whitespace, so multi-byte characters are copied whole.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>

// Whether the byte is in the set trimming removes (wider than XML's white
// space, which has no vertical tab or form feed).
bool is_trimmed_space(unsigned char byte);

// Any mix of three edits, applied in this order in one pass: the leading
// whitespace dropped, the trailing whitespace dropped, every run of
// whitespace replaced by one space.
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
