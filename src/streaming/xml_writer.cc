#include "xml_writer.h"

#include <libxml/encoding.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cstring>

#include "namespace_names.h"

namespace {

xml_writer &writer_of(void *context) {
    return *static_cast<xml_writer *>(context);
}

// Where escaped bytes go before the encoder: the held output itself for
// UTF-8.
byte_buffer &escape_target(xml_writer &writer) {
    if (writer.encoded) {
        writer.scratch.size = 0;
        return writer.scratch;
    }
    return *writer.out;
}

unsigned char *room(byte_buffer &buffer, std::size_t length) {
    if (buffer.size + length > buffer.capacity) {
        std::size_t capacity = buffer.capacity ? buffer.capacity * 2 : 65536;
        while (capacity < buffer.size + length) {
            capacity *= 2;
        }
        reserve_bytes(buffer, capacity);
    }
    return buffer.bytes.get() + buffer.size;
}

void put(xml_writer &writer, const void *bytes, std::size_t length) {
    if (!writer.encoded) {
        hold(*writer.out, bytes, length);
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

void put_string(xml_writer &writer, const xmlChar *text) {
    put(writer, text, std::strlen(reinterpret_cast<const char *>(text)));
}

// The escaped bytes of escape_target, once they are complete.
void escaped_done(xml_writer &writer) {
    if (writer.encoded) {
        put(writer, writer.scratch.bytes.get(), writer.scratch.size);
    }
}

void close_tag(xml_writer &writer) {
    if (writer.tag_open) {
        writer.tag_open = false;
        put(writer, ">", 1);
    }
}

// As the save's xmlSerializeHexCharRef: &#x, upper-case digits, ;.
unsigned char *hex_reference(unsigned char *out, unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    *out++ = '&';
    *out++ = '#';
    *out++ = 'x';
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

// Text content as the save escapes it: its xmlEscapeEntities when no
// encoding is declared, and the output buffer's xmlEscapeContent otherwise.
void escape_text(xml_writer &writer, const xmlChar *text, std::size_t length) {
    byte_buffer &target = escape_target(writer);
    unsigned char *out = room(target, length * 10 + 1);
    unsigned char *begin = out;
    bool references = writer.references_for_non_ascii;
    for (std::size_t i = 0; i < length;) {
        unsigned char byte = text[i];
        switch (byte) {
        case '<':
            out = copy(out, "&lt;", 4);
            ++i;
            continue;
        case '>':
            out = copy(out, "&gt;", 4);
            ++i;
            continue;
        case '&':
            out = copy(out, "&amp;", 5);
            ++i;
            continue;
        case '\r':
            out = references ? hex_reference(out, '\r') : copy(out, "&#13;", 5);
            ++i;
            continue;
        default:
            break;
        }
        if (byte >= 0x80 && references) {
            std::size_t size = 1;
            out = hex_reference(out, decode_utf8(text + i, size));
            i += size;
            continue;
        }
        *out++ = byte;
        ++i;
    }
    target.size += static_cast<std::size_t>(out - begin);
    escaped_done(writer);
}

// An attribute's text as the save's xmlBufAttrSerializeTxtContent writes it.
void escape_attribute_text(xml_writer &writer, const xmlChar *text, std::size_t length) {
    byte_buffer &target = escape_target(writer);
    unsigned char *out = room(target, length * 10 + 1);
    unsigned char *begin = out;
    bool references = writer.references_for_non_ascii;
    for (std::size_t i = 0; i < length;) {
        unsigned char byte = text[i];
        switch (byte) {
        case '\n':
            out = copy(out, "&#10;", 5);
            break;
        case '\r':
            out = copy(out, "&#13;", 5);
            break;
        case '\t':
            out = copy(out, "&#9;", 4);
            break;
        case '"':
            out = copy(out, "&quot;", 6);
            break;
        case '<':
            out = copy(out, "&lt;", 4);
            break;
        case '>':
            out = copy(out, "&gt;", 4);
            break;
        case '&':
            out = copy(out, "&amp;", 5);
            break;
        default:
            if (byte >= 0x80 && references && i + 1 < length) {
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

// As the save's xmlBufWriteQuotedString: between double quotes, or single
// ones when the text holds a double quote and no single one.
void put_quoted(xml_writer &writer, const xmlChar *text) {
    const char *chars = reinterpret_cast<const char *>(text);
    if (!std::strchr(chars, '"')) {
        put(writer, "\"", 1);
        put_string(writer, text);
        put(writer, "\"", 1);
    } else if (!std::strchr(chars, '\'')) {
        put(writer, "'", 1);
        put_string(writer, text);
        put(writer, "'", 1);
    } else {
        put(writer, "\"", 1);
        for (const char *at = chars; *at; ++at) {
            if (*at == '"') {
                put(writer, "&quot;", 6);
            } else {
                put(writer, at, 1);
            }
        }
        put(writer, "\"", 1);
    }
}

void put_name(xml_writer &writer, const xmlChar *prefix, const xmlChar *name) {
    if (prefix) {
        put_string(writer, prefix);
        put(writer, ":", 1);
    }
    put_string(writer, name);
}

bool write_prolog(void *context, xmlDoc *doc) {
    xml_writer &writer = writer_of(context);
    xmlSaveCtxt *save = xmlSaveToIO(write_held, nullptr, writer.out,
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

void write_start_tag(void *context, const xmlChar *prefix, const xmlChar *name) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    put(writer, "<", 1);
    put_name(writer, prefix, name);
    writer.tag_open = true;
}

void write_namespace(void *context, const xmlChar *prefix, const xmlChar *uri) {
    xml_writer &writer = writer_of(context);
    if (!uri || (prefix && xmlStrEqual(prefix, BAD_CAST "xml"))) {
        return;
    }
    if (prefix) {
        put(writer, " xmlns:", 7);
        put_string(writer, prefix);
    } else {
        put(writer, " xmlns", 6);
    }
    put(writer, "=", 1);
    if (namespace_name_needs_escaping(uri)) {
        XmlString escaped(namespace_name_for_saving(uri));
        put_quoted(writer, escaped ? escaped.get() : uri);
    } else {
        put_quoted(writer, uri);
    }
}

void write_attribute(void *context, const xmlChar *prefix, const xmlChar *name,
                     const attribute_part *parts, std::size_t count) {
    xml_writer &writer = writer_of(context);
    put(writer, " ", 1);
    put_name(writer, prefix, name);
    put(writer, "=\"", 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (parts[i].text) {
            escape_attribute_text(writer, parts[i].text, parts[i].length);
        } else {
            put(writer, "&", 1);
            put_string(writer, parts[i].reference);
            put(writer, ";", 1);
        }
    }
    put(writer, "\"", 1);
}

void write_text(void *context, const xmlChar *text, std::size_t length) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    escape_text(writer, text, length);
}

// As the save: split where the text holds "]]>", after its "]]".
void write_cdata(void *context, const xmlChar *text, std::size_t length) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    if (length == 0) {
        put(writer, "<![CDATA[]]>", 12);
        return;
    }
    std::size_t start = 0;
    for (std::size_t end = 0; end < length; ++end) {
        if (end + 2 < length && text[end] == ']' && text[end + 1] == ']' && text[end + 2] == '>') {
            end += 2;
            put(writer, "<![CDATA[", 9);
            put(writer, text + start, end - start);
            put(writer, "]]>", 3);
            start = end;
        }
    }
    put(writer, "<![CDATA[", 9);
    put(writer, text + start, length - start);
    put(writer, "]]>", 3);
}

void write_comment(void *context, const xmlChar *text) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    put(writer, "<!--", 4);
    put_string(writer, text);
    put(writer, "-->", 3);
}

void write_processing_instruction(void *context, const xmlChar *target, const xmlChar *data) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    put(writer, "<?", 2);
    put_string(writer, target);
    if (data) {
        put(writer, " ", 1);
        put_string(writer, data);
    }
    put(writer, "?>", 2);
}

void write_reference(void *context, const xmlChar *name) {
    xml_writer &writer = writer_of(context);
    close_tag(writer);
    put(writer, "&", 1);
    put_string(writer, name);
    put(writer, ";", 1);
}

void write_end_tag(void *context, const xmlChar *prefix, const xmlChar *name) {
    xml_writer &writer = writer_of(context);
    if (writer.tag_open) {
        writer.tag_open = false;
        put(writer, "/>", 2);
        return;
    }
    put(writer, "</", 2);
    put_name(writer, prefix, name);
    put(writer, ">", 1);
}

void write_line_end(void *context) {
    put(writer_of(context), "\n", 1);
}

void flush_writer(void *context) {
    xml_writer &writer = writer_of(context);
    if (writer.encoded) {
        xmlOutputBufferFlush(writer.encoded);
    }
}

} // namespace

xml_writer::~xml_writer() {
    if (encoded) {
        xmlOutputBufferClose(encoded);
    }
}

bool open_xml_writer(xml_writer &writer, held_output &out, const char *encoding) {
    writer.out = &out;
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
        xmlCharEncCloseFunc(handler);
        return true;
    }
    writer.encoded = xmlOutputBufferCreateIO(write_held, nullptr, &out, handler);
    if (!writer.encoded) {
        xmlCharEncCloseFunc(handler);
        return false;
    }
    return true;
}

stream_writer xml_stream_writer(xml_writer &writer) {
    return {&writer,
            write_prolog,
            write_start_tag,
            write_namespace,
            write_attribute,
            write_text,
            write_cdata,
            write_comment,
            write_processing_instruction,
            write_reference,
            write_end_tag,
            write_line_end,
            flush_writer};
}
