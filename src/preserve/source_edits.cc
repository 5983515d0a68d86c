#include "source_edits.h"

#include <libxml/valid.h>

#include <cstring>
#include <string>
#include <vector>

#include "checked_allocator.h"
#include "text_operations.h"
#include "tree_walk.h"
#include "xml_handles.h"

namespace {

using walk_state = preserving_edits;

// what: the construct that cannot be edited, and why, for the diagnostic.
bool fail(walk_state &state, std::size_t at, const char *what) {
    state.failed_at = state.source.base + at;
    state.failed_what = what;
    return false;
}

// A recorded range of the input as one of the window, when it lies there.
bool in_window(const source_document &source, byte_range &range) {
    if (range.begin < source.base || range.end > source.base + source.size) {
        return false;
    }
    range.begin -= source.base;
    range.end -= source.base;
    return true;
}

const xmlChar *content_of(const xmlNode *node) {
    return node->content ? node->content : BAD_CAST "";
}

bool contains(const unsigned char *bytes, byte_range range, unsigned char wanted) {
    return std::memchr(bytes + range.begin, wanted, range.end - range.begin) != nullptr;
}

// A text of length bytes of content that stands for [range) of the input.
bool edit_text_range(walk_state &state, byte_range range, const xmlChar *content,
                     std::size_t length) {
    if (!in_window(state.source, range)) {
        return fail(state, 0, "a text no longer held in memory");
    }
    const unsigned char *bytes = state.source.bytes;
    // Most texts are written as the very bytes they hold.
    if (!state.source.encoding->single_byte && length == range.end - range.begin &&
        std::memcmp(bytes + range.begin, content, length) == 0 && !contains(bytes, range, '&') &&
        !contains(bytes, range, '\r')) {
        return true;
    }
    source_span span{bytes, range, value_form::text, state.source.encoding};
    return edits_for(span, content, length, state.sink) ||
           fail(state, range.begin,
                "a text whose trimmed form is not its bytes with whitespace removed");
}

bool edit_text(walk_state &state, const xmlNode *text) {
    byte_range range;
    if (!recorded_text_range(text, range)) {
        return true; // not the document's own text (entity content is never walked)
    }
    const xmlChar *content = content_of(text);
    const xmlNode *parent = text->parent;
    state.editing = {};
    if (parent) {
        state.editing.element_prefix = parent->ns ? parent->ns->prefix : nullptr;
        state.editing.element_name = parent->name;
    }
    return edit_text_range(state, range, content,
                           std::strlen(reinterpret_cast<const char *>(content)));
}

bool is_blank(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// A reference to an entity other than the five predefined ones is a node
// of the attribute value of its own; the text around it is another node.
std::size_t next_entity_reference(const unsigned char *bytes, std::size_t at, std::size_t end) {
    for (; at < end; ++at) {
        if (bytes[at] == '&' && !is_text_reference(bytes, at, end)) {
            return at;
        }
    }
    return end;
}

// The parser collapses and trims the spaces of a value whose declared type
// is not CDATA, so such a value may hold less than its bytes stand for
// without any edit having been made.
bool declared_normalized(const xmlDoc *doc, const start_tag_values &element,
                         const attribute_value &attribute) {
    if (!doc || !doc->intSubset || !doc->intSubset->attributes) {
        return false;
    }
    xmlChar buffer[256];
    const xmlChar *element_name = element.name;
    XmlString built;
    if (element.prefix) {
        element_name = xmlBuildQName(element.name, element.prefix, buffer, sizeof buffer);
        if (element_name != buffer) {
            built.reset(const_cast<xmlChar *>(element_name));
        }
    }
    xmlAttribute *declaration =
        xmlGetDtdQAttrDesc(doc->intSubset, element_name, attribute.name, attribute.prefix);
    return declaration && declaration->atype != XML_ATTRIBUTE_CDATA;
}

// One character of a value, or a reference to an entity, which is a node
// of the value of its own.
struct value_piece {
    xmlChar utf8[4];
    const xmlChar *name; // of the entity, for a reference
    std::size_t length;
    bool space;
    byte_range source; // where it is written, for the source's pieces
};

bool same_piece(const value_piece &a, const value_piece &b) {
    if ((a.name != nullptr) != (b.name != nullptr) || a.length != b.length) {
        return false;
    }
    return a.name ? std::memcmp(a.name, b.name, a.length) == 0
                  : std::memcmp(a.utf8, b.utf8, a.length) == 0;
}

bool source_pieces(const walk_state &state, byte_range value, std::vector<value_piece> &pieces) {
    const unsigned char *bytes = state.source.bytes;
    source_span span{bytes, value, value_form::attribute, state.source.encoding};
    for (std::size_t at = value.begin; at < value.end;) {
        value_piece piece{};
        piece.source.begin = at;
        if (bytes[at] == '&' && !is_text_reference(bytes, at, value.end)) {
            const void *semicolon = std::memchr(bytes + at, ';', value.end - at);
            if (!semicolon) {
                return false;
            }
            piece.name = bytes + at + 1;
            piece.length = static_cast<std::size_t>(static_cast<const unsigned char *>(semicolon) -
                                                    piece.name);
            at = piece.length + at + 2;
        } else if (!read_character(span, at, piece.utf8, piece.length, at)) {
            return false;
        } else if (!state.source.encoding->single_byte && piece.utf8[0] >= 0xC0) {
            // UTF-8 is read a byte at a time; the tree's pieces are characters.
            while (piece.length < 4 && at < value.end && (bytes[at] & 0xC0) == 0x80) {
                piece.utf8[piece.length++] = bytes[at++];
            }
        }
        piece.space = !piece.name && piece.length == 1 && is_trimmed_space(piece.utf8[0]);
        piece.source.end = at;
        pieces.push_back(piece);
    }
    return true;
}

void tree_pieces(const attribute_value &attribute, std::vector<value_piece> &pieces) {
    for (std::size_t i = 0; i < attribute.count; ++i) {
        const value_part &part = attribute.parts[i];
        if (part.reference) {
            value_piece piece{};
            piece.name = part.reference;
            piece.length = std::strlen(reinterpret_cast<const char *>(part.reference));
            pieces.push_back(piece);
            continue;
        }
        const xmlChar *text = part.text ? part.text : BAD_CAST "";
        for (std::size_t at = 0; at < part.length && text[at];) {
            value_piece piece{};
            piece.length = 1;
            while (piece.length < 4 && (text[at + piece.length] & 0xC0) == 0x80) {
                ++piece.length;
            }
            std::memcpy(piece.utf8, text + at, piece.length);
            piece.space = piece.length == 1 && is_trimmed_space(text[at]);
            pieces.push_back(piece);
            at += piece.length;
        }
    }
}

// A value whose declared type is not CDATA is normalized by the parser: its
// spaces (but not the characters of references to other whitespace) are
// removed at the ends and collapsed between, so it may hold less than its
// bytes stand for without any edit having been made, and the output is
// normalized in turn. Each run of whitespace in the source is kept when it
// normalizes to what the value holds there, deleted at an end, or made one
// space between two tokens.
bool edit_normalized_attribute(walk_state &state, const attribute_value &attribute,
                               byte_range value) {
    std::vector<value_piece> source;
    std::vector<value_piece> tree;
    if (!source_pieces(state, value, source)) {
        return fail(state, value.begin,
                    "an attribute value with a reference that stands for no character");
    }
    tree_pieces(attribute, tree);
    std::size_t i = 0;
    std::size_t j = 0;
    std::string normalized;
    std::string wanted;
    for (;;) {
        std::size_t run = i;
        normalized.clear();
        for (; i < source.size() && source[i].space; ++i) {
            unsigned char c = source[i].utf8[0];
            if (c == ' ' && (normalized.empty() ? run == 0 : normalized.back() == ' ')) {
                continue;
            }
            normalized += static_cast<char>(c);
        }
        bool leading = run == 0;
        bool trailing = i == source.size();
        while (trailing && !normalized.empty() && normalized.back() == ' ') {
            normalized.pop_back();
        }
        wanted.clear();
        for (; j < tree.size() && tree[j].space; ++j) {
            wanted += static_cast<char>(tree[j].utf8[0]);
        }
        if (normalized != wanted) {
            bool at_an_end = leading || trailing;
            if (run == i || !((wanted.empty() && at_an_end) || (wanted == " " && !at_an_end))) {
                return fail(
                    state, run < source.size() ? source[run].source.begin : value.end,
                    "an attribute value of a declared type whose whitespace cannot be edited");
            }
            if (!state.sink.add(state.sink.list,
                                {source[run].source.begin, source[i - 1].source.end, !at_an_end})) {
                return fail(
                    state, source[run].source.begin,
                    "an attribute value of a declared type whose whitespace cannot be edited");
            }
        }
        if (i == source.size() || j == tree.size()) {
            return (i == source.size() && j == tree.size()) ||
                   fail(state, i < source.size() ? source[i].source.begin : value.end,
                        "an attribute value of a declared type that is not what its bytes stand "
                        "for");
        }
        for (; i < source.size() && !source[i].space; ++i, ++j) {
            if (j == tree.size() || tree[j].space || !same_piece(source[i], tree[j])) {
                return fail(
                    state, source[i].source.begin,
                    "an attribute value of a declared type that is not what its bytes stand for");
            }
        }
    }
}

bool edit_attribute(walk_state &state, const start_tag_values &element,
                    const attribute_value &attribute, byte_range value) {
    state.editing = {element.prefix, element.name, attribute.prefix, attribute.name};
    if (declared_normalized(state.doc, element, attribute)) {
        return edit_normalized_attribute(state, attribute, value);
    }
    const unsigned char *bytes = state.source.bytes;
    std::size_t at = value.begin;
    for (std::size_t i = 0; i < attribute.count; ++i) {
        const value_part &part = attribute.parts[i];
        if (part.reference) {
            const void *semicolon = std::memchr(bytes + at, ';', value.end - at);
            if (bytes[at] != '&' || !semicolon) {
                return fail(
                    state, at,
                    "an attribute value whose entity references are not where the parser put them");
            }
            at =
                static_cast<std::size_t>(static_cast<const unsigned char *>(semicolon) - bytes) + 1;
            continue;
        }
        if (!part.text) {
            return fail(state, at,
                        "an attribute value holding other than text and entity references");
        }
        std::size_t end = next_entity_reference(bytes, at, value.end);
        source_span span{bytes, {at, end}, value_form::attribute, state.source.encoding};
        if (!edits_for(span, part.text, part.length, state.sink)) {
            return fail(
                state, at,
                "an attribute value whose trimmed form is not its bytes with whitespace removed");
        }
        at = end;
    }
    return at == value.end ||
           fail(state, at, "an attribute value that is not what its bytes stand for");
}

bool same_name(walk_state &state, const attribute_value &attribute, byte_range name) {
    // Names are short, but may be as long as the parser's limit allows.
    xmlChar small[512];
    std::vector<xmlChar> large;
    xmlChar *decoded = small;
    std::size_t needed = (name.end - name.begin) * 4 + 1;
    if (needed > sizeof small) {
        large.resize(needed);
        decoded = large.data();
    }
    source_span span{state.source.bytes, name, value_form::text, state.source.encoding};
    if (decode_span(span, decoded) < 0) {
        return false;
    }
    return attribute.prefix ? xmlStrQEqual(attribute.prefix, attribute.name, decoded) != 0
                            : xmlStrEqual(attribute.name, decoded) != 0;
}

// The start tag is located by the parser (it ends at the offset it noted)
// and begins at the last '<' before that, since neither names nor values
// hold one. Its attributes are in the order of the element's, with the
// namespace declarations among them.
bool edit_attributes(walk_state &state, const start_tag_values &element, std::size_t tag_end) {
    byte_range tag{tag_end, tag_end + 1};
    if (!in_window(state.source, tag)) {
        return fail(state, 0, "a start tag no longer held in memory");
    }
    tag_end = tag.begin;
    const unsigned char *bytes = state.source.bytes;
    std::size_t at = start_tag_begin_before(bytes, tag_end);
    if (bytes[at] != '<') {
        return fail(state, tag_end, "a start tag that cannot be found in the input");
    }
    ++at;
    while (at < tag_end && !is_blank(bytes[at])) {
        ++at;
    }
    std::size_t next = 0;
    for (;;) {
        while (at < tag_end && is_blank(bytes[at])) {
            ++at;
        }
        if (at >= tag_end) {
            break;
        }
        byte_range name{at, at};
        while (at < tag_end && bytes[at] != '=' && !is_blank(bytes[at])) {
            ++at;
        }
        name.end = at;
        while (at < tag_end && (is_blank(bytes[at]) || bytes[at] == '=')) {
            ++at;
        }
        if (at >= tag_end || (bytes[at] != '"' && bytes[at] != '\'')) {
            return fail(state, at, "a start tag whose attributes cannot be read");
        }
        const void *quote = std::memchr(bytes + at + 1, bytes[at], tag_end - at - 1);
        if (!quote) {
            return fail(state, at, "a start tag whose attributes cannot be read");
        }
        byte_range value{
            at + 1, static_cast<std::size_t>(static_cast<const unsigned char *>(quote) - bytes)};
        at = value.end + 1;
        // A namespace declaration is no attribute of the element, unless
        // the parser took it for none (xmlns:="..." or xmlns:1="...").
        bool attribute_next =
            next < element.count && same_name(state, element.attributes[next], name);
        std::size_t name_length = name.end - name.begin;
        if (!attribute_next &&
            (name_length == 5 || (name_length > 5 && bytes[name.begin + 5] == ':')) &&
            std::memcmp(bytes + name.begin, "xmlns", 5) == 0) {
            continue;
        }
        if (!attribute_next) {
            return fail(state, name.begin, "an attribute that is not where the parser put it");
        }
        if (!edit_attribute(state, element, element.attributes[next], value)) {
            return false; // it said why
        }
        ++next;
    }
    return next == element.count ||
           fail(state, tag_end, "a start tag with fewer attributes than the parser read");
}

} // namespace

bool edit_start_tag_ending_at(preserving_edits &edits, const start_tag_values &tag,
                              std::size_t tag_end) {
    return !edits.attributes || tag.count == 0 || edit_attributes(edits, tag, tag_end);
}

bool text_not_edited(preserving_edits &edits, byte_range range) {
    if (!in_window(edits.source, range)) {
        return fail(edits, 0, "a text no longer held in memory");
    }
    return fail(edits, range.begin,
                "a text whose trimmed form is not its bytes with whitespace removed");
}

namespace {

// An element of the tree as the start tag's edits take it, in storage
// kept for the walk.
struct tag_storage {
    std::vector<attribute_value> attributes;
    std::vector<value_part> parts;
};

start_tag_values tag_of(const xmlNode *element, tag_storage &storage) {
    storage.attributes.clear();
    storage.parts.clear();
    for (const xmlAttr *attribute = element->properties; attribute; attribute = attribute->next) {
        std::size_t first = storage.parts.size();
        for (const xmlNode *child = attribute->children; child; child = child->next) {
            if (child->type == XML_ENTITY_REF_NODE) {
                storage.parts.push_back({nullptr, 0, child->name});
            } else if (child->type == XML_TEXT_NODE) {
                const xmlChar *content = content_of(child);
                storage.parts.push_back(
                    {content, std::strlen(reinterpret_cast<const char *>(content)), nullptr});
            } else {
                storage.parts.push_back({nullptr, 0, nullptr});
            }
        }
        storage.attributes.push_back({attribute->ns ? attribute->ns->prefix : nullptr,
                                      attribute->name, nullptr, storage.parts.size() - first});
    }
    // The parts are in place once all are in.
    std::size_t part = 0;
    for (attribute_value &attribute : storage.attributes) {
        attribute.parts = storage.parts.data() + part;
        part += attribute.count;
    }
    return {element->ns ? element->ns->prefix : nullptr, element->name, storage.attributes.data(),
            storage.attributes.size()};
}

bool edit_start_tag(preserving_edits &edits, const xmlNode *element, tag_storage &storage) {
    std::size_t tag_end = 0;
    return !edits.attributes || !element->properties || !recorded_start_tag_end(element, tag_end) ||
           edit_attributes(edits, tag_of(element, storage), tag_end);
}

} // namespace

bool edit_subtree(preserving_edits &edits, xmlNode *top) {
    tag_storage storage;
    // Entity content and the declarations are written as they stand: only
    // elements are entered.
    for (xmlNode *node = top; node;
         node = next_in_subtree(node, top, node->type == XML_ELEMENT_NODE)) {
        bool edited = node->type == XML_ELEMENT_NODE ? edit_start_tag(edits, node, storage)
                      : node->type == XML_TEXT_NODE  ? edit_text(edits, node)
                                                     : true;
        if (!edited) {
            return false;
        }
    }
    return true;
}

namespace {

// The walk's edits, each with what it is for, handed to the reader
// whenever the list is full. It takes them in the order of the input
// alone, as they can be made. On the stack, and not set up: most documents
// have a few edits.
constexpr std::size_t list_bound = 64;

struct edit_list {
    edit_list(preserving_edits &made, edit_reader &to) : edits(made), reader(to) {}
    preserving_edits &edits;
    edit_reader &reader;
    document_edit listed[list_bound];
    std::size_t count = 0;
    std::size_t made_to = 0; // the last edit's end
};

void hand_over(edit_list &list) {
    if (list.count == 0) {
        return;
    }
    const source_document &source = list.edits.source;
    list.reader.read({{source.bytes, source.base, source.size}, {list.listed, list.count}});
    list.count = 0;
}

bool list_edit(void *list_pointer, source_edit edit) {
    auto &list = *static_cast<edit_list *>(list_pointer);
    if (edit.begin < list.made_to || edit.end < edit.begin) {
        return false;
    }
    list.made_to = edit.end;
    list.listed[list.count++] = {edit, list.edits.editing};
    if (list.count == list_bound) {
        hand_over(list);
    }
    return true;
}

} // namespace

bool edits_into(const xmlDoc *doc, const source_document &source, edit_reader &reader,
                std::size_t &failed_at, const char *&failed_what) {
    preserving_edits edits{doc, source, {}, 0, true};
    edit_list list(edits, reader);
    edits.sink = {&list, list_edit};
    bool made = true;
    for (xmlNode *node = doc->children; node && made; node = node->next) {
        made = edit_subtree(edits, node);
    }
    hand_over(list);
    if (!made) {
        failed_at = edits.failed_at;
        failed_what = edits.failed_what;
    }
    return made;
}
