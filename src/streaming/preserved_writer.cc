/*
 * Produces the output by copying the input's own bytes and letting each edit skip a range of them,
 * with one space put in where the edit asks for it. Reads arrive first and record where tags and
 * text lie; the writes that follow take those positions up in the same order, and the shared
 * editing code calls back into add_edit. Everything hangs on copied_to, the absolute input offset
 * the output has reached, which moves forward through the document. End tags and flushes copy what
 * is settled and may slide the input window, so offsets are absolute and base turns them into
 * indexes.
 */
#include "preserved_writer.h"

#include <cstdint>
#include <cstring>

#include "source_positions.h"

namespace {

preserved_writer &writer_of(void *context) {
    return *static_cast<preserved_writer *>(context);
}

// The input from where the output has got to up to at, unedited.
void copy_source(preserved_writer &writer, std::size_t at) {
    // Offsets are absolute, and bytes[0] stands at base. With base 1000, copied_to 1200 and at
    // 1500, the 300 bytes from index 200 go out. A target already passed, or one beyond the
    // window's end, copies nothing and leaves copied_to alone.
    const kept_source &source = *writer.source;
    if (at <= writer.copied_to || at > source.base + source.size) {
        return;
    }
    hold_copy(*writer.out, source.bytes.get() + (writer.copied_to - source.base),
              at - writer.copied_to);
    writer.copied_to = at;
}

bool add_edit(void *context, source_edit edit) {
    preserved_writer &writer = writer_of(context);
    // An edit's offsets count from the window's start, not the document's. With base 1000, an edit
    // from 50 to 54 with a space copies the input up to 1050, writes one space and resumes at
    // 1054. Edits must come in input order: one that begins before copied_to is refused, as its
    // bytes are already out or skipped.
    std::size_t base = writer.source->base;
    if (base + edit.begin < writer.copied_to) {
        return false;
    }
    if (writer.observer.edit) {
        writer.observer.edit(writer.observer.context, writer.active->editing, edit,
                             writer.source->bytes.get(), base);
    }
    copy_source(writer, base + edit.begin);
    if (edit.space) {
        hold_copy(*writer.out, " ", 1);
    }
    writer.copied_to = base + edit.end;
    return true;
}

// Made afresh for each tag or text, because slide_window changes base and size between them. The
// result points into the writer for its encoding and its callback.
preserving_edits edits_of(preserved_writer &writer) {
    kept_source &source = *writer.source;
    return {writer.doc,
            {source.bytes.get(), source.size, &writer.encoding, source.base},
            {&writer, add_edit},
            0,
            writer.attributes};
}

// The first failure is the one kept. Once it is set, close_tag and write_text make no more edits,
// though the copying goes on.
void note_failure(preserved_writer &writer, const preserving_edits &edits) {
    edit_failure &failure = *writer.failure;
    if (!failure.failed) {
        failure.failed = true;
        failure.at = edits.failed_at;
        failure.what = edits.failed_what;
    }
}

// The input before the window's last half is dropped, once it is in the
// output and there is enough of it.
void slide_window(preserved_writer &writer) {
    kept_source &source = *writer.source;
    // Needs both 1 MiB done and half the window done: of a 3 MiB window, 1 MiB done stays, while
    // 1.5 MiB is dropped. So a move shifts about as many bytes as it drops at most. Since base
    // grows by what size loses, absolute offsets stay valid.
    std::size_t done = writer.copied_to - source.base;
    if (done < (1u << 20) || done < source.size / 2) {
        return;
    }
    // The observer counts lines through the input up to each edit.
    if (writer.observer.dropping) {
        writer.observer.dropping(writer.observer.context, source.bytes.get(), source.base,
                                 writer.copied_to);
    }
    std::memmove(source.bytes.get(), source.bytes.get() + done, source.size - done);
    source.size -= done;
    source.base += done;
}

// The input up to here has all its edits made: all of it but the text
// nodes still to be written.
void copy_settled(preserved_writer &writer) {
    // Stops at the oldest text still waiting, since copying past it would make add_edit refuse
    // that text's edits.
    copy_source(writer, writer.runs.empty() ? writer.boundary : writer.runs.front().begin);
    slide_window(writer);
}

// The name and prefix are borrowed, not copied. Without a prefix ns stays null, even for an
// element in a default namespace.
void link_element(named_element &element, const xmlChar *prefix, const xmlChar *name) {
    element.node = {};
    element.node.type = XML_ELEMENT_NODE;
    element.node.name = name;
    element.ns = {};
    element.ns.prefix = prefix;
    element.node.ns = prefix ? &element.ns : nullptr;
}

// The start tag is complete: its attribute values, as nodes of the tag,
// edited as the tree path edits an element's.
void close_tag(preserved_writer &writer) {
    if (!writer.tag_open) {
        return;
    }
    writer.tag_open = false;
    std::size_t count = writer.tag_attributes.size();
    if (count == 0 || writer.failure->failed) {
        return;
    }
    // Pointers between the nodes are set here and not in keep_attribute, where the vectors still
    // grow and may move their contents.
    named_element &element = writer.open.back();
    // Runs on across attributes, as their parts lie in one flat array: with counts 2, 0 and 1, the
    // first takes parts 0 and 1, the second has no children and the third takes part 2.
    std::size_t part = 0;
    for (std::size_t i = 0; i < count; ++i) {
        xmlAttr &attribute = writer.tag_attributes[i];
        attribute.parent = &element.node;
        attribute.ns = writer.tag_namespaces[i].prefix ? &writer.tag_namespaces[i] : nullptr;
        attribute.next = i + 1 < count ? &writer.tag_attributes[i + 1] : nullptr;
        std::size_t parts = writer.part_counts[i];
        attribute.children = parts ? &writer.tag_parts[part] : nullptr;
        for (std::size_t j = 0; j < parts; ++j, ++part) {
            xmlNode &node = writer.tag_parts[part];
            node.next = j + 1 < parts ? &node + 1 : nullptr;
            auto *text = reinterpret_cast<xmlChar *>(writer.texts.data() + writer.part_texts[part]);
            if (node.type == XML_TEXT_NODE) {
                node.content = text;
            } else {
                node.name = text;
            }
        }
    }
    element.node.properties = writer.tag_attributes.data();
    preserving_edits edits = edits_of(writer);
    // Points at a local, so it holds just for the edit call below, during which add_edit reads it
    // for the observer.
    writer.active = &edits;
    if (!edit_start_tag_ending_at(edits, &element.node, writer.tag_end)) {
        note_failure(writer, edits);
    }
    // The attribute vectors are reused for the next tag, while this element stays open.
    element.node.properties = nullptr;
}

void read_event_at(void *context, read_event event, const xmlChar *text, std::size_t length) {
    preserved_writer &writer = writer_of(context);
    // The open start tag is complete once the next event comes.
    if (writer.tag_open) {
        // Must come before the switch, which overwrites tag_end when the next event is another
        // start tag.
        close_tag(writer);
    }
    position_recorder &positions = writer.source->positions;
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
        // While reading is set, the last run is still growing. If its text has already been
        // written and its run taken off, further characters move just the boundary.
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
    preserved_writer &writer = writer_of(context);
    if (writer.attributes) {
        writer.tag_open = true;
        writer.tag_attributes.clear();
        writer.tag_namespaces.clear();
        writer.tag_parts.clear();
        writer.part_counts.clear();
        writer.part_texts.clear();
        writer.texts.clear();
    }
    if (writer.attributes || writer.observer.edit) {
        writer.open.emplace_back();
        link_element(writer.open.back(), prefix, name);
    }
}

void keep_attribute(void *context, const xmlChar *prefix, const xmlChar *name,
                    const attribute_part *parts, std::size_t count) {
    preserved_writer &writer = writer_of(context);
    if (!writer.attributes) {
        return;
    }
    xmlAttr &node = writer.tag_attributes.emplace_back();
    node.type = XML_ATTRIBUTE_NODE;
    node.name = name;
    xmlNs &ns = writer.tag_namespaces.emplace_back();
    ns.prefix = prefix;
    writer.part_counts.push_back(count);
    for (std::size_t i = 0; i < count; ++i) {
        xmlNode &part = writer.tag_parts.emplace_back();
        // An offset, not a pointer, since texts may move as it grows. Parts "a", a reference to
        // amp and "b" are stored with a null after each, giving offsets 0, 2 and 6.
        writer.part_texts.push_back(writer.texts.size());
        // Copies: the parts may be gone when the tag is complete.
        if (parts[i].text) {
            part.type = XML_TEXT_NODE;
            writer.texts.append(reinterpret_cast<const char *>(parts[i].text), parts[i].length);
        } else {
            part.type = XML_ENTITY_REF_NODE;
            writer.texts.append(reinterpret_cast<const char *>(parts[i].reference));
        }
        writer.texts.push_back('\0');
    }
}

// Each text node is written once whole, or as pieces of which the first
// tells the node: the nodes come in the order they were read.
void write_text(void *context, const xmlChar *text, std::size_t length, text_piece piece) {
    preserved_writer &writer = writer_of(context);
    if (piece == text_piece::more || writer.runs.empty()) {
        return;
    }
    byte_range run = writer.runs.front();
    // Taken off even after a failure or for text written in pieces, so that the queue stays in
    // step with the texts and copy_settled can pass this one.
    writer.runs.pop_front();
    writer.reading = writer.reading && !writer.runs.empty();
    // Characters written as they came are the input's as they stand.
    if (piece != text_piece::whole || writer.failure->failed) {
        return;
    }
    preserving_edits edits = edits_of(writer);
    xmlNode node{};
    node.type = XML_TEXT_NODE;
    node.parent = writer.open.empty() ? nullptr : &writer.open.back().node;
    edits.editing = &node;
    writer.active = &edits;
    if (!edit_text_of(edits, run, text, length)) {
        note_failure(writer, edits);
    }
}

void close_element(void *context) {
    preserved_writer &writer = writer_of(context);
    if (!writer.open.empty()) {
        writer.open.pop_back();
    }
    copy_settled(writer);
}

void flush_settled(void *context) {
    preserved_writer &writer = writer_of(context);
    close_tag(writer);
    copy_settled(writer);
}

void copy_the_rest(void *context) {
    preserved_writer &writer = writer_of(context);
    // The tag's edits come before the copy, which would otherwise carry copied_to past them.
    close_tag(writer);
    copy_source(writer, writer.source->base + writer.source->size);
}

} // namespace

// The output, source, parser and failure are kept by pointer and must outlive the writer; the
// encoding is copied. The parser must already have its document, as myDoc is read once, here.
void open_preserved_writer(preserved_writer &writer, held_output &out, kept_source &source,
                           const source_encoding &encoding, const xmlParserCtxt *parser,
                           bool attributes, edit_observer observer, edit_failure &failure) {
    writer.out = &out;
    writer.source = &source;
    writer.encoding = encoding;
    writer.parser = parser;
    writer.doc = parser->myDoc;
    writer.attributes = attributes;
    writer.observer = observer;
    writer.failure = &failure;
    writer.open.reserve(64);
}

void preserved_writer::read(read_event event, const xmlChar *text, std::size_t length) {
    read_event_at(this, event, text, length);
}
void preserved_writer::start_tag(const xmlChar *prefix, const xmlChar *name) {
    open_start_tag(this, prefix, name);
}
void preserved_writer::attribute(const xmlChar *prefix, const xmlChar *name,
                                 const attribute_part *parts, std::size_t count) {
    keep_attribute(this, prefix, name, parts, count);
}
void preserved_writer::text(const xmlChar *text, std::size_t length, text_piece piece) {
    write_text(this, text, length, piece);
}
void preserved_writer::end_tag(const xmlChar *, const xmlChar *) {
    close_element(this);
}
void preserved_writer::flush() {
    flush_settled(this);
}
void preserved_writer::end() {
    copy_the_rest(this);
}
