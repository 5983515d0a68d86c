// Writes seeded random documents for bench/random_differential.sh: small
// ones mixing nested elements, whitespace of every kind, characters of 2, 3
// and 4 bytes and references to them, adjacent CDATA sections, comments,
// PIs, internal entities, namespaces, an internal subset that types
// attributes (values beyond ASCII, with references and spaces to
// normalize, values that predicates compare with), siblings of one name,
// attribute names of 1 to 2,000 bytes and duplicate IDs; some
// in ISO-8859-1, some cut short. Every LARGE-th is a text or joined CDATA
// that crosses libxml2's 10,000,000-byte text limit (or stays just under
// it) with 0 to 10,000 bytes of input after the crossing. Document I of
// seed S depends on S and I alone, so that one is made again with FIRST.
// usage: random_document SEED COUNT DIR [LARGE [FIRST]]
//        (writes DIR/S-I.xml for I from FIRST to FIRST+COUNT-1)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct random_source {
    std::uint64_t state;
};

// splitmix64: every seed, even 0, gives a full-period sequence.
std::uint64_t next(random_source &random) {
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::size_t below(random_source &random, std::size_t n) {
    return static_cast<std::size_t>(next(random) % n);
}

bool chance(random_source &random, int percent) {
    return below(random, 100) < static_cast<std::size_t>(percent);
}

template <typename T, std::size_t N> const T &one_of(random_source &random, const T (&items)[N]) {
    return items[below(random, N)];
}

struct attribute_type {
    std::string element;
    std::string name;
    std::string type;
};

struct document {
    random_source random;
    bool latin1 = false;
    bool prefix_bound = false;
    std::string out;
    std::vector<std::string> text_entities;
    std::vector<std::string> markup_entities;
    std::vector<attribute_type> typed;
    std::vector<std::string> ids;
};

void put_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void put_reference(document &doc, char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, chance(doc.random, 50) ? "&#%u;" : "&#x%X;",
                  static_cast<unsigned>(c));
    doc.out += buffer;
}

// A character as the document's encoding spells it; in ISO-8859-1 one past
// it becomes a reference where references are allowed, or 'q' elsewhere.
void put_character(document &doc, char32_t c, bool references_allowed) {
    if (!doc.latin1 || c < 0x80)
        put_utf8(doc.out, c);
    else if (c <= 0xFF)
        doc.out += static_cast<char>(c);
    else if (references_allowed)
        put_reference(doc, c);
    else
        doc.out += 'q';
}

// A name, kept in UTF-8, as the document's encoding spells it.
std::string spelt(const document &doc, const std::string &name) {
    if (!doc.latin1)
        return name;
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            out += name[i];
        } else if (byte < 0xE0) {
            out += static_cast<char>(((byte & 0x1F) << 6) | (name[++i] & 0x3F));
        } else {
            out += 'q';
            i += byte < 0xF0 ? 2 : 3;
        }
    }
    return out;
}

// é ü ß, a no-break space, € 中 あ, an ideographic space, 😀 𝄞 𐀀.
constexpr char32_t non_ascii[] = {0xE9,   0xFC,   0xDF,    0xA0,    0x20AC, 0x4E2D,
                                  0x3042, 0x3000, 0x1F600, 0x1D11E, 0x10000};
// Those that names and tokens may hold.
constexpr char32_t name_characters[] = {0xE9, 0xFC, 0xDF, 0x4E2D, 0x3042, 0x10000, 0x1F600};

void put_word(document &doc, bool references_allowed) {
    static const char *const words[] = {"x", "lorem", "ipsum", "data", "v1", "a.b", "z-z", "_q"};
    doc.out += one_of(doc.random, words);
    if (chance(doc.random, 30))
        put_character(doc, one_of(doc.random, name_characters), references_allowed);
}

// A run of whitespace: literal spaces, tabs, LF, CR LF, lone CR, references
// to each, and now and then a no-break space, which is no XML whitespace.
void put_whitespace(document &doc, bool references_allowed) {
    std::size_t length = 1 + below(doc.random, 6);
    for (std::size_t i = 0; i < length; ++i) {
        switch (below(doc.random, references_allowed ? 9 : 6)) {
        case 0:
        case 1:
            doc.out += ' ';
            break;
        case 2:
            doc.out += '\t';
            break;
        case 3:
            doc.out += '\n';
            break;
        case 4:
            doc.out += chance(doc.random, 80) ? "\r\n" : "\r";
            break;
        case 5:
            put_character(doc, 0xA0, references_allowed);
            break;
        case 6:
        case 7:
            put_reference(doc, one_of(doc.random, {U' ', U'\t', U'\n', U'\r'}));
            break;
        default:
            put_reference(doc, 0xA0);
            break;
        }
    }
}

std::string name_of_length(random_source &random, std::size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    std::string name = "l";
    while (name.size() < length) {
        if (chance(random, 3))
            put_utf8(name, 0xE9);
        else
            name += alphabet[below(random, sizeof alphabet - 1)];
    }
    return name;
}

// 1 byte to 2,000, most short, many around the 128 and 512 of fixed
// buffers.
std::size_t name_length(random_source &random) {
    switch (below(random, 4)) {
    case 0:
        return 1 + below(random, 8);
    case 1:
        return 100 + below(random, 60);
    case 2:
        return 500 + below(random, 30);
    default:
        return 1 + below(random, 2000);
    }
}

// Text content: words, whitespace, characters beyond ASCII literal and as
// references, the predefined entities and the document's own.
void put_text(document &doc, std::size_t pieces) {
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (below(doc.random, 8)) {
        case 0:
        case 1:
            put_whitespace(doc, true);
            break;
        case 2:
            if (chance(doc.random, 60))
                put_character(doc, one_of(doc.random, non_ascii), true);
            else
                put_reference(doc, one_of(doc.random, non_ascii));
            break;
        case 3:
            doc.out += one_of(doc.random, {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "'", "\""});
            break;
        case 4:
            if (!doc.text_entities.empty()) {
                doc.out +=
                    '&' + doc.text_entities[below(doc.random, doc.text_entities.size())] + ';';
                break;
            }
            [[fallthrough]];
        default:
            put_word(doc, true);
            break;
        }
    }
}

void put_cdata(document &doc) {
    std::size_t sections = 1 + below(doc.random, 3);
    for (std::size_t s = 0; s < sections; ++s) {
        doc.out += "<![CDATA[";
        std::size_t pieces = below(doc.random, 5);
        for (std::size_t i = 0; i < pieces; ++i) {
            switch (below(doc.random, 4)) {
            case 0:
                put_whitespace(doc, false);
                break;
            case 1:
                put_character(doc, one_of(doc.random, non_ascii), false);
                break;
            case 2:
                doc.out += one_of(doc.random, {"<a>", "&amp;", "]", "] ]", "&gt;"});
                break;
            default:
                put_word(doc, false);
                break;
            }
        }
        doc.out += "]]>";
    }
}

void put_comment_or_pi(document &doc) {
    if (chance(doc.random, 50)) {
        doc.out += "<!--";
        if (chance(doc.random, 70))
            put_whitespace(doc, false);
        put_word(doc, false);
        if (chance(doc.random, 50))
            put_whitespace(doc, false);
        doc.out += "-->";
    } else {
        doc.out += one_of(doc.random, {"<?pi", "<?x-y", "<?target"});
        if (chance(doc.random, 70)) {
            doc.out += ' ';
            put_word(doc, false);
            if (chance(doc.random, 50))
                put_whitespace(doc, false);
        }
        doc.out += "?>";
    }
}

// A token for a typed value: a name with characters beyond ASCII, spelt
// literally or by reference; IDs come from a small pool, so some repeat.
void put_token(document &doc, const std::string &type) {
    if (type == "ID" || type == "IDREF" || type == "IDREFS" || type == "xml:id") {
        if (doc.ids.empty() || chance(doc.random, type == "ID" || type == "xml:id" ? 85 : 30)) {
            std::string id = 'i' + std::to_string(doc.ids.size());
            if (chance(doc.random, 40))
                put_utf8(id, one_of(doc.random, name_characters));
            doc.ids.push_back(id);
        }
        const std::string &id = doc.ids[below(doc.random, doc.ids.size())];
        for (std::size_t i = 0; i < id.size(); ++i) {
            auto byte = static_cast<unsigned char>(id[i]);
            if (byte < 0x80) {
                doc.out += id[i];
                continue;
            }
            // Decode one character again to spell it in the document's way.
            char32_t c;
            std::size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
            c = byte & (0x3F >> extra);
            for (std::size_t k = 0; k < extra; ++k)
                c = (c << 6) | (static_cast<unsigned char>(id[++i]) & 0x3F);
            if (chance(doc.random, 25))
                put_reference(doc, c);
            else
                put_character(doc, c, true);
        }
        return;
    }
    put_word(doc, true);
    if (chance(doc.random, 30))
        put_reference(doc, one_of(doc.random, name_characters));
}

void put_attribute_value(document &doc, const std::string &type, char quote) {
    if (type == "CDATA" && chance(doc.random, 30)) {
        // A whole value that predicates compare with, spelt literally and by
        // references: A, a&b, <, é, x.
        doc.out += one_of(doc.random, {"A", "&#x41;", "&#65;", "a&amp;b", "a&#38;b", "&lt;",
                                       "\xC3\xA9", "&#xE9;", "x", "&#x78;", "x&amp;"});
        return;
    }
    bool tokens = type != "CDATA";
    bool list = type == "IDREFS" || type == "NMTOKENS";
    if (chance(doc.random, 50))
        put_whitespace(doc, true);
    std::size_t count = list ? 1 + below(doc.random, 4) : 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            put_whitespace(doc, true);
        if (tokens)
            put_token(doc, type);
        else if (chance(doc.random, 15) && !doc.text_entities.empty())
            doc.out += '&' + doc.text_entities[below(doc.random, doc.text_entities.size())] + ';';
        else if (chance(doc.random, 10))
            doc.out += quote == '"' ? "'&quot;&lt;&amp;" : "\"&apos;&gt;";
        else
            put_word(doc, true);
        if (!tokens && chance(doc.random, 40))
            put_character(doc, one_of(doc.random, non_ascii), true);
    }
    if (chance(doc.random, 50))
        put_whitespace(doc, true);
}

const char *const element_names[] = {"a", "b", "c", "item", "x", "a", "b", "\xC3\xBC"};

std::string element_name(document &doc) {
    if (doc.prefix_bound && chance(doc.random, 15))
        return chance(doc.random, 50) ? "p:a" : "p:b";
    if (!doc.latin1 && chance(doc.random, 3))
        return "\xE4\xB8\xAD"; // 中
    return one_of(doc.random, element_names);
}

void put_attributes(document &doc, const std::string &element) {
    std::set<std::string> used;
    bool id_given = false;
    std::size_t count = below(doc.random, 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name, type = "CDATA";
        std::size_t choice = below(doc.random, 10);
        if (choice < 4) {
            for (const attribute_type &declared : doc.typed)
                if (declared.element == element && chance(doc.random, 50))
                    name = declared.name, type = declared.type;
        }
        if (name.empty()) {
            if (choice == 4)
                name = name_of_length(doc.random, name_length(doc.random));
            else if (choice == 5 && !id_given)
                name = "xml:id", type = "xml:id", id_given = true;
            else if (choice == 6 && doc.prefix_bound)
                name = chance(doc.random, 70) ? "p:n" : "p:s";
            else
                name = one_of(doc.random, {"n", "s", "id", "tok", "t\xC3\xA9"});
        }
        if (!used.insert(name).second)
            continue;
        char quote = chance(doc.random, 70) ? '"' : '\'';
        doc.out += ' ' + spelt(doc, name) + "=" + quote;
        put_attribute_value(doc, type, quote);
        doc.out += quote;
    }
}

void put_element(document &doc, const std::string &name, std::size_t depth);

// A run of 3 to 7 sibling elements of few names, with attributes, text
// and whitespace between: what positions and following siblings count.
void put_siblings(document &doc) {
    static const char *const names[] = {"a", "b", "c", "item"};
    for (std::size_t i = 3 + below(doc.random, 5); i > 0; --i) {
        if (chance(doc.random, 50))
            put_whitespace(doc, true);
        std::string name =
            doc.prefix_bound && chance(doc.random, 15) ? "p:a" : one_of(doc.random, names);
        doc.out += '<' + name;
        put_attributes(doc, name);
        doc.out += '>';
        put_text(doc, 1 + below(doc.random, 3));
        doc.out += "</" + name + '>';
    }
}

void put_content(document &doc, std::size_t depth) {
    if (depth < 4 && chance(doc.random, 25))
        put_siblings(doc);
    std::size_t count = below(doc.random, depth > 4 ? 3 : 6);
    std::string previous; // the last child's name: siblings of one name for [N]
    for (std::size_t i = 0; i < count; ++i) {
        switch (below(doc.random, 10)) {
        case 0:
        case 1:
        case 2:
            put_text(doc, 1 + below(doc.random, 5));
            break;
        case 3:
        case 4:
        case 5:
            if (previous.empty() || chance(doc.random, 50))
                previous = element_name(doc);
            put_element(doc, previous, depth + 1);
            break;
        case 6:
            put_cdata(doc);
            break;
        case 7:
            put_comment_or_pi(doc);
            break;
        case 8:
            if (!doc.markup_entities.empty()) {
                doc.out +=
                    '&' + doc.markup_entities[below(doc.random, doc.markup_entities.size())] + ';';
                break;
            }
            [[fallthrough]];
        default:
            put_whitespace(doc, true);
            break;
        }
    }
}

void put_element(document &doc, const std::string &name, std::size_t depth) {
    doc.out += '<' + spelt(doc, name);
    if (depth > 0 && chance(doc.random, 5))
        doc.out += chance(doc.random, 50) ? " xmlns=\"urn:e\"" : " xmlns=\"\"";
    if (depth > 0 && doc.prefix_bound && chance(doc.random, 5))
        doc.out += " xmlns:p=\"urn:other\"";
    put_attributes(doc, name);
    if (chance(doc.random, 15)) {
        doc.out += chance(doc.random, 50) ? "/>" : " />";
        return;
    }
    doc.out += '>';
    if (depth < 7)
        put_content(doc, depth);
    doc.out += "</" + spelt(doc, name) + '>';
}

// An entity value: literal text, references to characters that are not
// markup, and for the markup ones an element.
void put_entity_value(document &doc, bool markup) {
    doc.out += '"';
    if (markup)
        doc.out += one_of(doc.random, {"<b> in </b>", " <a n=' v '> x </a> ", "<c/>"});
    for (std::size_t i = below(doc.random, 4); i > 0; --i) {
        if (chance(doc.random, 40))
            put_whitespace(doc, false);
        else if (chance(doc.random, 30))
            put_reference(doc, one_of(doc.random, non_ascii));
        else
            put_word(doc, false);
    }
    doc.out += "\">";
}

void put_internal_subset(document &doc, const std::string &root) {
    doc.out += "<!DOCTYPE " + root + " [";
    static const char *const types[] = {"ID", "IDREF", "IDREFS", "NMTOKEN", "NMTOKENS", "CDATA"};
    for (const char *element : {"r", "a", "b", "item", "x", "p:a", "\xC3\xBC"}) {
        if (chance(doc.random, 40))
            continue;
        doc.out += "\n<!ATTLIST ";
        doc.out += spelt(doc, element);
        bool id_declared = false;
        std::set<std::string> declared;
        for (std::size_t i = 1 + below(doc.random, 4); i > 0; --i) {
            std::string type = one_of(doc.random, types);
            if (type == "ID" && id_declared)
                type = "NMTOKEN";
            id_declared |= type == "ID";
            std::string name = chance(doc.random, 20)
                                   ? name_of_length(doc.random, name_length(doc.random))
                                   : one_of(doc.random, {"id", "ref", "refs", "tok", "toks", "s"});
            if (!declared.insert(name).second)
                continue;
            doc.typed.push_back({element, name, type});
            doc.out += ' ' + spelt(doc, name) + ' ' + type;
            doc.out += chance(doc.random, 85) ? " #IMPLIED" : " \" d \"";
        }
        doc.out += '>';
    }
    for (std::size_t i = below(doc.random, 3); i > 0; --i) {
        std::string name = 't' + std::to_string(i);
        doc.out += "\n<!ENTITY " + name + ' ';
        put_entity_value(doc, false);
        doc.text_entities.push_back(name);
    }
    if (chance(doc.random, 30)) {
        doc.out += "\n<!ENTITY m ";
        put_entity_value(doc, true);
        doc.markup_entities.push_back("m");
    }
    doc.out += "\n]>";
}

void put_small_document(document &doc) {
    doc.latin1 = chance(doc.random, 15);
    if (!doc.latin1 && chance(doc.random, 3))
        doc.out += "\xEF\xBB\xBF";
    if (doc.latin1)
        doc.out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    else if (chance(doc.random, 50))
        doc.out += one_of(doc.random, {"<?xml version=\"1.0\"?>",
                                       "<?xml version=\"1.0\" "
                                       "encoding=\"UTF-8\"?>",
                                       "<?xml version='1.0' standalone='yes'?>"});
    if (chance(doc.random, 60))
        doc.out += '\n';
    std::string root = chance(doc.random, 85) ? "r" : "item";
    if (chance(doc.random, 60))
        put_internal_subset(doc, root);
    for (std::size_t i = below(doc.random, 3); i > 0; --i) {
        put_comment_or_pi(doc);
        if (chance(doc.random, 50))
            doc.out += '\n';
    }
    doc.out += '<' + root;
    if (chance(doc.random, 30))
        doc.out += " xmlns=\"urn:d\"";
    doc.prefix_bound = chance(doc.random, 40);
    if (doc.prefix_bound)
        doc.out += " xmlns:p=\"urn:p\"";
    put_attributes(doc, root);
    doc.out += '>';
    put_content(doc, 0);
    doc.out += "</" + root + '>';
    for (std::size_t i = below(doc.random, 3); i > 0; --i) {
        if (chance(doc.random, 50))
            doc.out += '\n';
        put_comment_or_pi(doc);
    }
    if (chance(doc.random, 70))
        doc.out += '\n';
    // Cut short now and then: both paths and both modes must fail alike.
    if (chance(doc.random, 3))
        doc.out.resize(below(doc.random, doc.out.size()));
}

constexpr std::size_t text_limit = 10'000'000;

// A text whose node passes libxml2's text limit, or stays just under it,
// with 0 to 10,000 bytes of input after the crossing. The node's length
// counts the bytes of its UTF-8, which a reference or ISO-8859-1 makes
// different from the input's.
void put_large_document(document &doc) {
    doc.latin1 = chance(doc.random, 20);
    if (doc.latin1)
        doc.out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    doc.out += "<r> <a> head </a> <x n=\" v \">";
    bool cdata = chance(doc.random, 35);
    bool under = chance(doc.random, 25);
    std::size_t goal = under ? text_limit - below(doc.random, 64) : text_limit + 1;
    std::size_t node = 0;
    auto add = [&](std::string_view input, std::size_t node_bytes) {
        doc.out += input;
        node += node_bytes;
    };
    if (cdata)
        doc.out += "<![CDATA[";
    // Most of the text in one run, the last megabyte in pieces so that the
    // crossing falls anywhere in a chunk.
    std::size_t bulk = goal - 1'000'000 - below(doc.random, 1000);
    doc.out.append(bulk, 'a');
    node += bulk;
    while (node < goal) {
        std::size_t left = goal - node;
        switch (below(doc.random, cdata ? 4 : 6)) {
        case 0:
            if (left >= 2) {
                doc.out += doc.latin1 ? "\xE9" : "\xC3\xA9";
                node += 2;
                break;
            }
            [[fallthrough]];
        case 1:
            add(" ", 1);
            break;
        case 2:
            if (cdata && left > 1 && chance(doc.random, 5)) {
                add("]]><![CDATA[", 0);
                break;
            }
            [[fallthrough]];
        case 3: {
            std::size_t run = 1 + below(doc.random, std::min<std::size_t>(left, 5000));
            doc.out.append(run, 'b');
            node += run;
            break;
        }
        case 4:
            add("&amp;", 1);
            break;
        default:
            if (left >= 4) {
                add("&#x1F600;", 4);
                break;
            }
            add("\t", 1);
            break;
        }
    }
    // The crossing is here: 0 to 10,000 bytes follow, the end tags among
    // them.
    // Half of them within the 1,000 bytes that once went unnoticed.
    std::size_t after = below(doc.random, chance(doc.random, 50) ? 1'001 : 10'001);
    std::string rest;
    // Under the limit, the text must stay there.
    std::size_t more_text = under ? 0 : below(doc.random, after + 1);
    rest.append(more_text, chance(doc.random, 50) ? 'c' : ' ');
    rest += cdata ? "]]></x>" : "</x>";
    while (rest.size() + 5 < after)
        rest += chance(doc.random, 50) ? " <b/>" : "<!---->";
    rest += "</r>\n";
    doc.out += rest;
}

void write_document(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: random_document SEED COUNT DIR [LARGE [FIRST]]\n");
        return 2;
    }
    std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    std::string dir = argv[3];
    std::uint64_t large = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    std::uint64_t first = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    for (std::uint64_t index = first; index < first + count; ++index) {
        document doc;
        random_source mix{seed * 0x100000001B3u ^ index};
        doc.random.state = next(mix);
        if (large != 0 && index % large == large - 1)
            put_large_document(doc);
        else
            put_small_document(doc);
        write_document(dir + "/" + std::to_string(seed) + "-" + std::to_string(index) + ".xml",
                       doc.out);
    }
    return 0;
}
