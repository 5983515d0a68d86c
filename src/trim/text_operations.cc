#include "text_operations.h"

#include <cstring>

bool is_space_byte(unsigned char byte) {
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

xmlChar *trim_leading_space(xmlChar *destination, const xmlChar *source) {
    while (is_space_byte(*source)) {
        ++source;
    }
    std::memcpy(destination, source, std::strlen(reinterpret_cast<const char *>(source)) + 1);
    return destination;
}

xmlChar *trim_trailing_space(xmlChar *destination, const xmlChar *source) {
    std::size_t kept = std::strlen(reinterpret_cast<const char *>(source));
    while (kept > 0 && is_space_byte(source[kept - 1])) {
        --kept;
    }
    std::memcpy(destination, source, kept);
    destination[kept] = '\0';
    return destination;
}

xmlChar *normalize_space(xmlChar *destination, const xmlChar *source) {
    xmlChar *out = destination;
    while (*source != '\0') {
        if (is_space_byte(*source)) {
            *out++ = ' ';
            while (is_space_byte(*source)) {
                ++source;
            }
        } else {
            *out++ = *source++;
        }
    }
    *out = '\0';
    return destination;
}
