// What the streaming traversal writes, as events, whichever form the output
// takes: a start tag is left open until its first content or its end, so
// that an element without children is written <e/>.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

#include "text_operations.h"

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

// What the traversal writes, by named members, so that no two events can
// be swapped where a writer is made. A writer that edits the input's own
// bytes writes none of the markup, which is already there: each event
// does nothing unless the writer says otherwise.
class markup_writer {
  public:
    // Everything before the root element, which the document holds as nodes.
    virtual bool prolog(xmlDoc *) { return true; }
    virtual void start_tag(const xmlChar * /*prefix*/, const xmlChar * /*name*/) {}
    virtual void namespace_declaration(const xmlChar * /*prefix*/, const xmlChar * /*uri*/) {}
    virtual void attribute(const xmlChar * /*prefix*/, const xmlChar * /*name*/,
                           const attribute_part * /*parts*/, std::size_t /*count*/) {}
    virtual void text(const xmlChar * /*text*/, std::size_t /*length*/, text_piece) {}
    // A selected element's text, whole, and the edits trimming makes to it,
    // which a writer may make as it writes (text may be edited in place,
    // and has room for one byte more, for the end edit_space writes).
    virtual void edited_text(xmlChar *text, std::size_t length, space_edits edits) {
        if (edits.normalize) {
            this->text(text, edit_space(text, text, length, edits), text_piece::whole);
            return;
        }
        // Only the ends change: the part kept is written where it is.
        kept_part kept = trimmed_part(text, length, edits);
        this->text(text + kept.begin, kept.end - kept.begin, text_piece::whole);
    }
    // A selected element's text, whole, for a writer that edits the input:
    // instead of text(whole), only its length and what trimming does to it,
    // which such a writer does to the bytes the text is written as.
    virtual void trimmed_text(std::size_t /*length*/, space_edits) {}
    virtual void cdata(const xmlChar * /*text*/, std::size_t /*length*/) {}
    virtual void comment(const xmlChar * /*text*/) {}
    // data null: <?target?>; empty: <?target ?>.
    virtual void processing_instruction(const xmlChar * /*target*/, const xmlChar * /*data*/) {}
    virtual void reference(const xmlChar * /*name*/) {}
    virtual void end_tag(const xmlChar * /*prefix*/, const xmlChar * /*name*/) {}
    // After the root element, and after each node that follows it.
    virtual void line_end() {}
    // Everything written is in the held output.
    virtual void flush() {}
    // The document is complete and good: all of it is in the held output.
    virtual void end() {}

  protected:
    markup_writer() = default;
    ~markup_writer() = default;
};

// Told of each event of the document's parse as it comes, before it is
// written (text and more_text with the characters): for a writer that
// edits the input and locates each event in it.
class read_listener {
  public:
    virtual void read(read_event event, const xmlChar *text, std::size_t length) = 0;

  protected:
    read_listener() = default;
    ~read_listener() = default;
};
