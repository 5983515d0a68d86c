// What the streaming traversal writes, as events, whichever form the output
// takes: a start tag is left open until its first content or its end, so
// that an element without children is written <e/>.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

// A piece of an attribute's value: text, or the reference to an entity
// (text null, name in reference).
struct attribute_part {
    const xmlChar *text;
    std::size_t length;
    const xmlChar *reference;
};

// An event of the document's parse, for a writer that edits the input's
// own bytes and locates each event in them.
enum class read_event : unsigned char {
    start_tag, // the parser stands on the tag's '>' or "/>"
    markup,    // an end tag, comment, processing instruction, CDATA section or
               // reference: the parser stands past it
    text,      // the first characters of a text node
    more_text, // more characters of the same
};

// How a text reaches the writer: whole, held until its edits were made; or
// as the parser handed it over, unedited, the first piece of a text node or
// more of the same node.
enum class text_piece : unsigned char { whole, first, more };

struct stream_writer {
    void *context;
    // Told of each event of the document's parse as it comes, before it is
    // written (text and more_text with the characters); null for a writer
    // that needs no positions.
    void (*read)(void *context, read_event event, const xmlChar *text, std::size_t length);
    // Everything before the root element, which the document holds as nodes.
    bool (*prolog)(void *context, xmlDoc *doc);
    void (*start_tag)(void *context, const xmlChar *prefix, const xmlChar *name);
    void (*namespace_declaration)(void *context, const xmlChar *prefix, const xmlChar *uri);
    void (*attribute)(void *context, const xmlChar *prefix, const xmlChar *name,
                      const attribute_part *parts, std::size_t count);
    void (*text)(void *context, const xmlChar *text, std::size_t length, text_piece piece);
    void (*cdata)(void *context, const xmlChar *text, std::size_t length);
    void (*comment)(void *context, const xmlChar *text);
    // data null: <?target?>; empty: <?target ?>.
    void (*processing_instruction)(void *context, const xmlChar *target, const xmlChar *data);
    void (*reference)(void *context, const xmlChar *name);
    void (*end_tag)(void *context, const xmlChar *prefix, const xmlChar *name);
    // After the root element, and after each node that follows it.
    void (*line_end)(void *context);
    // Everything written is in the held output.
    void (*flush)(void *context);
    // The document is complete and good: all of it is in the held output.
    void (*end)(void *context);
};
