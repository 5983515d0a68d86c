#include "event_stream.h"

#include <string_view>

#include "attribute_references.h"
#include "name_distance.h"

#include "namespace_names.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <cstring>

#include "short_copy.h"
#include "text_operations.h"

// libxml2 2.9's error entry point, exported but declared only for its own
// sources: the errors SAX2 raises itself are raised the same way here.
extern "C" void __xmlRaiseError(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel,
                                void *data, void *ctx, void *node, int domain, int code,
                                xmlErrorLevel level, const char *file, int line, const char *str1,
                                const char *str2, const char *str3, int int1, int col,
                                const char *msg, ...);

namespace {

struct event_frame {
    bool selected;
    bool had_child;
    bool preserve; // under xml:space="preserve"
};

// What an undecided element holds of its content, in order.
enum class held_kind : unsigned char { text, cdata, comment, processing_instruction, reference };
struct held_event {
    held_kind kind;
    std::size_t offset; // in held
    std::size_t length;
    bool has_second; // a processing instruction's data
    std::size_t second_length;
};

// The last child of the open element while the next event may still add to
// it, or decide whether it is the last.
enum class pending_child : unsigned char {
    none,
    held_text,    // of a selected element: written once its position is known
    written_text, // of any other: already written
    cdata,        // joined with an adjacent section, as SAX2 joins them
};

} // namespace

// The handlers' state. Its invariants, which the handlers below keep:
// - frames holds a frame for each open element from the root on: it is
//   empty before the root's start tag and after its end tag, when only the
//   comments and processing instructions after the root are written;
// - text and held_text_length are empty unless a child is pending
//   (write_pending empties them), text only for held_text or cdata, so a
//   handler with no pending child has nothing to settle;
// - held and held_events are empty unless holding (decide_held empties
//   them), and only the innermost open element is ever held: its first
//   child element or its end decides it.
struct event_state {
    stream_matching &stream;
    xmlParserCtxt *parser; // the document's own
    markup_writer *writer = nullptr;
    read_listener *positions = nullptr; // for a writer that edits the input
    std::vector<event_frame> frames;
    pending_child pending = pending_child::none;
    bool pending_first = false;
    // The length of the text node SAX2 would be growing, for its limit.
    std::size_t text_length = 0;
    byte_buffer text;                 // a held text or CDATA section
    std::size_t held_text_length = 0; // of a held text, when only that is kept
    byte_buffer value;                // an attribute value being trimmed
    std::vector<attribute_part> parts;
    // The open element is undecided: its content is held.
    bool holding = false;
    byte_buffer held;
    std::vector<held_event> held_events;
    // The reader's own handler, which still judges a reference that libxml2
    // hands on from inside an attribute value.
    referenceSAXFunc reader_reference = nullptr;

    event_state(stream_matching &owner, xmlParserCtxt *document_parser)
        : stream(owner), parser(document_parser) {}
};

namespace {

void note_element_name(stream_matching &stream, const xmlChar *local, const xmlChar *prefix,
                       const xmlChar *uri);

// The selection of the elements and attributes as the document streams,
// and with it the shadow for the notes. Inlined into the event handlers.
[[gnu::always_inline]] inline element_match
enter_selection(stream_matching &stream, const xmlChar *name, const xmlChar *local,
                const xmlChar *prefix, const xmlChar *uri, const element_attributes &attributes) {
    element_match match = enter_element(stream.selection, stream.state, name, uri, prefix,
                                        stream.selected, attributes);
    if (stream.shadow) {
        enter_element(*stream.shadow, stream.shadow_state, name, uri, prefix,
                      stream.shadow_selected, attributes);
    }
    note_element_name(stream, local, prefix, uri);
    return match;
}

// Whether [not(*)] selects the element that ends.
[[gnu::always_inline]] inline bool leave_selection(stream_matching &stream) {
    if (stream.shadow) {
        leave_element(*stream.shadow, stream.shadow_state, stream.shadow_selected);
    }
    return leave_element(stream.selection, stream.state, stream.selected);
}

bool attribute_in_selection(stream_matching &stream, const xmlChar *name, const xmlChar *uri) {
    if (stream.shadow) {
        attribute_selected(*stream.shadow, stream.shadow_state, name, uri, stream.shadow_selected);
    }
    return attribute_selected(stream.selection, stream.state, name, uri, stream.selected);
}

// The nearest other name, for a name test that selects nothing and is in no
// namespace either: each name looked at once, and only while some such
// argument has selected nothing yet.
void look_for_near_names(stream_matching &stream, const xmlChar *local) {
    bool wanted = false;
    for (const name_test &test : stream.selection.name_tests()) {
        const argument_sighting &note = stream.sightings[static_cast<std::size_t>(test.argument)];
        wanted = wanted || (!test.attribute && !test.uri && test.name && !note.seen &&
                            note.near_distance > 0 &&
                            !stream.selected[static_cast<std::size_t>(test.argument)]);
    }
    if (!wanted || !stream.names_seen.insert(local).second) {
        return;
    }
    std::string_view name(reinterpret_cast<const char *>(local));
    for (const name_test &test : stream.selection.name_tests()) {
        argument_sighting &note = stream.sightings[static_cast<std::size_t>(test.argument)];
        if (test.attribute || test.uri || !test.name || note.seen ||
            xmlStrEqual(local, test.name.get())) {
            continue;
        }
        int distance = near_name_distance(reinterpret_cast<const char *>(test.name.get()), name);
        if (distance < note.near_distance) {
            note.near_distance = distance;
            note.near_name = name;
        }
    }
}

// For the notes on a name that selects nothing: the first namespace the
// name is in, or the nearest other name.
void note_element_name(stream_matching &stream, const xmlChar *local, const xmlChar *prefix,
                       const xmlChar *uri) {
    if (!stream.names_noted) {
        return;
    }
    for (const name_test &test : stream.selection.name_tests()) {
        if (uri && !test.attribute && !test.uri && test.name &&
            xmlStrEqual(local, test.name.get())) {
            note_namespace(stream.sightings[static_cast<std::size_t>(test.argument)], uri, prefix);
        }
    }
    look_for_near_names(stream, local);
}

event_state &events_of(void *context) {
    return *static_cast<event_state *>(static_cast<xmlParserCtxt *>(context)->sax->_private);
}

xmlStructuredErrorFunc structured_channel(xmlParserCtxt *parser) {
    return parser->sax && parser->sax->initialized == XML_SAX2_MAGIC ? parser->sax->serror
                                                                     : nullptr;
}

// As SAX2 reports a text node grown past libxml2's limit: an error of
// memory, after which the parser takes no more events.
void refuse_huge_text(xmlParserCtxt *parser) {
    const char *detail = "out of memory\n";
    parser->errNo = XML_ERR_NO_MEMORY;
    __xmlRaiseError(structured_channel(parser), parser->vctxt.error, parser->vctxt.userData, parser,
                    nullptr, XML_FROM_PARSER, XML_ERR_NO_MEMORY, XML_ERR_ERROR, nullptr, 0, detail,
                    nullptr, nullptr, 0, 0, "xmlSAX2Characters: huge text node", detail, nullptr);
    parser->errNo = XML_ERR_NO_MEMORY;
    parser->instate = XML_PARSER_EOF;
    parser->disableSAX = 1;
}

// As SAX2 reports an xml:id whose value is not an NCName.
void check_xml_id(xmlParserCtxt *parser, const xmlChar *value, const xmlChar *end) {
    XmlString copy(xmlStrndup(value, static_cast<int>(end - value)));
    if (!copy || xmlValidateNCName(copy.get(), 1) == 0 ||
        (parser->disableSAX != 0 && parser->instate == XML_PARSER_EOF)) {
        return;
    }
    const char *text = reinterpret_cast<const char *>(copy.get());
    parser->errNo = XML_DTD_XMLID_VALUE;
    __xmlRaiseError(structured_channel(parser), parser->vctxt.error, parser->vctxt.userData, parser,
                    nullptr, XML_FROM_DTD, XML_DTD_XMLID_VALUE, XML_ERR_ERROR, nullptr, 0, text,
                    nullptr, nullptr, 0, 0, "xml:id : attribute value %s is not an NCName\n", text,
                    nullptr);
    parser->valid = 0;
}

[[gnu::always_inline]] inline void append(byte_buffer &buffer, const xmlChar *bytes,
                                          std::size_t length) {
    // One byte more than the bytes, for the end edit_space writes.
    unsigned char *at = room_for(buffer, length + 1, 4096);
    if (length <= 32) {
        copy_short(at, bytes, length);
    } else {
        std::memcpy(at, bytes, length);
    }
    buffer.size += length;
}

// Where the event lies in the input, for a writer that edits the input.
void tell_read(event_state &events, read_event event, const xmlChar *text = nullptr,
               std::size_t length = 0) {
    if (events.positions) {
        events.positions->read(event, text, length);
    }
}

// The pending child is complete: written, trimmed as the child it turned
// out to be.
[[gnu::noinline]] void write_pending(event_state &events, bool last) {
    switch (events.pending) {
    case pending_child::none:
    case pending_child::written_text:
        break;
    case pending_child::held_text: {
        space_edits edits;
        bool trimmed =
            child_text_edits(events.pending_first, last, events.stream.trimmer.normalizes(), edits);
        if (events.positions) {
            // Edited where it is written, in one pass over its bytes.
            events.writer->trimmed_text(events.held_text_length, edits);
            events.held_text_length = 0;
            break;
        }
        if (trimmed) {
            events.writer->edited_text(events.text.bytes.get(), events.text.size, edits);
        } else {
            events.writer->text(events.text.bytes.get(), events.text.size, text_piece::whole);
        }
        break;
    }
    case pending_child::cdata:
        events.writer->cdata(events.text.bytes.get(), events.text.size);
        break;
    }
    events.pending = pending_child::none;
    events.text.size = 0;
}

// Most events have no pending child before them (and no held text, which
// only a pending one has).
inline void settle_pending(event_state &events, bool last) {
    if (events.pending != pending_child::none) {
        write_pending(events, last);
    }
}

// Another child of the open element begins: the one before is not the last.
// Returns whether the new one is the first.
bool child_coming(event_state &events) {
    settle_pending(events, false);
    event_frame &frame = events.frames.back();
    bool first = !frame.had_child;
    frame.had_child = true;
    return first;
}

// A prefixed name whose prefix is bound to nothing is held whole, as SAX2
// holds it.
const xmlChar *held_name(event_state &events, const xmlChar *local, const xmlChar *prefix,
                         const xmlChar *uri) {
    if (!prefix || uri) {
        return local;
    }
    const xmlChar *name = xmlDictQLookup(events.parser->dict, prefix, local);
    if (!name) {
        die_out_of_memory();
    }
    return name;
}

void write_parts(event_state &events, const xmlChar *prefix, const xmlChar *name,
                 const xmlNode *children) {
    events.parts.clear();
    for (const xmlNode *child = children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) {
            events.parts.push_back({child->content,
                                    std::strlen(reinterpret_cast<const char *>(child->content)),
                                    nullptr});
        } else if (child->type == XML_ENTITY_REF_NODE) {
            events.parts.push_back({nullptr, 0, child->name});
        }
    }
    events.writer->attribute(prefix, name, events.parts.data(), events.parts.size());
}

// A value that holds references is the parser's own copy, ended by a zero;
// SAX2 makes its text and entity references a list of nodes.
void write_attribute_with_references(event_state &events, const xmlChar *prefix,
                                     const xmlChar *name, const xmlChar *value, std::size_t length,
                                     bool selected) {
    xmlNode *children =
        xmlStringLenGetNodeList(events.parser->myDoc, value, static_cast<int>(length));
    if (selected && children) {
        xmlAttr holder{};
        holder.type = XML_ATTRIBUTE_NODE;
        holder.children = children;
        for (xmlNode *child = children; child; child = child->next) {
            holder.last = child;
        }
        events.stream.trimmer.trim(reinterpret_cast<xmlNode *>(&holder));
    }
    write_parts(events, prefix, name, children);
    xmlFreeNodeList(children);
}

// An ID, by xml:id or by the DTD, goes to the document's table of IDs as
// SAX2 puts it there, which says when one is defined twice. The table
// keeps no node of ours: it is only ever asked about its values.
void register_id(event_state &events, const xmlChar *element, const xmlChar *element_prefix,
                 const xmlChar *local, const xmlChar *prefix, const xmlChar *value,
                 const xmlChar *end) {
    xmlParserCtxt *parser = events.parser;
    if ((parser->loadsubset & XML_SKIP_IDS) != 0 ||
        !((parser->replaceEntities == 0 && parser->external != 2) ||
          (parser->replaceEntities != 0 && parser->inSubset == 0))) {
        return;
    }
    xmlDoc *doc = parser->myDoc;
    bool xml_id = prefix && prefix == parser->str_xml && xmlStrEqual(local, BAD_CAST "id");
    if (!xml_id && !doc->intSubset && !doc->extSubset) {
        return;
    }
    xmlNs element_ns{};
    element_ns.prefix = element_prefix;
    xmlNode owner{};
    owner.type = XML_ELEMENT_NODE;
    owner.name = element;
    owner.ns = element_prefix ? &element_ns : nullptr;
    owner.doc = doc;
    int line = parser->input ? parser->input->line : 0;
    owner.line = static_cast<unsigned short>(line < 65535 ? line : 65535);
    xmlNs attribute_ns{};
    attribute_ns.prefix = prefix;
    xmlAttr attribute{};
    attribute.type = XML_ATTRIBUTE_NODE;
    attribute.name = local;
    attribute.ns = prefix ? &attribute_ns : nullptr;
    attribute.parent = &owner;
    attribute.doc = doc;
    if (xml_id) {
        check_xml_id(parser, value, end);
    } else if (!xmlIsID(doc, &owner, &attribute)) {
        return;
    }
    XmlString id(xmlStrndup(value, static_cast<int>(end - value)));
    if (!id) {
        die_out_of_memory();
    }
    xmlAddID(&parser->vctxt, doc, id.get(), &attribute);
}

void write_attribute(event_state &events, const xmlChar *element, const xmlChar *element_prefix,
                     const xmlChar *const *attribute) {
    const xmlChar *local = attribute[0];
    const xmlChar *prefix = attribute[1];
    const xmlChar *uri = attribute[2];
    const xmlChar *value = attribute[3];
    const xmlChar *end = attribute[4];
    const xmlChar *name = held_name(events, local, prefix, uri);
    if (name != local) {
        prefix = nullptr;
    }
    bool selected = events.stream.selection.has_attributes() &&
                    attribute_in_selection(events.stream, name, uri);
    register_id(events, element, element_prefix, local, prefix, value, end);
    auto length = static_cast<std::size_t>(end - value);
    // A value the parser copied (ended by a zero) holds references only
    // where it holds a '&'; without one SAX2 makes it one text, as here.
    if (*end == 0 && std::memchr(value, '&', length)) {
        write_attribute_with_references(events, prefix, name, value, length, selected);
        return;
    }
    attribute_part part{value, length, nullptr};
    space_edits edits;
    bool trims =
        selected && child_text_edits(true, true, events.stream.trimmer.normalizes(), edits);
    if (trims && !edits.normalize) {
        kept_part kept = trimmed_part(value, length, edits);
        part.text = value + kept.begin;
        part.length = kept.end - kept.begin;
    } else if (trims && space_edits_change(value, length, edits)) {
        events.value.size = 0;
        append(events.value, value, length);
        part.text = events.value.bytes.get();
        part.length = edit_space(events.value.bytes.get(), part.text, length, edits);
    }
    events.writer->attribute(prefix, name, &part, 1);
}

void send_past_the_bound(event_state &events) {
    stream_matching &stream = events.stream;
    if (stream.out.size >= stream.bound) {
        events.writer->flush();
        send_held(stream.out);
    }
}

void decide_held(event_state &events, bool selected);

bool ours(const event_state &events, void *context) {
    return static_cast<xmlParserCtxt *>(context) == events.parser;
}

// Whether an element with these attributes (a DTD's defaults among them,
// as libxml2 reads xml:space) is under xml:space="preserve", given its
// parent's.
bool preserves_space(const event_state &events, const xmlChar **attributes, int count,
                     bool inherited) {
    for (int i = 0; i < count; ++i) {
        const xmlChar *const *attribute = attributes + 5 * i;
        if (attribute[1] != events.parser->str_xml ||
            !xmlStrEqual(attribute[0], BAD_CAST "space")) {
            continue;
        }
        auto length = static_cast<std::size_t>(attribute[4] - attribute[3]);
        std::string_view value(reinterpret_cast<const char *>(attribute[3]), length);
        if (value == "preserve") {
            return true;
        }
        if (value == "default") {
            return false;
        }
    }
    return inherited;
}

void start_element(void *context, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri,
                   int namespace_count, const xmlChar **namespaces, int attribute_count,
                   int defaulted, const xmlChar **attributes) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2StartElementNs(context, local, prefix, uri, namespace_count, namespaces,
                              attribute_count, defaulted, attributes);
        return;
    }
    if (events.frames.empty()) {
        return;
    }
    tell_read(events, read_event::start_tag);
    if (events.holding) {
        decide_held(events, false); // it has a child element
    }
    child_coming(events);
    stream_matching &stream = events.stream;
    bool preserve = stream.respect_xml_space && preserves_space(events, attributes, attribute_count,
                                                                events.frames.back().preserve);
    const xmlChar *name = held_name(events, local, prefix, uri);
    // SAX2 leaves out the attributes defaulted from the DTD unless asked.
    if (defaulted != 0 && (events.parser->loadsubset & XML_COMPLETE_ATTRS) == 0) {
        attribute_count -= defaulted;
    }
    element_attributes given{attributes, attribute_count, events.parser->replaceEntities != 0,
                             events.parser->myDoc, nullptr};
    element_match match = enter_selection(stream, name, local, prefix, uri, given);
    markup_writer &writer = *events.writer;
    writer.start_tag(prefix, local);
    for (int i = 0; i < namespace_count; ++i) {
        writer.namespace_declaration(namespaces[2 * i], namespaces[2 * i + 1]);
    }
    for (int i = 0; i < attribute_count; ++i) {
        write_attribute(events, local, prefix, attributes + 5 * i);
    }
    events.frames.push_back({match.selected && !preserve, false, preserve});
    events.holding = match.undecided && !preserve;
}

void end_element(void *context, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2EndElementNs(context, local, prefix, uri);
        return;
    }
    if (events.frames.empty()) {
        return;
    }
    tell_read(events, read_event::markup);
    bool leaf = leave_selection(events.stream);
    if (events.holding) {
        decide_held(events, leaf);
    }
    settle_pending(events, true);
    events.writer->end_tag(prefix, local);
    events.frames.pop_back();
    if (events.frames.empty()) {
        events.writer->line_end();
        events.stream.root_ended = true;
        // The root's node, which SAX2 made, ends as SAX2 ends it.
        xmlSAX2EndElementNs(context, local, prefix, uri);
    }
    send_past_the_bound(events);
}

// A selected element's text, held until it is known whether it is the
// last child; a writer that edits the input (counted) needs only its
// length. Chosen once a document, so that neither writer pays for the other.
template <bool counted>
[[gnu::always_inline]] inline void hold_text(event_state &events, const xmlChar *text,
                                             std::size_t size) {
    if constexpr (counted) {
        events.held_text_length += size;
    } else {
        append(events.text, text, size);
    }
}

// Text of the open element, once it is known whether the element is
// selected.
template <bool counted>
[[gnu::always_inline]] inline void add_text(event_state &events, const xmlChar *text,
                                            std::size_t size) {
    if (events.pending == pending_child::held_text) {
        hold_text<counted>(events, text, size); // more of the same text node
        return;
    }
    if (events.pending == pending_child::written_text) {
        events.writer->text(text, size, text_piece::more);
        return;
    }
    events.pending_first = child_coming(events);
    if (events.frames.back().selected) {
        events.pending = pending_child::held_text;
        hold_text<counted>(events, text, size);
    } else {
        events.pending = pending_child::written_text;
        events.writer->text(text, size, text_piece::first);
    }
}

void add_cdata(event_state &events, const xmlChar *text, std::size_t size) {
    if (events.pending != pending_child::cdata) {
        child_coming(events);
        events.pending = pending_child::cdata;
    }
    append(events.text, text, size);
}

void add_reference(event_state &events, const xmlChar *name) {
    child_coming(events);
    events.writer->reference(name);
}

// The content of an element that [not(*)] may select is held until its end
// or its first child element says whether it is selected; what it holds is
// its own, so no more than the element.
void hold(event_state &events, held_kind kind, const xmlChar *first, std::size_t first_length,
          const xmlChar *second = nullptr, std::size_t second_length = 0) {
    held_event event{kind, events.held.size, first_length, second != nullptr, second_length};
    append(events.held, first, first_length);
    if (second) {
        append(events.held, second, second_length);
    }
    events.held_events.push_back(event);
}

// The held element is decided: its content goes on as if it had come now.
void decide_held(event_state &events, bool selected) {
    events.frames.back().selected = selected;
    events.holding = false;
    // Comments, processing instructions and references are written from
    // strings ended by a zero, as the parser hands them.
    for (const held_event &event : events.held_events) {
        const xmlChar *first = events.held.bytes.get() + event.offset;
        switch (event.kind) {
        case held_kind::text:
            if (events.positions) {
                add_text<true>(events, first, event.length);
            } else {
                add_text<false>(events, first, event.length);
            }
            break;
        case held_kind::cdata:
            add_cdata(events, first, event.length);
            break;
        case held_kind::comment: {
            XmlString text(xmlStrndup(first, static_cast<int>(event.length)));
            child_coming(events);
            events.writer->comment(text.get());
            break;
        }
        case held_kind::processing_instruction: {
            XmlString target(xmlStrndup(first, static_cast<int>(event.length)));
            XmlString data(event.has_second ? xmlStrndup(first + event.length,
                                                         static_cast<int>(event.second_length))
                                            : nullptr);
            child_coming(events);
            events.writer->processing_instruction(target.get(), data.get());
            break;
        }
        case held_kind::reference: {
            XmlString name(xmlStrndup(first, static_cast<int>(event.length)));
            add_reference(events, name.get());
            break;
        }
        }
    }
    events.held_events.clear();
    events.held.size = 0;
}

template <bool counted> void characters(void *context, const xmlChar *text, int length) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2Characters(context, text, length);
        return;
    }
    if (events.frames.empty()) {
        return;
    }
    auto size = static_cast<std::size_t>(length);
    bool more = events.holding ? !events.held_events.empty() &&
                                     events.held_events.back().kind == held_kind::text
                               : events.pending == pending_child::held_text ||
                                     events.pending == pending_child::written_text;
    if (more) {
        // More of the same text node.
        if (events.text_length + size > XML_MAX_TEXT_LENGTH &&
            (events.parser->options & XML_PARSE_HUGE) == 0) {
            refuse_huge_text(events.parser);
            return;
        }
        events.text_length += size;
        tell_read(events, read_event::more_text, text, size);
    } else {
        events.text_length = size;
        tell_read(events, read_event::text, text, size);
    }
    if (events.holding) {
        hold(events, held_kind::text, text, size);
        return;
    }
    add_text<counted>(events, text, size);
}

void cdata_block(void *context, const xmlChar *text, int length) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2CDataBlock(context, text, length);
        return;
    }
    if (events.frames.empty()) {
        return;
    }
    auto size = static_cast<std::size_t>(length);
    // SAX2 joins adjacent sections into one node, under the text's limit.
    bool joined = events.holding ? !events.held_events.empty() &&
                                       events.held_events.back().kind == held_kind::cdata
                                 : events.pending == pending_child::cdata;
    if (!joined) {
        events.text_length = 0;
    }
    if (joined && events.text_length + size > XML_MAX_TEXT_LENGTH &&
        (events.parser->options & XML_PARSE_HUGE) == 0) {
        refuse_huge_text(events.parser);
        return;
    }
    events.text_length += size;
    tell_read(events, read_event::markup);
    if (events.holding) {
        hold(events, held_kind::cdata, text, size);
        return;
    }
    add_cdata(events, text, size);
}

// A comment or processing instruction: a child of the open element, or
// after the root a node of the document on a line of its own.
bool misc_coming(event_state &events) {
    tell_read(events, read_event::markup);
    if (events.frames.empty()) {
        return events.stream.root_ended;
    }
    child_coming(events);
    return true;
}

void misc_done(event_state &events) {
    if (events.frames.empty()) {
        events.writer->line_end();
    }
}

void comment(void *context, const xmlChar *text) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2Comment(context, text);
        return;
    }
    if (events.holding) {
        tell_read(events, read_event::markup);
        hold(events, held_kind::comment, text, std::strlen(reinterpret_cast<const char *>(text)));
        return;
    }
    if (misc_coming(events)) {
        events.writer->comment(text);
        misc_done(events);
    }
}

void processing_instruction(void *context, const xmlChar *target, const xmlChar *data) {
    event_state &events = events_of(context);
    if (!ours(events, context)) {
        xmlSAX2ProcessingInstruction(context, target, data);
        return;
    }
    if (events.holding) {
        tell_read(events, read_event::markup);
        hold(events, held_kind::processing_instruction, target,
             std::strlen(reinterpret_cast<const char *>(target)), data,
             data ? std::strlen(reinterpret_cast<const char *>(data)) : 0);
        return;
    }
    if (misc_coming(events)) {
        events.writer->processing_instruction(target, data);
        misc_done(events);
    }
}

void reference(void *context, const xmlChar *name) {
    event_state &events = events_of(context);
    auto *parser = static_cast<xmlParserCtxt *>(context);
    if (parser->instate == XML_PARSER_ATTRIBUTE_VALUE && events.reader_reference) {
        events.reader_reference(context, name); // not content: the reader refuses it
        return;
    }
    if (!ours(events, context)) {
        xmlSAX2Reference(context, name);
        return;
    }
    if (events.frames.empty()) {
        return;
    }
    // The reader's handler is not called for content: its check is made here.
    if (!events.positions) {
        note_undeclared_after_parameter_references(parser, name, events.stream.unwritable,
                                                   sizeof events.stream.unwritable);
    }
    tell_read(events, read_event::markup);
    if (events.holding) {
        hold(events, held_kind::reference, name, std::strlen(reinterpret_cast<const char *>(name)));
        return;
    }
    add_reference(events, name);
}

// The root's start tag from its node, which SAX2 has made.
void write_root_start(event_state &events, xmlNode *root) {
    stream_matching &stream = events.stream;
    const xmlChar *uri = root->ns ? root->ns->href : nullptr;
    const xmlChar *prefix = root->ns ? root->ns->prefix : nullptr;
    element_attributes properties;
    properties.properties = root->properties;
    element_match match = enter_selection(stream, root->name, root->name, prefix, uri, properties);
    tell_read(events, read_event::start_tag);
    markup_writer &writer = *events.writer;
    writer.start_tag(prefix, root->name);
    for (const xmlNs *ns = root->nsDef; ns; ns = ns->next) {
        writer.namespace_declaration(ns->prefix, ns->href);
    }
    for (xmlAttr *attribute = root->properties; attribute; attribute = attribute->next) {
        const xmlNs *ns = attribute->ns;
        if (stream.selection.has_attributes() &&
            attribute_in_selection(stream, attribute->name, ns ? ns->href : nullptr)) {
            stream.trimmer.trim(reinterpret_cast<xmlNode *>(attribute));
        }
        write_parts(events, ns ? ns->prefix : nullptr, attribute->name, attribute->children);
    }
    // The root is a node of SAX2's, which libxml2's own reading takes.
    bool preserve = stream.respect_xml_space && xmlNodeGetSpacePreserve(root) == 1;
    events.frames.push_back({match.selected && !preserve, false, preserve});
    events.holding = match.undecided && !preserve;
}

} // namespace

stream_matching::stream_matching(const stream_selection &tests, bool normalize, std::size_t count,
                                 std::size_t held_bound)
    : selection(tests), trimmer(normalize), selected(count, 0), sightings(count),
      shadow_selected(count, 0), bound(held_bound) {
    for (const name_test &test : selection.name_tests()) {
        names_noted = names_noted || (!test.attribute && !test.uri && test.name);
    }
}

event_stream::event_stream(stream_matching &owner, xmlParserCtxt *document_parser)
    : state_(std::make_unique<event_state>(owner, document_parser)) {}

event_stream::~event_stream() = default;

bool event_stream::start(xmlNode *root, markup_writer &writer, read_listener *positions) {
    event_state &events = *state_;
    events.writer = &writer;
    events.positions = positions;
    if (!events.writer->prolog(events.parser->myDoc)) {
        return false;
    }
    events.frames.reserve(64);
    write_root_start(events, root);
    // Entity content is parsed by contexts that share this handler; each
    // event tells its context, and only the document's own is written.
    xmlSAXHandler *sax = events.parser->sax;
    sax->_private = &events;
    sax->startElementNs = start_element;
    sax->endElementNs = end_element;
    sax->characters = positions ? characters<true> : characters<false>;
    sax->ignorableWhitespace = sax->characters;
    sax->cdataBlock = cdata_block;
    sax->comment = comment;
    sax->processingInstruction = processing_instruction;
    events.reader_reference = sax->reference;
    sax->reference = reference;
    return true;
}

void event_stream::end() {
    state_->writer->end();
}
