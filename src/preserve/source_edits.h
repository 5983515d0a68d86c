// The edits that make a document's own bytes stand for its trimmed text
// and attribute values: only where one holds less whitespace than it was
// written with. The tree path makes its output of them; the streaming path
// gives them to its writer.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

#include "source_text.h"

// The input's bytes, or a window of them: bytes[0] is byte base of the
// input.
struct source_document {
    unsigned char *bytes; // write_preserving makes the output here, over them
    std::size_t size;
    const source_encoding *encoding;
    std::size_t base = 0;
};

// What an edit is for, as the check report names it: a text of the
// element, or (name not null) its attribute.
struct edit_place {
    const xmlChar *element_prefix = nullptr;
    const xmlChar *element_name = nullptr;
    const xmlChar *prefix = nullptr;
    const xmlChar *name = nullptr;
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

// Makes the output in the source's own bytes: the source with the edits
// that make every text node and attribute value the parse located stand
// for what the tree holds now. Returns its length, or false when an edit
// cannot be made, and then failed_at and failed_what say where and what.
bool make_preserved_output(const xmlDoc *doc, const source_document &source, std::size_t &length,
                           std::size_t &failed_at, const char *&failed_what);

// Told of each edit make_preserved_output would make, with what it is for;
// window[0] is byte base of the input.
struct edit_observer {
    void *context;
    void (*edit)(void *context, const edit_place &place, source_edit edit,
                 const unsigned char *window, std::size_t base);
    // The window's bytes before to are about to be dropped (null: not
    // needed): what the observer counts through them must be counted now.
    void (*dropping)(void *context, const unsigned char *window, std::size_t base, std::size_t to);
};

// The edits alone, in the order of the input: nothing is written, and the
// source bytes are left as they are.
bool observe_edits(const xmlDoc *doc, const source_document &source, edit_observer observer,
                   std::size_t &failed_at, const char *&failed_what);
