/*
 * Classifies one reference by finding the first ';' within the given bytes and reading what stands
 * before it, as a number after '#' or else as a name compared with the predefined ones. The length
 * is set as soon as the ';' is found, so it holds for every result except unterminated. The
 * leading '&' is assumed, not checked.
 */
#include "references.h"

#include <libxml/chvalid.h>

#include <cstring>

namespace {

int digit_value(unsigned char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

reference read_reference(const unsigned char *text, std::size_t size) {
    reference result{reference_reading::unterminated};
    const auto *semicolon = static_cast<const unsigned char *>(std::memchr(text, ';', size));
    if (!semicolon) {
        return result;
    }
    result.length = static_cast<std::size_t>(semicolon - text) + 1;
    const unsigned char *name = text + 1;
    if (name < semicolon && *name == '#') {
        // Only a small x marks hexadecimal: "&#X41;" is read as decimal and stops at the X as
        // not_a_reference.
        bool hex = name + 1 < semicolon && name[1] == 'x';
        const unsigned char *digit = name + (hex ? 2 : 1);
        if (digit == semicolon) {
            result.reading = reference_reading::not_allowed; // no character at all
            return result;
        }
        // Leading zeros are allowed, however many; past the last character
        // the value only has to stay out of range.
        unsigned long code = 0;
        for (; digit < semicolon; ++digit) {
            int value = digit_value(*digit, hex);
            if (value < 0) {
                result.reading = reference_reading::not_a_reference;
                return result;
            }
            // Once past 0x10FFFF the value is frozen, so no number of digits can overflow it. For
            // "&#x41;" it goes 4, then 4 * 16 + 1 = 65.
            code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + static_cast<unsigned>(value);
        }
        result.reading = code <= 0x10FFFF && xmlIsCharQ(code) ? reference_reading::character
                                                              : reference_reading::not_allowed;
        // Set for a refused character too: "&#0;" gives not_allowed with code 0.
        result.code = static_cast<unsigned>(code);
        return result;
    }
    static const struct {
        const char *name;
        unsigned char character;
    } predefined[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::size_t length = static_cast<std::size_t>(semicolon - name);
    for (const auto &entity : predefined) {
        // Comparing lengths first keeps memcmp within both names and stops "am" from matching
        // "amp". "&;" has length 0, matches none and ends as other_entity.
        if (std::strlen(entity.name) == length && std::memcmp(entity.name, name, length) == 0) {
            result.reading = reference_reading::character;
            result.code = entity.character;
            return result;
        }
    }
    result.reading = reference_reading::other_entity;
    return result;
}
