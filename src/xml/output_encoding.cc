#include "output_encoding.h"

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error_handlers.h"
#include "tree_walk.h"
#include "xml_handles.h"

namespace {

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

// A text in a document of its own, saved as the save writes it and read
// back; none when the document does not read in the encoding, as in 7-bit
// sets that put other letters where the capitals or the small ones are.
std::optional<encoder_fitness> judge_by_saving(const char *encoding, const std::string &name,
                                               const std::string &content,
                                               const std::string &expected) {
    std::string text = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n<" +
                       name + ">" + content + "</" + name + ">\n";
    DocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                             XML_PARSE_NONET));
    if (!doc) {
        return std::nullopt;
    }
    xmlChar *saved = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &saved, &size, encoding);
    XmlString kept(saved);
    if (!saved) {
        return std::nullopt;
    }
    DocPtr again(xmlReadMemory(reinterpret_cast<const char *>(saved), size, nullptr, nullptr,
                               XML_PARSE_NONET));
    xmlNode *root = again ? xmlDocGetRootElement(again.get()) : nullptr;
    if (!root) {
        return encoder_fitness::unreadable;
    }
    XmlString read(xmlNodeGetContent(root));
    return read && expected == reinterpret_cast<const char *>(read.get())
               ? encoder_fitness::whole
               : encoder_fitness::loses_characters;
}

// Markup alone first, in capitals and then in small letters: what cannot be
// read back then never can; then characters few encodings have, each
// followed by another that shows whether it took the place of the one
// before (Ж, U+1F600, é).
encoder_fitness judge_by_saving(const char *encoding) {
    for (const char *letters : {"RAB", "rab"}) {
        std::string name(1, letters[0]);
        std::string a(1, letters[1]);
        std::string b(1, letters[2]);
        std::optional<encoder_fitness> markup = judge_by_saving(encoding, name, a + b, a + b);
        if (!markup) {
            continue;
        }
        if (*markup == encoder_fitness::unreadable) {
            return *markup;
        }
        std::optional<encoder_fitness> characters =
            judge_by_saving(encoding, name, a + "&#1046; &#128512; " + b + "&#233;&#60;",
                            a + "\xD0\x96 \xF0\x9F\x98\x80 " + b + "\xC3\xA9<");
        return characters && *characters == encoder_fitness::whole
                   ? encoder_fitness::whole
                   : encoder_fitness::loses_characters;
    }
    return encoder_fitness::whole; // the document at hand was read: no judgement
}

// Each encoding is judged once a run, whatever the number of files in it.
std::mutex judged_lock;
std::vector<std::pair<std::string, encoder_fitness>> &judged() {
    static std::vector<std::pair<std::string, encoder_fitness>> encodings;
    return encodings;
}

encoder_fitness judge_unknown_encoder(const char *encoding);

} // namespace

encoder_fitness judge_encoder(const char *encoding) {
    if (is_utf8(encoding)) {
        return encoder_fitness::whole;
    }
    std::lock_guard<std::mutex> hold(judged_lock);
    for (const auto &[name, fitness] : judged()) {
        if (name == encoding) {
            return fitness;
        }
    }
    encoder_fitness fitness = judge_unknown_encoder(encoding);
    judged().emplace_back(encoding, fitness);
    return fitness;
}

namespace {

encoder_fitness judge_unknown_encoder(const char *encoding) {
    libxml2_messages_dropped quiet;
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoding);
    if (!handler) {
        return encoder_fitness::whole;
    }
    xmlCharEncCloseFunc(handler);
    return judge_by_saving(encoding);
}

} // namespace

const char *why_not_saved_whole(const xmlDoc *doc) {
    const char *encoding = reinterpret_cast<const char *>(doc->encoding);
    switch (judge_encoder(encoding)) {
    case encoder_fitness::whole:
        return nullptr;
    case encoder_fitness::unreadable:
        return "libxml2 cannot read back what its encoder for it writes";
    case encoder_fitness::loses_characters:
        break;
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
    if (characters.empty() || round_trips(encoding, characters)) {
        return nullptr;
    }
    return "it has no bytes for some of its characters, and libxml2's encoder for it loses them "
           "where other encoders write references";
}
