#include "output_encoding.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <set>
#include <string>

#include "error_handlers.h"
#include "tree_walk.h"
#include "xml_handles.h"

namespace {

// Characters that few encodings have, each followed by another that shows
// whether it took the place of the one before: Ж, U+1F600, é.
const std::string probe = "a\xD0\x96 \xF0\x9F\x98\x80 b\xC3\xA9<";

// The bytes written back in UTF-8, or empty when they do not decode.
std::string decoded(const char *encoding, const unsigned char *bytes, int size) {
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
    if (!handler) {
        return {};
    }
    xmlBuffer *in = xmlBufferCreate();
    xmlBuffer *out = xmlBufferCreate();
    std::string text;
    if (in && out && xmlBufferAdd(in, bytes, size) == 0 &&
        xmlCharEncInFunc(handler, out, in) >= 0 && xmlBufferLength(in) == 0) {
        text.assign(reinterpret_cast<const char *>(xmlBufferContent(out)),
                    static_cast<std::size_t>(xmlBufferLength(out)));
    }
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(handler);
    return text;
}

int keep_written(void *context, const char *bytes, int length) {
    static_cast<std::string *>(context)->append(bytes, static_cast<std::size_t>(length));
    return length;
}

// The encoder's decimal references, as the characters they stand for.
std::string with_references_read(const std::string &text) {
    std::string read;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.compare(at, 2, "&#") == 0 ? text.find(';', at) : std::string::npos;
        if (end == std::string::npos || end == at + 2 ||
            text.find_first_not_of("0123456789", at + 2) != end) {
            read += text[at++];
            continue;
        }
        xmlChar utf8[8] = {};
        int length = xmlCopyCharMultiByte(utf8, std::stoi(text.substr(at + 2, end - at - 2)));
        read.append(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
        at = end + 1;
    }
    return read;
}

// Whether text goes through the encoder as the save sends it and reads back
// as it was, with a reference for each character that has no byte.
bool round_trips(const char *encoding, const std::string &utf8) {
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
    if (!handler) {
        return true;
    }
    std::string written;
    xmlOutputBuffer *out = xmlOutputBufferCreateIO(keep_written, nullptr, &written, handler);
    if (!out) {
        xmlCharEncCloseFunc(handler);
        return true;
    }
    bool kept = false;
    if (xmlOutputBufferWrite(out, static_cast<int>(utf8.size()), utf8.data()) >= 0 &&
        xmlOutputBufferFlush(out) >= 0) {
        std::string text =
            decoded(encoding, reinterpret_cast<const unsigned char *>(written.data()),
                    static_cast<int>(written.size()));
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
            text.erase(0, 3); // the byte-order mark of a UTF-16 or UTF-32 encoder
        }
        kept = with_references_read(text) == utf8;
    }
    xmlOutputBufferClose(out);
    return kept;
}

bool is_utf8(const char *encoding) {
    return !encoding || xmlStrcasecmp(BAD_CAST encoding, BAD_CAST "UTF-8") == 0 ||
           xmlStrcasecmp(BAD_CAST encoding, BAD_CAST "UTF8") == 0;
}

// The characters from 0x80 up in text, each once, followed by a space,
// which shows whether it took the place of the one before.
void add_characters(const xmlChar *text, std::set<int> &seen, std::string &probe) {
    if (!text) {
        return;
    }
    for (const xmlChar *at = text; *at;) {
        if (*at < 0x80) {
            ++at;
            continue;
        }
        int length = 4;
        int c = xmlGetUTF8Char(at, &length);
        if (c < 0 || length <= 0) {
            return;
        }
        if (seen.insert(c).second) {
            probe.append(reinterpret_cast<const char *>(at), static_cast<std::size_t>(length));
            probe += ' ';
        }
        at += length;
    }
}

} // namespace

bool encoder_keeps_characters(const char *encoding) {
    if (is_utf8(encoding)) {
        return true;
    }
    libxml2_messages_dropped quiet;
    return round_trips(encoding, probe);
}

bool document_saves_whole(const xmlDoc *doc) {
    const char *encoding = reinterpret_cast<const char *>(doc->encoding);
    if (encoder_keeps_characters(encoding)) {
        return true;
    }
    std::set<int> seen;
    std::string characters;
    for (xmlNode *node = doc->children; node;) {
        bool descend = node->type == XML_ELEMENT_NODE || node->type == XML_DTD_NODE;
        switch (node->type) {
        case XML_TEXT_NODE:
            add_characters(node->content, seen, characters);
            break;
        case XML_ELEMENT_NODE:
            for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
                for (xmlNode *part = attribute->children; part; part = part->next) {
                    add_characters(part->content, seen, characters);
                }
            }
            break;
        case XML_ENTITY_DECL: {
            // Saved as written, when the parser kept that.
            const auto *entity = reinterpret_cast<xmlEntity *>(node);
            add_characters(entity->orig ? nullptr : entity->content, seen, characters);
            break;
        }
        case XML_ATTRIBUTE_DECL:
            add_characters(reinterpret_cast<xmlAttribute *>(node)->defaultValue, seen, characters);
            break;
        default:
            break;
        }
        node = next_in_walk(node, doc, descend);
    }
    libxml2_messages_dropped quiet;
    return characters.empty() || round_trips(encoding, characters);
}
