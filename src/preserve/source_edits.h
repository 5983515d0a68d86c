// The edits that make a document's own bytes stand for its trimmed text
// and attribute values: only where one holds less whitespace than it was
// written with. The tree path lists them for its mode (document_edits.h);
// the streaming path gives them to its writer.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

#include "document_edits.h"
#include "source_text.h"

// The input's bytes, or a window of them: bytes[0] is byte base of the
// input.
struct source_document {
    unsigned char *bytes; // write_preserving makes the output here, over them
    std::size_t size;
    const source_encoding *encoding;
    std::size_t base = 0;
};

// A piece of an attribute's value as the trimming left it: text, or the
// reference to an entity (text null, its name in reference).
struct value_part {
    const xmlChar *text;
    std::size_t length;
    const xmlChar *reference;
};

struct attribute_value {
    const xmlChar *prefix;
    const xmlChar *name;
    const value_part *parts;
    std::size_t count;
};

// An element's start tag as the edits need it: its name, for the DTD's
// declarations, and its attributes in their order, without the namespace
// declarations.
struct start_tag_values {
    const xmlChar *prefix;
    const xmlChar *name;
    const attribute_value *attributes;
    std::size_t count;
};

// Making the edits, node by node, in the order of the document; the sink
// is given them with offsets in the window.
struct preserving_edits {
    const xmlDoc *doc; // for the DTD's declarations
    source_document source;
    edit_sink sink;
    std::size_t failed_at = 0; // in the input, when an edit could not be made
    // False when no argument can have selected an attribute: then no start
    // tag needs looking at.
    bool attributes = true;
    // What could not be edited and why, when an edit could not be made.
    const char *failed_what = "the text";
    // What the sink's edits are for.
    edit_place editing{};
};

// Where a start tag that ends at end begins in bytes: at the last '<'
// before its end, as neither names nor values hold one (0 when bytes hold
// none).
inline std::size_t start_tag_begin_before(const unsigned char *bytes, std::size_t end) {
    std::size_t at = end;
    while (at > 0 && bytes[at] != '<') {
        --at;
    }
    return at;
}

// The edits for a start tag that ends at tag_end of the input, whose
// attributes hold what their values are to stand for.
bool edit_start_tag_ending_at(preserving_edits &edits, const start_tag_values &tag,
                              std::size_t tag_end);
// Why edit_trimmed_text failed, noted in edits; always false.
bool text_not_edited(preserving_edits &edits, byte_range range);

// The edits trimming makes to a text of length bytes of characters written
// as [range) of the input (edits_for_trimming), in one pass over its bytes.
// Inline: it is made for most texts of a document.
inline bool edit_trimmed_text(preserving_edits &edits, byte_range range, std::size_t length,
                              space_edits trimming) {
    const source_document &source = edits.source;
    source_span span{source.bytes,
                     {range.begin - source.base, range.end - source.base},
                     value_form::text,
                     source.encoding};
    return (range.begin >= source.base && range.end <= source.base + source.size &&
            edits_for_trimming(span, length, trimming, edits.sink)) ||
           text_not_edited(edits, range);
}
// The edits for a node and everything below it that the parse located,
// which the trimming has edited already.
bool edit_subtree(preserving_edits &edits, xmlNode *node);

// The edits that make every text node and attribute value the parse
// located stand for what the tree holds now, in the order of the input,
// handed to reader a bounded list at a time over the whole source. False
// when an edit cannot be made, and then failed_at and failed_what say where
// and what; the edits before it are handed over all the same.
bool edits_into(const xmlDoc *doc, const source_document &source, edit_reader &reader,
                std::size_t &failed_at, const char *&failed_what);
