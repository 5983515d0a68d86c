#include "document_stream.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <cstring>

#include "checked_allocator.h"
#include "event_stream.h"
#include "source_text.h"

namespace {

document_stream &stream_of(void *context) {
    return *static_cast<document_stream *>(context);
}

bool is_ours(const document_stream &stream, const xmlParserCtxt *parser) {
    return stream.streaming && parser == stream.parser && parser->inputNr == 1;
}

bool add_preserved_edit(void *context, source_edit edit);

preserving_edits preserving(document_stream &stream) {
    kept_source &source = *stream.source;
    return {stream.parser->myDoc,
            {source.bytes.get(), source.size, &stream.encoding, source.base},
            {&stream, add_preserved_edit},
            0,
            stream.selection.attributes};
}

void note_edit_failure(document_stream &stream, const preserving_edits &edits) {
    if (!stream.edit_failed) {
        stream.edit_failed = true;
        stream.failed_at = edits.failed_at;
        stream.failed_what = edits.failed_what;
    }
}

// Makes the edits of a node and what it holds, as the preserving writer
// edits them.
void write_node(document_stream &stream, xmlNode *node) {
    preserving_edits edits = preserving(stream);
    stream.active = &edits;
    if (!stream.edit_failed && !edit_subtree(edits, node)) {
        note_edit_failure(stream, edits);
    }
}

// The input from where the output has got to up to at, unedited.
void copy_source(document_stream &stream, std::size_t at) {
    kept_source &source = *stream.source;
    if (at <= stream.copied_to || at > source.base + source.size) {
        return;
    }
    hold_copy(stream.out, source.bytes.get() + (stream.copied_to - source.base),
              at - stream.copied_to);
    stream.copied_to = at;
}

bool add_preserved_edit(void *context, source_edit edit) {
    auto &stream = *static_cast<document_stream *>(context);
    std::size_t base = stream.source->base;
    if (base + edit.begin < stream.copied_to) {
        return false;
    }
    if (stream.observer.edit) {
        stream.observer.edit(stream.observer.context, stream.active->editing, edit,
                             stream.source->bytes.get(), base);
    }
    copy_source(stream, base + edit.begin);
    if (edit.space) {
        hold_copy(stream.out, " ", 1);
    }
    stream.copied_to = base + edit.end;
    return true;
}

// Text nodes go back to the parser, which takes its new ones from this
// list before it allocates; a record's texts serve the next record's.
constexpr int recycled_texts_bound = 4096;

void free_leaf(xmlParserCtxt *parser, xmlNode *node) {
    if (node->type != XML_TEXT_NODE || parser->freeElemsNr >= recycled_texts_bound ||
        node->properties || node->nsDef) {
        xmlFreeNode(node);
        return;
    }
    xmlDict *dict = node->doc ? node->doc->dict : nullptr;
    if (node->content && !(dict && xmlDictOwns(dict, node->content))) {
        xmlFree(node->content);
    }
    node->next = parser->freeElems;
    parser->freeElems = node;
    ++parser->freeElemsNr;
}

// Frees a node and everything below it, children before their parent.
void free_node(document_stream &stream, xmlNode *top) {
    xmlUnlinkNode(top);
    xmlNode *node = top;
    for (;;) {
        while (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
        }
        xmlNode *parent = node->parent;
        xmlNode *next = node->next;
        bool last = node == top;
        free_leaf(stream.parser, node);
        if (last) {
            return;
        }
        if (next) {
            node = next;
            continue;
        }
        parent->children = parent->last = nullptr;
        node = parent;
    }
}

// The start tag's edits, made before the input holding it can be copied.
void write_start_tag(document_stream &stream, open_element &frame) {
    preserving_edits edits = preserving(stream);
    stream.active = &edits;
    if (!stream.edit_failed && !edit_start_tag(edits, frame.element)) {
        note_edit_failure(stream, edits);
    }
    frame.start_written = true;
}

void write_pending(document_stream &stream, open_element &frame, bool last) {
    xmlNode *pending = frame.pending;
    if (!pending) {
        return;
    }
    if (frame.selected) {
        stream.trimmer.trim_text_child(pending, frame.pending_first, last);
    }
    write_node(stream, pending);
    free_node(stream, pending);
    frame.pending = nullptr;
}

// A child is on its way: the parent is not empty, and its last child so far
// is not its last.
void child_coming(document_stream &stream, open_element &frame) {
    if (!frame.start_written) {
        write_start_tag(stream, frame);
    }
    write_pending(stream, frame, false);
    frame.had_child = true;
}

void trim_attributes(document_stream &stream, xmlNode *element) {
    for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        auto *node = reinterpret_cast<xmlNode *>(attribute);
        if (attribute_in_selection(stream, node->name, node->ns ? node->ns->href : nullptr)) {
            stream.trimmer.trim(node);
        }
    }
}

// The children a streamed element has held while undecided, up to stop (an
// element child starting, or none at its end), go out as they would have.
void release_children(document_stream &stream, open_element &frame, xmlNode *stop) {
    for (xmlNode *child = frame.element->children; child && child != stop;) {
        xmlNode *next = child->next;
        bool first = !frame.had_child;
        child_coming(stream, frame);
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            frame.pending = child;
            frame.pending_first = first;
        } else {
            write_node(stream, child);
            free_node(stream, child);
        }
        child = next;
    }
}

// The output encoding must keep the ASCII bytes as they are, as UTF-8 and
// the single-byte encodings do, for the start tag to be found in it.
bool can_stream(document_stream &stream, xmlParserCtxt *parser, const xmlChar *encoding) {
    xmlDtd *subset = xmlGetIntSubset(parser->myDoc);
    // xmlIsXHTML says -1 for a DOCTYPE without identifiers: not XHTML.
    if (subset && xmlIsXHTML(subset->SystemID, subset->ExternalID) == 1) {
        stream.declined_why = "the document is XHTML 1.0, which is written from the whole tree";
        return false; // its save is another one
    }
    source_encoding described;
    if (encoding &&
        !describe_source_encoding(reinterpret_cast<const char *>(encoding), described)) {
        stream.declined_why = std::string("the document is in ") +
                              reinterpret_cast<const char *>(encoding) +
                              ", which is written from the whole tree";
        return false;
    }
    return true;
}

// The root element has begun: everything before it is complete, and is
// written as the save writes a document that ends there.
bool start_root(document_stream &stream, xmlParserCtxt *parser, xmlNode *root) {
    xmlDoc *doc = parser->myDoc;
    if (stream.source) {
        // An encoding that cannot be edited byte for byte is the tree
        // path's to refuse.
        const xmlCharEncodingHandler *encoder =
            parser->input->buf ? parser->input->buf->encoder : nullptr;
        if (!describe_source_encoding(encoder ? encoder->name : nullptr, stream.encoding)) {
            stream.declined_why = std::string("--preserve-formatting: ") +
                                  (encoder ? encoder->name : "its") + " input is not supported";
            return false;
        }
        return true;
    }
    // The encoding the end of the parse would give the document.
    const xmlChar *encoding = doc->encoding;
    if (!encoding) {
        encoding = parser->encoding ? parser->encoding : parser->input->encoding;
    }
    if (!can_stream(stream, parser, encoding)) {
        return false;
    }
    if (encoding && !doc->encoding) {
        doc->encoding = xmlStrdup(encoding);
    }
    // A writer that cannot be made leaves the document to the tree path,
    // whose save says what is wrong.
    stream.events.reset(new event_stream(stream, parser));
    if (!start_events(*stream.events, root, reinterpret_cast<const char *>(doc->encoding))) {
        stream.declined_why = "the output cannot be written as the document streams";
        stream.events.reset();
        return false;
    }
    return true;
}

// The held output goes out once it passes the bound, a whole element at a
// time. The input before this point has all its edits made, and
// goes to the output as it is; what lies before the window is dropped.
std::size_t settled_input(const document_stream &stream) {
    if (stream.streamed_frames < stream.open.size()) {
        return stream.open[stream.streamed_frames].tag_begin;
    }
    if (!stream.open.empty() && stream.open.back().pending) {
        byte_range range;
        if (recorded_text_range(stream.open.back().pending, range)) {
            return range.begin;
        }
        return stream.copied_to;
    }
    return stream.source->parsed_to;
}

void slide_window(document_stream &stream) {
    kept_source &source = *stream.source;
    std::size_t done = stream.copied_to - source.base;
    if (done < (1u << 20) || done < source.size / 2) {
        return;
    }
    std::memmove(source.bytes.get(), source.bytes.get() + done, source.size - done);
    source.size -= done;
    source.base += done;
}

void send_past_the_bound(document_stream &stream) {
    copy_source(stream, settled_input(stream));
    slide_window(stream);
    if (stream.out.size >= stream.bound) {
        send_held(stream.out);
    }
}

// Where the element's start tag begins in the input.
std::size_t start_tag_begin(const document_stream &stream, const xmlNode *element) {
    const kept_source &source = *stream.source;
    std::size_t end = 0;
    if (!recorded_start_tag_end(element, end) || end < source.base ||
        end >= source.base + source.size) {
        return stream.copied_to;
    }
    return source.base + start_tag_begin_before(source.bytes.get(), end - source.base);
}

// Elements below the streamed ones are held as subtrees and written whole
// at their end, one edit walk each, as long as they are small; one that
// grows past this many nodes is streamed itself.
constexpr std::size_t held_nodes_bound = 8192;

// The outermost held element starts to stream: its start tag and the
// children it has completed are written, but for a last text, which may
// still grow.
void stream_element(document_stream &stream, open_element &frame) {
    xmlNode *element = frame.element;
    xmlNode *open_child = &frame == &stream.open.back() ? nullptr : (&frame + 1)->element;
    frame.streamed = true;
    if (!element->children) {
        return;
    }
    write_start_tag(stream, frame);
    for (xmlNode *child = element->children; child && child != open_child;) {
        xmlNode *next = child->next;
        bool first = !frame.had_child;
        frame.had_child = true;
        bool text = child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE;
        if (!next && text) {
            frame.pending = child;
            frame.pending_first = first;
            break;
        }
        if (frame.selected && child->type == XML_TEXT_NODE) {
            stream.trimmer.trim_text_child(child, first, false);
        }
        write_node(stream, child);
        free_node(stream, child);
        child = next;
    }
    // The open child is a child too: it is written as a held element at
    // its end, and what follows it is not the first.
    if (open_child) {
        frame.had_child = true;
    }
}

void count_held_node(document_stream &stream) {
    if (stream.streamed_frames == stream.open.size() || ++stream.held_nodes < held_nodes_bound ||
        stream.open[stream.streamed_frames].undecided) {
        return; // an undecided element holds no more than its own children
    }
    stream_element(stream, stream.open[stream.streamed_frames]);
    ++stream.streamed_frames;
    stream.held_nodes = 0;
}

void element_started(void *context, xmlParserCtxt *parser) {
    document_stream &stream = stream_of(context);
    xmlNode *element = parser->node;
    if (stream.declined || (stream.streaming && parser != stream.parser) || parser->inputNr != 1 ||
        !element) {
        return;
    }
    if (!stream.streaming) {
        // The first element is the root, and comes from the document's own
        // parser; entity content is parsed later, by others.
        stream.parser = parser;
        if (element->parent != reinterpret_cast<xmlNode *>(parser->myDoc) ||
            !start_root(stream, parser, element)) {
            stream.declined = true;
            if (stream.required) {
                xmlStopParser(parser);
            }
            return;
        }
        stream.streaming = true;
        if (stream.events) {
            return; // its events write the rest
        }
    } else {
        open_element &parent = stream.open.back();
        bool streamed = stream.streamed_frames == stream.open.size();
        if (parent.undecided) {
            parent.undecided = false; // it has a child element
            if (streamed) {
                release_children(stream, parent, element);
            }
        }
        if (streamed) {
            child_coming(stream, parent);
        }
    }
    element_match match = element_in_selection(stream, element->name, element->name,
                                               element->ns ? element->ns->prefix : nullptr,
                                               element->ns ? element->ns->href : nullptr);
    if (stream.selection.attributes) {
        trim_attributes(stream, element);
    }
    stream.open.push_back({element, match.selected, match.undecided, false, false, false, nullptr,
                           false, start_tag_begin(stream, element)});
    if (stream.open.size() == 1) {
        stream.open.back().streamed = true; // the root
        stream.streamed_frames = 1;
        // Its start tag is the input's, edited now, before it can be copied.
        write_start_tag(stream, stream.open.back());
    } else {
        count_held_node(stream);
    }
}

void element_ended(void *context, xmlParserCtxt *parser, xmlNode *element) {
    document_stream &stream = stream_of(context);
    if (!is_ours(stream, parser) || stream.open.empty() || stream.open.back().element != element) {
        return;
    }
    open_element &frame = stream.open.back();
    bool leaf = element_left_selection(stream);
    if (!frame.streamed) {
        // Held whole: trimmed with all its children known, and written by
        // its streamed parent now, or later with the rest of a held one.
        if (frame.selected || leaf) {
            stream.trimmer.trim(element);
        }
        stream.open.pop_back();
        if (stream.streamed_frames == stream.open.size()) {
            write_node(stream, element);
            free_node(stream, element);
            stream.held_nodes = 0;
            send_past_the_bound(stream);
        }
        return;
    }
    if (frame.undecided) {
        frame.selected = leaf;
        frame.undecided = false;
        release_children(stream, frame, nullptr);
    }
    if (frame.start_written) {
        write_pending(stream, frame, true);
    } else {
        write_node(stream, element);
    }
    stream.open.pop_back();
    stream.streamed_frames = stream.open.size();
    if (stream.open.empty()) {
        stream.root_ended = true;
    }
    free_node(stream, element);
    send_past_the_bound(stream);
}

// Inlined into both hooks below, which the reader calls for every event.
[[gnu::always_inline]] inline void add_child(void *context, xmlParserCtxt *parser) {
    document_stream &stream = stream_of(context);
    if (!is_ours(stream, parser)) {
        return;
    }
    if (stream.open.empty()) {
        // After the root: each comment or processing instruction on a line.
        xmlNode *node = parser->myDoc->last;
        if (stream.root_ended && node && node->type != XML_ELEMENT_NODE) {
            write_node(stream, node);
            free_node(stream, node);
        }
        return;
    }
    open_element &frame = stream.open.back();
    if (!frame.streamed) {
        count_held_node(stream);
        return;
    }
    if (frame.undecided) {
        return; // held in the tree until it is decided
    }
    xmlNode *child = frame.element->last;
    if (!child || child == frame.pending) {
        return; // more of the same text
    }
    bool first = !frame.had_child;
    child_coming(stream, frame);
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
        frame.pending = child;
        frame.pending_first = first;
    } else {
        write_node(stream, child);
        free_node(stream, child);
    }
}

void child_added(void *context, xmlParserCtxt *parser) {
    add_child(context, parser);
}

void text_added(void *context, xmlParserCtxt *parser, const xmlNode *, const xmlChar *, int) {
    add_child(context, parser);
}

} // namespace

document_stream::document_stream(const stream_selection &tests, bool normalize,
                                 char **element_arguments, int count, kept_source *preserved,
                                 std::FILE *output, std::size_t held_bound)
    : selection(tests), trimmer(normalize), arguments(element_arguments),
      selected(static_cast<std::size_t>(count), 0),
      namespace_notes(static_cast<std::size_t>(count)),
      shadow_selected(static_cast<std::size_t>(count), 0), file(output_file_of(output)),
      bound(held_bound), source(preserved) {
    out.to = output;
    if (source) {
        source->sliding = true;
    }
    for (const name_test &test : selection.tests) {
        names_noted = names_noted || (!test.attribute && !test.uri && test.name);
    }
}

document_stream::~document_stream() = default;

void settle_notes(document_stream &stream) {
    if (!stream.shadow) {
        return;
    }
    for (std::size_t i = 0; i < stream.selected.size(); ++i) {
        namespace_note &note = stream.namespace_notes[i];
        if (!stream.selected[i] && stream.shadow_selected[i] && !note.seen) {
            note.seen = true;
            note.uri = stream.shadow_state.document_namespace;
            note.prefix = stream.shadow_state.document_prefix;
        }
    }
}

parse_listener document_stream::listener() {
    return {this, nullptr, nullptr, element_started, element_ended, child_added, text_added};
}

void event_stream_deleter::operator()(event_stream *events) const {
    delete events;
}

stream_end finish_stream(document_stream &stream, bool document_good) {
    if (document_good && stream.edit_failed) {
        if (stream.out.sent == 0) {
            return stream_end::not_editable;
        }
        document_good = false; // what is out must be taken back
    }
    if (document_good) {
        if (stream.source) {
            copy_source(stream, stream.source->base + stream.source->size);
        }
        if (stream.events) {
            flush_events(*stream.events);
        }
    }
    switch (settle_held(stream.out, stream.file, document_good)) {
    case held_end::sent:
        return stream_end::written;
    case held_end::nothing_out:
        return stream_end::nothing_written;
    case held_end::cut_back:
        return stream_end::cut_back;
    case held_end::left_over:
        return stream_end::left_over;
    case held_end::partly_out:
        break;
    }
    return stream_end::partly_written;
}
