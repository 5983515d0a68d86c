// The writer of the streaming path's preserving form: the output is the
// input's own bytes, copied from the kept window of them, edited only where
// a text or attribute value the events wrote holds less whitespace than its
// bytes. Each event is located in the input as the parser reads it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

#include "held_output.h"
#include "source_edits.h"
#include "source_positions.h"
#include "source_text.h"
#include "stream_writer.h"

// An edit that could not be made byte for byte: the first one, where and
// what (see preserving_edits).
struct edit_failure {
    bool failed = false;
    std::size_t at = 0;
    const char *what = nullptr;
};

// An open element, as the edits and their reader name it.
struct named_element {
    const xmlChar *prefix;
    const xmlChar *name;
};

// Ranges first in, first out, a handful at a time: a vector emptied
// whenever all are taken.
struct range_queue {
    std::vector<byte_range> ranges;
    std::size_t first = 0;

    bool empty() const { return first == ranges.size(); }
    byte_range &front() { return ranges[first]; }
    byte_range &back() { return ranges.back(); }
    void push_back(byte_range range) {
        if (empty()) {
            ranges.clear();
            first = 0;
        }
        ranges.push_back(range);
    }
    void pop_front() { ++first; }
};

struct source_writer final : markup_writer, read_listener {
    held_output *out = nullptr;
    kept_source *source = nullptr;
    position_recorder *positions = nullptr;
    source_encoding encoding;
    const xmlParserCtxt *parser = nullptr;
    const xmlDoc *doc = nullptr;
    // False when no argument can have selected an attribute: then no start
    // tag needs looking at.
    bool attributes = false;
    // Reads each edit as it is made, when set (--check).
    edit_reader *reader = nullptr;
    edit_failure *failure = nullptr;
    // The input before this is in the output.
    std::size_t copied_to = 0;
    // The input up to here is read: just past the last event.
    std::size_t boundary = 0;
    // The text nodes read and not yet written, in input order: a held text,
    // and the content of an element whose selection waits for its end.
    // reading: the last one read is among them, still growing.
    range_queue runs;
    bool reading = false;
    // The open start tag: where it ends, and its attributes when they can
    // have been trimmed, kept until the tag is complete.
    std::size_t tag_end = 0;
    bool tag_open = false;
    std::vector<attribute_value> tag_attributes;
    std::vector<value_part> tag_parts;
    std::vector<std::size_t> part_texts; // where each part's text is in texts
    std::string texts;
    // The open elements, for the reader of the edits.
    std::vector<named_element> open;
    // The edits being made, their window brought up to date for each.
    preserving_edits edits{};

    void read(read_event event, const xmlChar *text, std::size_t length) override;
    void start_tag(const xmlChar *prefix, const xmlChar *name) override;
    void attribute(const xmlChar *prefix, const xmlChar *name, const attribute_part *parts,
                   std::size_t count) override;
    void text(const xmlChar *text, std::size_t length, text_piece piece) override;
    void trimmed_text(std::size_t length, space_edits edits) override;
    void end_tag(const xmlChar *prefix, const xmlChar *name) override;
    void flush() override;
    void end() override;
};

// Readies the writer for the document being parsed; the encoding is the
// input's, described.
void open_source_writer(source_writer &writer, held_output &out, located_source &source,
                        const source_encoding &encoding, const xmlParserCtxt *parser,
                        bool attributes, edit_reader *reader, edit_failure &failure);
