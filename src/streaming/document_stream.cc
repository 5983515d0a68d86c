#include "document_stream.h"

#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <utility>

#include "checked_allocator.h"
#include "namespace_names.h"
#include "source_text.h"
#include "tree_walk.h"

output_file standard_output_file() {
    output_file file;
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
        return file;
    }
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    off_t start =
        flags >= 0 && (flags & O_APPEND) ? status.st_size : lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (flags < 0 || start < 0) {
        return file;
    }
    file.regular = true;
    file.start = start;
    return file;
}

namespace {

// Room up to the bound at once, as only the pages written to take memory,
// and no copy of a full buffer on the way there: the held output is most of
// the run's memory.
void hold(held_output &out, const void *bytes, std::size_t length) {
    append_bytes(out, bytes, length, held_output_bound + (1u << 20));
}

int write_held(void *context, const char *bytes, int length) {
    hold(*static_cast<held_output *>(context), bytes, static_cast<std::size_t>(length));
    return length;
}

void send_held(held_output &out) {
    if (out.size == 0) {
        return;
    }
    // A failed write leaves its mark on stdout, which the end of the run
    // reports.
    std::fwrite(out.bytes.get(), 1, out.size, out.to);
    std::fflush(out.to);
    out.sent += out.size;
    out.size = 0;
}

document_stream &stream_of(void *context) {
    return *static_cast<document_stream *>(context);
}

bool is_ours(const document_stream &stream, const xmlParserCtxt *parser) {
    return stream.streaming && parser == stream.parser && parser->inputNr == 1;
}

// The namespace names that the save would write wrongly, given to it
// escaped while it writes and then restored, since the elements below
// still compare names with them.
struct escaped_names {
    std::vector<std::pair<xmlNs *, const xmlChar *>> originals;

    void escape(xmlNode *element) {
        for (xmlNs *ns = element->nsDef; ns; ns = ns->next) {
            if (namespace_name_needs_escaping(ns->href)) {
                originals.emplace_back(ns, ns->href);
                ns->href = namespace_name_for_saving(ns->href);
            }
        }
    }
    ~escaped_names() {
        for (auto &[ns, original] : originals) {
            xmlFree(const_cast<xmlChar *>(ns->href));
            ns->href = original;
        }
    }
};

// Every element of the subtree at top, or top alone.
void escape_names_below(escaped_names &escaped, xmlNode *top, bool whole) {
    for (xmlNode *at = top; at;
         at = whole ? next_in_subtree(at, top, at->type == XML_ELEMENT_NODE) : nullptr) {
        if (at->type == XML_ELEMENT_NODE) {
            escaped.escape(at);
        }
    }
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
    }
}

// Writes a node and what it holds as the whole-document save writes it, or
// as the preserving writer edits it. whole: the elements below it are
// written too (not only the sentinel).
void write_node(document_stream &stream, xmlNode *node, bool whole = true) {
    if (stream.source) {
        preserving_edits edits = preserving(stream);
        stream.active = &edits;
        if (!stream.edit_failed && !edit_subtree(edits, node)) {
            note_edit_failure(stream, edits);
        }
        return;
    }
    escaped_names escaped;
    if (stream.escape_namespaces && node->type == XML_ELEMENT_NODE) {
        escape_names_below(escaped, node, whole);
    }
    xmlSaveTree(stream.save, node);
}

// What the save has written, in the held output: before the held output is
// read or added to directly. The save's own buffer is left to fill up
// otherwise, which spares a conversion and a copy for every node.
void flush_save(document_stream &stream) {
    if (stream.save) {
        xmlSaveFlush(stream.save);
    }
}

// The input from where the output has got to up to at, unedited.
void copy_source(document_stream &stream, std::size_t at) {
    kept_source &source = *stream.source;
    if (at <= stream.copied_to || at > source.base + source.size) {
        return;
    }
    hold(stream.out, source.bytes.get() + (stream.copied_to - source.base), at - stream.copied_to);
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
        hold(stream.out, " ", 1);
    }
    stream.copied_to = base + edit.end;
    return true;
}

void write_newline(document_stream &stream) {
    if (stream.source) {
        return; // the input's own
    }
    flush_save(stream);
    hold(stream.out, "\n", 1);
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

// The start tag as the save writes it for an element with children: the
// element is saved holding only a one-space text, which leaves the start
// tag, the space and the end tag; the end tag, which holds no space, is
// kept for the element's end.
void write_start_tag(document_stream &stream, open_element &frame) {
    xmlNode *element = frame.element;
    if (stream.source) {
        preserving_edits edits = preserving(stream);
        stream.active = &edits;
        if (!stream.edit_failed && !edit_start_tag(edits, element)) {
            note_edit_failure(stream, edits);
        }
        frame.start_written = true;
        return;
    }
    xmlNode *children = element->children;
    xmlNode *last = element->last;
    xmlNode *space = stream.sentinel.get();
    space->parent = element;
    space->doc = element->doc;
    element->children = element->last = space;
    flush_save(stream);
    std::size_t begin = stream.out.size;
    write_node(stream, element, false);
    flush_save(stream);
    element->children = children;
    element->last = last;
    space->parent = nullptr;
    space->doc = nullptr;
    const unsigned char *bytes = stream.out.bytes.get();
    std::size_t split = stream.out.size;
    while (split > begin && bytes[split - 1] != ' ') {
        --split;
    }
    frame.end_tag = stream.end_tags.size();
    stream.end_tags.insert(stream.end_tags.end(), bytes + split, bytes + stream.out.size);
    stream.out.size = split - 1;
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

// Whether any argument selects the node (an element, or an attribute for
// the attribute tests); every one that does is noted as having selected.
bool selected_by_any(document_stream &stream, const xmlNode *node, bool attribute) {
    bool selected = false;
    for (const name_test &test : stream.selection.tests) {
        if (test.attribute == attribute && name_test_passes(test, node)) {
            stream.selected[static_cast<std::size_t>(test.argument)] = 1;
            selected = true;
        }
    }
    return selected;
}

void trim_attributes(document_stream &stream, xmlNode *element) {
    for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        auto *node = reinterpret_cast<xmlNode *>(attribute);
        if (selected_by_any(stream, node, true)) {
            stream.trimmer.trim(node);
        }
    }
}

// For the note on a plain name that selects nothing: the first element of
// that local name in a namespace, as the tree path would find it.
void look_for_namespaced_names(document_stream &stream, const xmlNode *element) {
    if (!element->ns || !element->ns->href) {
        return;
    }
    for (const name_test &test : stream.selection.tests) {
        namespace_note &note = stream.namespace_notes[static_cast<std::size_t>(test.argument)];
        if (note.seen || test.attribute || test.uri || !test.name ||
            std::strchr(stream.arguments[test.argument], '/') ||
            !xmlStrEqual(element->name, test.name.get())) {
            continue;
        }
        note.seen = true;
        note.uri = reinterpret_cast<const char *>(element->ns->href);
        if (element->ns->prefix) {
            note.prefix = reinterpret_cast<const char *>(element->ns->prefix);
        }
    }
}

// The output encoding must keep the ASCII bytes as they are, as UTF-8 and
// the single-byte encodings do, for the start tag to be found in it.
bool can_stream(xmlParserCtxt *parser, const xmlChar *encoding) {
    xmlDtd *subset = xmlGetIntSubset(parser->myDoc);
    if (subset && xmlIsXHTML(subset->SystemID, subset->ExternalID)) {
        return false; // its save is another one
    }
    source_encoding described;
    return !encoding ||
           describe_source_encoding(reinterpret_cast<const char *>(encoding), described);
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
        return describe_source_encoding(encoder ? encoder->name : nullptr, stream.encoding);
    }
    // The encoding the end of the parse would give the document.
    const xmlChar *encoding = doc->encoding;
    if (!encoding) {
        encoding = parser->encoding ? parser->encoding : parser->input->encoding;
    }
    if (!can_stream(parser, encoding)) {
        return false;
    }
    if (encoding && !doc->encoding) {
        doc->encoding = xmlStrdup(encoding);
    }
    stream.save = xmlSaveToIO(write_held, nullptr, &stream.out,
                              reinterpret_cast<const char *>(doc->encoding), XML_SAVE_AS_XML);
    // Of no document, so that it can outlive this one.
    stream.sentinel.reset(xmlNewText(BAD_CAST " "));
    if (!stream.save || !stream.sentinel) {
        return false; // the tree path's save will say what is wrong
    }
    xmlUnlinkNode(root);
    xmlSaveDoc(stream.save, doc);
    xmlAddChild(reinterpret_cast<xmlNode *>(doc), root);
    return true;
}

// The held output goes out once it passes the bound, a whole element at a
// time. The save's own buffer is not looked at: what it keeps is small.
// Preserving: the input before this point has all its edits made, and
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
    if (stream.source) {
        copy_source(stream, settled_input(stream));
        slide_window(stream);
    }
    if (stream.out.size >= stream.bound) {
        flush_save(stream);
        send_held(stream.out);
    }
}

// Where the element's start tag begins in the input: at the last '<'
// before its end, as neither names nor values hold one.
std::size_t start_tag_begin(const document_stream &stream, const xmlNode *element) {
    const kept_source &source = *stream.source;
    std::size_t end = 0;
    if (!recorded_start_tag_end(element, end) || end < source.base ||
        end >= source.base + source.size) {
        return stream.copied_to;
    }
    const unsigned char *bytes = source.bytes.get();
    std::size_t at = end - source.base;
    while (at > 0 && bytes[at] != '<') {
        --at;
    }
    return source.base + at;
}

// Elements below the streamed ones are held as subtrees and written whole
// at their end, one save call each, as long as they are small; one that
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
}

void count_held_node(document_stream &stream) {
    if (stream.streamed_frames == stream.open.size() || ++stream.held_nodes < held_nodes_bound) {
        return;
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
            return;
        }
        stream.streaming = true;
    } else if (stream.streamed_frames == stream.open.size()) {
        child_coming(stream, stream.open.back());
    }
    for (xmlNs *ns = element->nsDef; ns; ns = ns->next) {
        stream.escape_namespaces =
            stream.escape_namespaces || namespace_name_needs_escaping(ns->href);
    }
    if (stream.selection.attributes) {
        trim_attributes(stream, element);
    }
    look_for_namespaced_names(stream, element);
    stream.open.push_back({element, selected_by_any(stream, element, false), false, false, false,
                           nullptr, false, 0,
                           stream.source ? start_tag_begin(stream, element) : 0});
    if (stream.open.size() == 1) {
        stream.open.back().streamed = true; // the root
        stream.streamed_frames = 1;
        // Its start tag is the input's, edited now, before it can be copied.
        if (stream.source) {
            write_start_tag(stream, stream.open.back());
        }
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
    if (!frame.streamed) {
        // Held whole: trimmed with all its children known, and written by
        // its streamed parent now, or later with the rest of a held one.
        if (frame.selected) {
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
    if (frame.start_written) {
        write_pending(stream, frame, true);
        if (!stream.source) {
            flush_save(stream);
            hold(stream.out, stream.end_tags.data() + frame.end_tag,
                 stream.end_tags.size() - frame.end_tag);
            stream.end_tags.resize(frame.end_tag);
        }
    } else {
        write_node(stream, element);
    }
    stream.open.pop_back();
    stream.streamed_frames = stream.open.size();
    if (stream.open.empty()) {
        write_newline(stream);
        stream.root_ended = true;
    }
    free_node(stream, element);
    send_past_the_bound(stream);
}

void child_added(void *context, xmlParserCtxt *parser) {
    document_stream &stream = stream_of(context);
    if (!is_ours(stream, parser)) {
        return;
    }
    if (stream.open.empty()) {
        // After the root: each comment or processing instruction on a line.
        xmlNode *node = parser->myDoc->last;
        if (stream.root_ended && node && node->type != XML_ELEMENT_NODE) {
            write_node(stream, node);
            write_newline(stream);
            free_node(stream, node);
        }
        return;
    }
    open_element &frame = stream.open.back();
    if (!frame.streamed) {
        count_held_node(stream);
        return;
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

} // namespace

document_stream::document_stream(const stream_selection &tests, bool normalize,
                                 char **element_arguments, int count, kept_source *preserved,
                                 std::FILE *output)
    : selection(tests), trimmer(normalize), arguments(element_arguments),
      selected(static_cast<std::size_t>(count), 0),
      namespace_notes(static_cast<std::size_t>(count)),
      file(output == stdout ? standard_output_file() : output_file{}), bound(held_output_bound),
      source(preserved) {
    out.to = output;
    if (source) {
        source->sliding = true;
    }
}

document_stream::~document_stream() {
    if (save) {
        xmlSaveClose(save);
    }
}

parse_listener document_stream::listener() {
    return {this, element_started, element_ended, child_added};
}

stream_end finish_stream(document_stream &stream, bool document_good) {
    if (document_good && stream.edit_failed) {
        return stream.out.sent == 0 ? stream_end::not_editable : stream_end::partly_written;
    }
    if (document_good) {
        if (stream.source) {
            copy_source(stream, stream.source->base + stream.source->size);
        }
        flush_save(stream);
        send_held(stream.out);
        return stream_end::written;
    }
    stream.out.size = 0;
    if (stream.out.sent == 0) {
        return stream_end::nothing_written;
    }
    if (stream.file.regular && ftruncate(STDOUT_FILENO, stream.file.start) == 0 &&
        lseek(STDOUT_FILENO, stream.file.start, SEEK_SET) == stream.file.start) {
        return stream_end::cut_back;
    }
    return stream_end::partly_written;
}
