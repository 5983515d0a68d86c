// The document's own bytes for one text or attribute value, located by the
// parser, read as the characters they stand for, so that the edits the tree
// received can be made to those bytes instead.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>

#include "source_positions.h"
#include "text_operations.h"

// How the input's bytes stand for characters.
struct source_encoding {
    bool single_byte = false; // otherwise UTF-8
    // For a single-byte encoding: the UTF-8 of each byte; length 0 for a
    // byte that stands for no character.
    unsigned char utf8[256][4] = {};
    unsigned char length[256] = {};
};

// Describes the encoding libxml2 converted the input from. Only UTF-8 and
// encodings in which every byte is one character, the ASCII bytes
// themselves, can be edited byte for byte; false for any other.
bool describe_source_encoding(const char *encoder_name, source_encoding &encoding);

// One change to the source: [begin, end) is deleted, or replaced by a
// single space.
struct source_edit {
    std::size_t begin;
    std::size_t end;
    bool space;
};

// Where edits go, in the order of the source: the preserving writer makes
// its output from them.
struct edit_sink {
    void *list;
    bool (*add)(void *list, source_edit edit);
};

enum class value_form {
    text,      // content: a line end is a line feed
    attribute, // a line end, tab or line feed is a space
};

struct source_span {
    const unsigned char *bytes; // the whole source
    byte_range range;
    value_form form;
    const source_encoding *encoding;
};

// Adds the edits that make the span stand for wanted (length bytes of
// UTF-8): wanted must be what the span stands for with some whitespace
// runs removed and others replaced by one space, else the result is false.
// A span that already stands for wanted gets no edit.
bool edits_for(const source_span &span, const xmlChar *wanted, std::size_t length, edit_sink sink);

// The edits that trimming makes to the text the span stands for, made
// where it is written, in one pass over its bytes: whitespace written as
// a byte, a line end or a reference is whitespace alike, and the runs are
// edited as edit_space edits them (edit_space_units). length is how many
// bytes of UTF-8 the span stands for, as the parser handed them over; false
// when it stands for another number, or holds something other than
// characters and character or predefined references.
bool edits_for_trimming(const source_span &span, std::size_t length, space_edits edits,
                        edit_sink sink);
// The same by either scan path (space_scan.h), for the tests;
// edits_for_trimming takes scan_path_built.
template <scan_path path>
bool edits_for_trimming_on(const source_span &span, std::size_t length, space_edits edits,
                           edit_sink sink);

// Whether the '&' at bytes[at] begins a character reference or one of the
// five predefined entities, which stand for text; any other reference is a
// node of its own.
bool is_text_reference(const unsigned char *bytes, std::size_t at, std::size_t end);

// The character that the unit at at (a byte, a line end, a character or
// predefined reference) stands for, as UTF-8 into out (4 bytes), its
// length, and where the next unit begins; false for a reference to any
// other entity or a byte that stands for no character. A line end, tab
// or line feed in an attribute value stands for a space.
bool read_character(const source_span &span, std::size_t at, xmlChar *out, std::size_t &length,
                    std::size_t &next);

// What the span stands for, as UTF-8, into out (at least 4 bytes per byte
// of the span, plus one); returns its length, or -1 when the span holds
// something other than characters and character or predefined references.
long decode_span(const source_span &span, xmlChar *out);
