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

struct stream_writer {
    void *context;
    // Everything before the root element, which the document holds as nodes.
    bool (*prolog)(void *context, xmlDoc *doc);
    void (*start_tag)(void *context, const xmlChar *prefix, const xmlChar *name);
    void (*namespace_declaration)(void *context, const xmlChar *prefix, const xmlChar *uri);
    void (*attribute)(void *context, const xmlChar *prefix, const xmlChar *name,
                      const attribute_part *parts, std::size_t count);
    void (*text)(void *context, const xmlChar *text, std::size_t length);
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
};
