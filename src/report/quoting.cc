/*
 * Decides which bytes of a name or a line are shown as they are and spells out the rest. The UTF-8
 * length test is the base: the check for control characters and the step that splits a line into
 * units both rest on it. Names are quoted whole, with octal escapes, while lines get hex escapes
 * in place. The caret line is built from the same units as the escaped line, so an escape widens
 * both equally.
 */
#include "quoting.h"

#include <cstring>

namespace {

unsigned char byte_at(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

bool is_c0_or_del(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// U+0080 to U+009F, encoded.
bool is_c1_sequence(std::string_view text, std::size_t at, std::size_t length) {
    // C2 80 to C2 9F match, while C2 A0 is U+00A0 and passes. The length is tested first, so the
    // second byte is read only where utf8_length has found one.
    return length == 2 && byte_at(text, at) == 0xC2 && byte_at(text, at + 1) < 0xA0;
}

const char hex_digits[] = "0123456789abcdef";

void append_hex(std::string &out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// One step of escaped_text: the bytes from at that go together, and whether
// they are shown escaped.
std::size_t next_unit(std::string_view text, std::size_t at, std::string_view kept, bool &escaped) {
    unsigned char byte = byte_at(text, at);
    if (byte < 0x80) {
        // kept can spare only single control bytes; broken bytes and C1 sequences are escaped
        // whatever it holds.
        escaped = is_c0_or_del(byte) && kept.find(static_cast<char>(byte)) == kept.npos;
        return 1;
    }
    std::size_t length = utf8_length(text, at);
    // A broken byte is a unit by itself, so the byte after it is tried afresh as a lead.
    if (length == 0) {
        escaped = true;
        return 1;
    }
    escaped = is_c1_sequence(text, at, length);
    return length;
}

} // namespace

std::size_t utf8_length(std::string_view text, std::size_t at) {
    unsigned char lead = byte_at(text, at);
    std::size_t length = 0;
    // The narrowed ranges shut out what the lead alone cannot: E0 9F BF would be U+07FF, which
    // fits in two bytes, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
    // U+110000.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte_at(text, at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

bool holds_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        unsigned char byte = byte_at(text, at);
        if (is_c0_or_del(byte)) {
            return true;
        }
        if (byte < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = utf8_length(text, at);
        // A lone 0x9B counts as a control character and a lone 0xE9 does not, though next_unit
        // escapes both.
        if (length == 0 ? byte < 0xA0 : is_c1_sequence(text, at, length)) {
            return true;
        }
        at += length == 0 ? 1 : length;
    }
    return false;
}

bool git_quotes(std::string_view path) {
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (is_c0_or_del(byte) || byte >= 0x80 || c == '"' || c == '\\') {
            return true;
        }
    }
    return false;
}

std::string c_quoted(std::string_view text) {
    static const char named[] = "\a\b\t\n\v\f\r\"\\";
    static const char letters[] = "abtnvfr\"\\";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // strchr also finds the terminating null, so a zero byte is kept from it and becomes \000
        // below. The two tables run in parallel: a line end is at index 3 of named, and letters[3]
        // is n.
        const char *found = c != '\0' ? std::strchr(named, c) : nullptr;
        if (found) {
            out += '\\';
            out += letters[found - named];
        } else if (is_c0_or_del(byte) || byte >= 0x80) {
            out += '\\';
            // Three digits each time, so that a digit following in the text is not read into the
            // escape: 0xC3 is 195 and gives \303.
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    return out += '"';
}

bool name_needs_quotes(std::string_view name) {
    return (!name.empty() && name.front() == '"') || holds_control(name);
}

std::string printable_name(std::string_view name) {
    return name_needs_quotes(name) ? c_quoted(name) : std::string(name);
}

std::string escaped_text(std::string_view text, std::string_view kept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool escaped = false;
        std::size_t length = next_unit(text, at, kept, escaped);
        for (std::size_t i = at; i < at + length; ++i) {
            if (escaped) {
                append_hex(out, byte_at(text, i));
            } else {
                out += text[i];
            }
        }
        at += length;
    }
    return out;
}

std::string caret_under_escaped(std::string_view line, std::string_view caret) {
    std::size_t column = caret.find('^');
    if (column == caret.npos) {
        return std::string(caret);
    }
    std::string out;
    // column counts bytes of line. With the bytes a, 0x01, b and the caret at column 2, a gives
    // one space and 0x01 four, so the caret lands at column 5, where b stands after its escaped
    // neighbour.
    for (std::size_t at = 0; at < line.size() && at < column;) {
        bool escaped = false;
        std::size_t length = next_unit(line, at, "\t", escaped);
        for (std::size_t i = at; i < at + length && i < column; ++i) {
            out += escaped ? "    " : line[i] == '\t' ? "\t" : " ";
        }
        at += length;
    }
    out.append(caret.substr(column));
    return out;
}
