#include "xml_writer.h"

#include <libxml/encoding.h>
#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstring>

#include "namespace_names.h"
#include "short_copy.h"
#include "space_scan.h"

namespace {

unsigned char *room(byte_buffer &buffer, std::size_t length) {
    return room_for(buffer, length, 65536);
}

// Room for length escaped bytes where they go before the encoder: the held
// output itself for UTF-8.
inline byte_buffer &escape_target(xml_writer &writer, std::size_t length, unsigned char *&at) {
    // With an encoder the scratch buffer is reused from its start for each piece, so escaped_done
    // must pass one piece on before the next is begun. Without one, the bytes are already in their
    // final place and only the target's size has to be advanced.
    if (writer.encoded) {
        writer.scratch.size = 0;
        at = room(writer.scratch, length);
        return writer.scratch;
    }
    at = hold_room(*writer.out, length);
    return *writer.out;
}

// Room for length bytes in the held output as it is, or null where the
// bytes go to the encoder or the output must grow first.
[[gnu::always_inline]] inline unsigned char *direct_room(xml_writer &writer, std::size_t length) {
    held_output &out = *writer.out;
    return !writer.encoded && out.size + length <= out.capacity ? out.bytes.get() + out.size
                                                                : nullptr;
}

[[gnu::noinline]] void put(xml_writer &writer, const void *bytes, std::size_t length) {
    if (!writer.encoded) {
        held_output &out = *writer.out;
        if (out.size + length <= out.capacity) {
            std::memcpy(out.bytes.get() + out.size, bytes, length);
            out.size += length;
        } else {
            hold(out, bytes, length);
        }
        return;
    }
    const char *at = static_cast<const char *>(bytes);
    while (length > 0) {
        int chunk = length > (1u << 30) ? 1 << 30 : static_cast<int>(length);
        xmlOutputBufferWrite(writer.encoded, chunk, at);
        at += chunk;
        length -= static_cast<std::size_t>(chunk);
    }
}

// The markup's own short strings, of a length known where they are written.
template <std::size_t size>
[[gnu::always_inline]] inline void put_literal(xml_writer &writer, const char (&text)[size]) {
    if (unsigned char *at = direct_room(writer, size - 1)) {
        std::memcpy(at, text, size - 1);
        writer.out->size += size - 1;
        return;
    }
    put(writer, text, size - 1);
}

// Names and other strings of the document, most of them short.
[[gnu::always_inline]] inline void put_string(xml_writer &writer, const xmlChar *text) {
    std::size_t length = std::strlen(reinterpret_cast<const char *>(text));
    unsigned char *at = length <= 32 ? direct_room(writer, length) : nullptr;
    if (at) {
        copy_short(at, text, length);
        writer.out->size += length;
        return;
    }
    put(writer, text, length);
}

// The escaped bytes of escape_target, once they are complete.
void escaped_done(xml_writer &writer) {
    if (writer.encoded) {
        put(writer, writer.scratch.bytes.get(), writer.scratch.size);
    }
}

// Called first by each event that puts something inside or after a tag. Clearing the flag makes
// further calls harmless, and tells write_end_tag that the element needs a full end tag.
void close_tag(xml_writer &writer) {
    if (writer.tag_open) {
        writer.tag_open = false;
        put_literal(writer, ">");
    }
}

// As the save's xmlSerializeHexCharRef: &#x, upper-case digits, ;.
unsigned char *hex_reference(unsigned char *out, unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
    // At least one digit is written and leading zeros are left out. For 0xE9, the shift by 4
    // leaves 0xE and the shift by 8 leaves 0, so count is 2 and the result is &#xE9;. Six digits
    // are enough for the highest character, 0x10FFFF, which makes ten bytes in all.
    int count = 1;
    while (count < 6 && (value >> (4 * count)) != 0) {
        ++count;
    }
    for (int i = count - 1; i >= 0; --i) {
        *out++ = static_cast<unsigned char>(digits[(value >> (4 * i)) & 0xF]);
    }
    *out++ = ';';
    return out;
}

// The character of the valid UTF-8 sequence at text, of length bytes.
unsigned decode_utf8(const xmlChar *text, std::size_t &length) {
    // Only the first byte decides the length, and the continuation bytes are not checked, so text
    // must start at a character of two bytes or more. For C3 A9 this gives (3 << 6) | 0x29, which
    // is 0xE9, and length 2.
    unsigned first = text[0];
    if (first < 0xE0) {
        length = 2;
        return ((first & 0x1F) << 6) | (text[1] & 0x3F);
    }
    if (first < 0xF0) {
        length = 3;
        return ((first & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F);
    }
    length = 4;
    return ((first & 0x07) << 18) | ((text[1] & 0x3F) << 12) | ((text[2] & 0x3F) << 6) |
           (text[3] & 0x3F);
}

unsigned char *copy(unsigned char *out, const char *text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

// Which bytes each escape changes: of text and of attributes, each without
// and with the references for non-ASCII characters.
struct escaped_byte_tables {
    // The index is 2 for attributes plus 1 when non-ASCII characters become references, as
    // copy_plain computes it.
    unsigned char tables[4][256] = {};

    escaped_byte_tables() {
        for (int table = 0; table < 4; ++table) {
            for (unsigned char byte : {'<', '>', '&', '\r'}) {
                tables[table][byte] = 1;
            }
            if (table >= 2) {
                for (unsigned char byte : {'\n', '\t', '"'}) {
                    tables[table][byte] = 1;
                }
            }
            // The odd tables also stop at the bytes 0x80 to 0xFF, so that the escape functions see
            // the first byte of a non-ASCII character.
            if (table % 2 == 1) {
                std::memset(tables[table] + 0x80, 1, 0x80);
            }
        }
    }
};
const escaped_byte_tables escaped_byte_table;
const unsigned char (&escaped_bytes)[4][256] = escaped_byte_table.tables;

// Copies the bytes from text up to the first one the escape changes, and
// returns how many: sixteen at a time where the processor allows, each block
// stored whole (out has room for it) and counted up to that byte. The
// escapes change a few ASCII bytes and, for a document of no declared
// encoding, every byte from 0x80 up.
// A padded text is followed by sixteen zeros (short_text_room), which no
// escape changes: its blocks are read whole.
#if FENWISK_SSE2_SCAN
// The lanes of a block that the escape of text or of an attribute changes.
template <bool attribute>
[[gnu::always_inline]] inline unsigned changed_lanes(__m128i bytes, bool high) {
    __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    if (attribute) {
        found = _mm_or_si128(found,
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')))));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (high) {
        mask |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    }
    return mask;
}
#endif

template <bool attribute, bool padded = false>
std::size_t copy_plain(unsigned char *out, const xmlChar *text, std::size_t length, bool high) {
    std::size_t at = 0;
#if FENWISK_SSE2_SCAN
    // The last block is the bytes left, fewer than sixteen, zeros above them.
    for (; at < length; at += 16) {
        __m128i bytes;
        if constexpr (padded) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        } else {
            bytes = load_up_to_16(text + at, length - at < 16 ? length - at : 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), bytes);
        if (unsigned mask = changed_lanes<attribute>(bytes, high)) {
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return length;
#else
    const unsigned char *changed = escaped_bytes[(attribute ? 2 : 0) + (high ? 1 : 0)];
    for (; at < length && !changed[text[at]]; ++at) {
        out[at] = text[at];
    }
    return at;
#endif
}

// Text as the save escapes it: content as its xmlEscapeEntities does when
// no encoding is declared and the output buffer's xmlEscapeContent
// otherwise; an attribute's text as its xmlBufAttrSerializeTxtContent does,
// which also escapes line ends, tabs and double quotes, and writes a last
// byte from 0x80 up as it is. One routine, of the character class.
template <bool attribute, bool padded = false>
void escape_piece(xml_writer &writer, const xmlChar *text, std::size_t length, bool at_end) {
    unsigned char *out = nullptr;
    byte_buffer &target = escape_target(writer, length * 10 + 16, out);
    unsigned char *begin = out;
    bool references = writer.references_for_non_ascii;
    for (std::size_t i = 0;;) {
        std::size_t run = copy_plain<attribute, padded>(out, text + i, length - i, references);
        out += run;
        i += run;
        if (i == length) {
            break;
        }
        unsigned char byte = text[i];
        // The class's plain bytes never stop the copy: content stops only at
        // the first four below and, with references, from 0x80 up.
        switch (byte) {
        case '<':
            out = copy(out, "&lt;", 4);
            break;
        case '>':
            out = copy(out, "&gt;", 4);
            break;
        case '&':
            out = copy(out, "&amp;", 5);
            break;
        case '\r':
            out = !attribute && references ? hex_reference(out, '\r') : copy(out, "&#13;", 5);
            break;
        case '\n':
            out = copy(out, "&#10;", 5);
            break;
        case '\t':
            out = copy(out, "&#9;", 4);
            break;
        case '"':
            out = copy(out, "&quot;", 6);
            break;
        default:
            if (!attribute || i + 1 < length || !at_end) {
                std::size_t size = 1;
                out = hex_reference(out, decode_utf8(text + i, size));
                i += size;
                continue;
            }
            *out++ = byte;
        }
        ++i;
    }
    target.size += static_cast<std::size_t>(out - begin);
    escaped_done(writer);
}

// A long text is escaped a piece at a time, each ending at a character's
// end, so that the room reserved for the worst case (a reference of ten
// bytes for a byte) stays small whatever the text's length.
constexpr std::size_t piece_length = 64u << 10;

template <void (*escape)(xml_writer &, const xmlChar *, std::size_t, bool)>
void escape_in_pieces(xml_writer &writer, const xmlChar *text, std::size_t length) {
    std::size_t begin = 0;
    do {
        std::size_t end = length - begin > piece_length ? begin + piece_length : length;
        while (end < length && (text[end] & 0xC0) == 0x80) {
            ++end;
        }
        escape(writer, text + begin, end - begin, end == length);
        begin = end;
    } while (begin < length);
}

#if FENWISK_SSE2_SCAN
// A text of at most short_scan::longest bytes, edited as it is escaped:
// the scan that finds its whitespace finds the bytes the escape changes
// too, and where the edited text keeps none, it is made where it goes.
// Otherwise it is made in room of its own, followed by zeros, and escaped
// from there.
[[gnu::always_inline]] inline void write_short_text(xml_writer &writer, const xmlChar *text,
                                                    std::size_t length, space_edits edits) {
    bool references = writer.references_for_non_ascii;
    std::uint64_t escaped = 0;
    xmlChar edited[80];
    short_scan::short_text scanned = short_scan::read(
        text, length, edits, edited, [&](__m128i bytes, unsigned shift, std::size_t offset) {
            escaped |= static_cast<std::uint64_t>(changed_lanes<false>(bytes, references) >> shift)
                       << offset;
        });
    bool direct = (escaped & scanned.kept) == 0 && !writer.encoded;
    alignas(16) xmlChar room[80];
    xmlChar *to = direct ? hold_room(*writer.out, 80) : room;
    std::size_t size = scanned.end - scanned.begin;
    if (edits.normalize) {
        size = short_scan::normalized_runs(scanned, edited, to);
    } else {
        copy_short(to, text + scanned.begin, size);
    }
    if (direct) {
        writer.out->size += size;
        return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(room + size), _mm_setzero_si128());
    escape_piece<false, true>(writer, room, size, true);
}
#endif

void escape_text(xml_writer &writer, const xmlChar *text, std::size_t length) {
    escape_in_pieces<escape_piece<false>>(writer, text, length);
}

void escape_attribute_text(xml_writer &writer, const xmlChar *text, std::size_t length) {
    escape_in_pieces<escape_piece<true>>(writer, text, length);
}

// As the save's xmlBufWriteQuotedString: between double quotes, or single
// ones when the text holds a double quote and no single one.
void put_quoted(xml_writer &writer, const xmlChar *text) {
    const char *chars = reinterpret_cast<const char *>(text);
    // The text is written without other escaping, so the choice of quotes is all that protects the
    // value's limits. With both kinds present, a"b'c becomes "a&quot;b'c", the single quote
    // staying as it is.
    if (!std::strchr(chars, '"')) {
        put_literal(writer, "\"");
        put_string(writer, text);
        put_literal(writer, "\"");
    } else if (!std::strchr(chars, '\'')) {
        put_literal(writer, "'");
        put_string(writer, text);
        put_literal(writer, "'");
    } else {
        put_literal(writer, "\"");
        for (const char *at = chars; *at; ++at) {
            if (*at == '"') {
                put_literal(writer, "&quot;");
            } else {
                put(writer, at, 1);
            }
        }
        put_literal(writer, "\"");
    }
}

void put_name(xml_writer &writer, const xmlChar *prefix, const xmlChar *name) {
    if (prefix) {
        put_string(writer, prefix);
        put_literal(writer, ":");
    }
    put_string(writer, name);
}

} // namespace

bool xml_writer::prolog(xmlDoc *doc) {
    xmlSaveCtxt *save = xmlSaveToIO(write_held, nullptr, out,
                                    reinterpret_cast<const char *>(doc->encoding), XML_SAVE_AS_XML);
    if (!save) {
        return false;
    }
    // The document as the save writes it when it ends before its root.
    xmlNode *root = xmlDocGetRootElement(doc);
    if (root) {
        xmlUnlinkNode(root);
    }
    xmlSaveDoc(save, doc);
    if (root) {
        xmlAddChild(reinterpret_cast<xmlNode *>(doc), root);
    }
    return xmlSaveClose(save) >= 0;
}

void xml_writer::start_tag(const xmlChar *prefix, const xmlChar *name) {
    close_tag(*this);
    put_literal(*this, "<");
    put_name(*this, prefix, name);
    tag_open = true;
}

void xml_writer::namespace_declaration(const xmlChar *prefix, const xmlChar *uri) {
    if (!uri || (prefix && xmlStrEqual(prefix, BAD_CAST "xml"))) {
        return;
    }
    if (prefix) {
        put_literal(*this, " xmlns:");
        put_string(*this, prefix);
    } else {
        put_literal(*this, " xmlns");
    }
    put_literal(*this, "=");
    if (namespace_name_needs_escaping(uri)) {
        XmlString escaped(namespace_name_for_saving(uri));
        put_quoted(*this, escaped ? escaped.get() : uri);
    } else {
        put_quoted(*this, uri);
    }
}

void xml_writer::attribute(const xmlChar *prefix, const xmlChar *name, const attribute_part *parts,
                           std::size_t count) {
    put_literal(*this, " ");
    put_name(*this, prefix, name);
    put_literal(*this, "=\"");
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].text) {
            escape_attribute_text(*this, parts[i].text, parts[i].length);
        } else {
            put_literal(*this, "&");
            put_string(*this, parts[i].reference);
            put_literal(*this, ";");
        }
    }
    put_literal(*this, "\"");
}

void xml_writer::text(const xmlChar *text, std::size_t length, text_piece) {
    close_tag(*this);
    escape_text(*this, text, length);
}

void xml_writer::edited_text(xmlChar *text, std::size_t length, space_edits edits) {
#if FENWISK_SSE2_SCAN
    if (length <= short_scan::longest) {
        close_tag(*this);
        write_short_text(*this, text, length, edits);
        return;
    }
#endif
    markup_writer::edited_text(text, length, edits);
}

// As the save: split where the text holds "]]>", after its "]]".
void xml_writer::cdata(const xmlChar *text, std::size_t length) {
    close_tag(*this);
    if (length == 0) {
        put_literal(*this, "<![CDATA[]]>");
        return;
    }
    std::size_t start = 0;
    for (std::size_t end = 0; end < length; ++end) {
        if (end + 2 < length && text[end] == ']' && text[end + 1] == ']' && text[end + 2] == '>') {
            end += 2;
            put_literal(*this, "<![CDATA[");
            put(*this, text + start, end - start);
            put_literal(*this, "]]>");
            start = end;
        }
    }
    put_literal(*this, "<![CDATA[");
    put(*this, text + start, length - start);
    put_literal(*this, "]]>");
}

void xml_writer::comment(const xmlChar *text) {
    close_tag(*this);
    put_literal(*this, "<!--");
    put_string(*this, text);
    put_literal(*this, "-->");
}

void xml_writer::processing_instruction(const xmlChar *target, const xmlChar *data) {
    close_tag(*this);
    put_literal(*this, "<?");
    put_string(*this, target);
    if (data) {
        put_literal(*this, " ");
        put_string(*this, data);
    }
    put_literal(*this, "?>");
}

void xml_writer::reference(const xmlChar *name) {
    close_tag(*this);
    put_literal(*this, "&");
    put_string(*this, name);
    put_literal(*this, ";");
}

void xml_writer::end_tag(const xmlChar *prefix, const xmlChar *name) {
    if (tag_open) {
        tag_open = false;
        put_literal(*this, "/>");
        return;
    }
    put_literal(*this, "</");
    put_name(*this, prefix, name);
    put_literal(*this, ">");
}

void xml_writer::line_end() {
    put(*this, "\n", 1);
}

void xml_writer::flush() {
    if (encoded) {
        xmlOutputBufferFlush(encoded);
    }
}

void xml_writer::end() {
    flush();
}

xml_writer::~xml_writer() {
    // Closing writes what the encoder still holds through write_held, so the held output must
    // outlive a writer that has an encoder.
    if (encoded) {
        xmlOutputBufferClose(encoded);
    }
}

bool open_xml_writer(xml_writer &writer, held_output &out, const char *encoding) {
    writer.out = &out;
    // With no declared encoding the output is still written as UTF-8 bytes, but references keep
    // text and attribute values in ASCII.
    writer.references_for_non_ascii = encoding == nullptr;
    if (!encoding) {
        return true;
    }
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
    if (!handler) {
        return false;
    }
    // UTF-8 is written as it is held; the encoder would copy it unchanged.
    if (handler->name && xmlStrcasecmp(BAD_CAST handler->name, BAD_CAST "UTF-8") == 0) {
        // Nothing takes over the handler on this path, so it is released here, and encoded stays
        // null to select the direct path in put.
        xmlCharEncCloseFunc(handler);
        return true;
    }
    // Once created, the buffer owns the handler and releases it when the writer's destructor
    // closes it.
    writer.encoded = xmlOutputBufferCreateIO(write_held, nullptr, &out, handler);
    if (!writer.encoded) {
        xmlCharEncCloseFunc(handler);
        return false;
    }
    return true;
}
