#include "source_writer.h"

#include <cstdint>
#include <cstring>

#include "source_positions.h"

namespace {

source_writer &writer_of(void *context) {
    return *static_cast<source_writer *>(context);
}

// The input from where the output has got to up to at, unedited.
void copy_source(source_writer &writer, std::size_t at) {
    const kept_source &source = *writer.source;
    if (at <= writer.copied_to || at > source.base + source.size) {
        return;
    }
    hold_copy(*writer.out, source.bytes.get() + (writer.copied_to - source.base),
              at - writer.copied_to);
    writer.copied_to = at;
}

edit_window window_of(const kept_source &source) {
    return {source.bytes.get(), source.base, source.size};
}

// Out of the line of add_edit, which the filter runs for every edit.
[[gnu::noinline]] void tell_reader(source_writer &writer, source_edit edit) {
    document_edit made{edit, writer.edits.editing};
    writer.reader->read({window_of(*writer.source), {&made, 1}});
}

bool add_edit(void *context, source_edit edit) {
    source_writer &writer = writer_of(context);
    std::size_t base = writer.source->base;
    if (base + edit.begin < writer.copied_to) {
        return false;
    }
    if (writer.reader) {
        tell_reader(writer, edit);
    }
    // The input up to the edit, and the space, in one go.
    std::size_t kept = base + edit.begin - writer.copied_to;
    unsigned char *to = hold_room(*writer.out, kept + 1);
    std::memcpy(to, writer.source->bytes.get() + (writer.copied_to - base), kept);
    to[kept] = ' ';
    writer.out->size += kept + (edit.space ? 1 : 0);
    writer.copied_to = base + edit.end;
    return true;
}

preserving_edits &edits_of(source_writer &writer) {
    const kept_source &source = *writer.source;
    preserving_edits &edits = writer.edits;
    edits.source.bytes = source.bytes.get();
    edits.source.size = source.size;
    edits.source.base = source.base;
    return edits;
}

void note_failure(source_writer &writer, const preserving_edits &edits) {
    edit_failure &failure = *writer.failure;
    if (!failure.failed) {
        failure.failed = true;
        failure.at = edits.failed_at;
        failure.what = edits.failed_what;
    }
}

// The input before the window's last half is dropped, once it is in the
// output and there is enough of it.
void slide_window(source_writer &writer) {
    kept_source &source = *writer.source;
    std::size_t done = writer.copied_to - source.base;
    if (done < (1u << 20) || done < source.size / 2) {
        return;
    }
    // A reader counts lines through the input up to each edit.
    if (writer.reader) {
        writer.reader->read({window_of(source), {}, writer.copied_to});
    }
    std::memmove(source.bytes.get(), source.bytes.get() + done, source.size - done);
    source.size -= done;
    source.base += done;
}

// The input up to here has all its edits made: all of it but the text
// nodes still to be written.
void copy_settled(source_writer &writer) {
    copy_source(writer, writer.runs.empty() ? writer.boundary : writer.runs.front().begin);
    slide_window(writer);
}

// The start tag is complete: its attribute values, as nodes of the tag,
// edited as the tree path edits an element's.
void close_tag(source_writer &writer) {
    if (!writer.tag_open) {
        return;
    }
    writer.tag_open = false;
    std::size_t count = writer.tag_attributes.size();
    if (count == 0 || writer.failure->failed) {
        return;
    }
    named_element &element = writer.open.back();
    // The parts' texts are in place once the tag is complete.
    std::size_t part = 0;
    for (attribute_value &attribute : writer.tag_attributes) {
        attribute.parts = writer.tag_parts.data() + part;
        for (std::size_t end = part + attribute.count; part < end; ++part) {
            value_part &piece = writer.tag_parts[part];
            const auto *text =
                reinterpret_cast<const xmlChar *>(writer.texts.data() + writer.part_texts[part]);
            (piece.reference ? piece.reference : piece.text) = text;
        }
    }
    start_tag_values tag{element.prefix, element.name, writer.tag_attributes.data(), count};
    preserving_edits &edits = edits_of(writer);
    if (!edit_start_tag_ending_at(edits, tag, writer.tag_end)) {
        note_failure(writer, edits);
    }
}

void read_event_at(void *context, read_event event, const xmlChar *text, std::size_t length) {
    source_writer &writer = writer_of(context);
    // The open start tag is complete once the next event comes.
    if (writer.tag_open) {
        close_tag(writer);
    }
    position_recorder &positions = *writer.positions;
    switch (event) {
    case read_event::start_tag:
        writer.tag_end = parser_offset(positions, writer.parser);
        writer.boundary = writer.tag_end + 1;
        break;
    case read_event::markup:
        writer.boundary = parser_offset(positions, writer.parser);
        break;
    case read_event::text:
        writer.runs.push_back({writer.boundary, writer.boundary});
        writer.reading = true;
        [[fallthrough]];
    case read_event::more_text:
        writer.boundary = characters_end(positions, writer.parser, text, static_cast<int>(length));
        if (writer.reading) {
            writer.runs.back().end = writer.boundary;
        }
        return;
    }
    writer.reading = false;
}

// The writes of an event come after its read, which has completed the start
// tag before it: only the start tag itself, flush and end look at it.
void open_start_tag(void *context, const xmlChar *prefix, const xmlChar *name) {
    source_writer &writer = writer_of(context);
    if (writer.attributes) {
        writer.tag_open = true;
        writer.tag_attributes.clear();
        writer.tag_parts.clear();
        writer.part_texts.clear();
        writer.texts.clear();
    }
    if (writer.attributes || writer.reader) {
        writer.open.push_back({prefix, name});
    }
}

void keep_attribute(void *context, const xmlChar *prefix, const xmlChar *name,
                    const attribute_part *parts, std::size_t count) {
    source_writer &writer = writer_of(context);
    if (!writer.attributes) {
        return;
    }
    writer.tag_attributes.push_back({prefix, name, nullptr, count});
    for (std::size_t i = 0; i < count; ++i) {
        value_part &part = writer.tag_parts.emplace_back();
        writer.part_texts.push_back(writer.texts.size());
        // Copies: the parts may be gone when the tag is complete. Which of
        // text and reference the copy stands for is marked until then.
        if (parts[i].text) {
            part = {BAD_CAST "", parts[i].length, nullptr};
            writer.texts.append(reinterpret_cast<const char *>(parts[i].text), parts[i].length);
        } else {
            part = {nullptr, 0, BAD_CAST ""};
            writer.texts.append(reinterpret_cast<const char *>(parts[i].reference));
        }
        writer.texts.push_back('\0');
    }
}

// Each text node is written once, whole or as pieces of which the first
// tells the node: the nodes come in the order they were read.
bool next_run(source_writer &writer, byte_range &run) {
    if (writer.runs.empty()) {
        return false;
    }
    run = writer.runs.front();
    writer.runs.pop_front();
    writer.reading = writer.reading && !writer.runs.empty();
    return true;
}

// Characters written as they came are the input's as they stand.
void write_text(void *context, text_piece piece) {
    source_writer &writer = writer_of(context);
    byte_range run;
    if (piece != text_piece::more) {
        next_run(writer, run);
    }
}

// A selected element's text: its edits made to its bytes.
void write_trimmed_text(void *context, std::size_t length, space_edits trimming) {
    source_writer &writer = writer_of(context);
    byte_range run;
    if (!next_run(writer, run) || writer.failure->failed) {
        return;
    }
    preserving_edits &edits = edits_of(writer);
    if (writer.reader) {
        edits.editing = {};
        if (!writer.open.empty()) {
            edits.editing.element_prefix = writer.open.back().prefix;
            edits.editing.element_name = writer.open.back().name;
        }
    }
    if (!edit_trimmed_text(edits, run, length, trimming)) {
        note_failure(writer, edits);
    }
}

void close_element(void *context) {
    source_writer &writer = writer_of(context);
    if (!writer.open.empty()) {
        writer.open.pop_back();
    }
    copy_settled(writer);
}

void flush_settled(void *context) {
    source_writer &writer = writer_of(context);
    close_tag(writer);
    copy_settled(writer);
}

void copy_the_rest(void *context) {
    source_writer &writer = writer_of(context);
    close_tag(writer);
    copy_source(writer, writer.source->base + writer.source->size);
}

} // namespace

void open_source_writer(source_writer &writer, held_output &out, located_source &source,
                        const source_encoding &encoding, const xmlParserCtxt *parser,
                        bool attributes, edit_reader *reader, edit_failure &failure) {
    writer.out = &out;
    writer.source = &source.kept;
    writer.positions = &source.positions;
    writer.encoding = encoding;
    writer.parser = parser;
    writer.doc = parser->myDoc;
    writer.attributes = attributes;
    writer.reader = reader;
    writer.failure = &failure;
    writer.edits = {
        writer.doc, {nullptr, 0, &writer.encoding, 0}, {&writer, add_edit}, 0, attributes};
    writer.open.reserve(64);
}

void source_writer::read(read_event event, const xmlChar *text, std::size_t length) {
    read_event_at(this, event, text, length);
}
void source_writer::start_tag(const xmlChar *prefix, const xmlChar *name) {
    open_start_tag(this, prefix, name);
}
void source_writer::attribute(const xmlChar *prefix, const xmlChar *name,
                              const attribute_part *parts, std::size_t count) {
    keep_attribute(this, prefix, name, parts, count);
}
void source_writer::text(const xmlChar *, std::size_t, text_piece piece) {
    write_text(this, piece);
}
void source_writer::trimmed_text(std::size_t length, space_edits edits) {
    write_trimmed_text(this, length, edits);
}
void source_writer::end_tag(const xmlChar *, const xmlChar *) {
    close_element(this);
}
void source_writer::flush() {
    flush_settled(this);
}
void source_writer::end() {
    copy_the_rest(this);
}
