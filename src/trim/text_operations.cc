#include "text_operations.h"

#include <cstring>

namespace {

inline bool is_space(xmlChar byte) {
    return is_trimmed_space(byte);
}

// The part of the source that the trims keep: [begin, end).
struct span {
    std::size_t begin;
    std::size_t end;
};

span trimmed_span(const xmlChar *source, std::size_t length, space_edits edits) {
    span kept{0, length};
    if (edits.trim_leading) {
        while (kept.begin < kept.end && is_space(source[kept.begin])) {
            ++kept.begin;
        }
    }
    if (edits.trim_trailing) {
        while (kept.end > kept.begin && is_space(source[kept.end - 1])) {
            --kept.end;
        }
    }
    return kept;
}

} // namespace

bool space_edits_change(const xmlChar *source, std::size_t length, space_edits edits) {
    span kept = trimmed_span(source, length, edits);
    if (kept.begin != 0 || kept.end != length) {
        return true;
    }
    if (edits.normalize) {
        // Only a run of more than one byte, or a lone byte other than a space, changes.
        for (std::size_t i = 0; i < length; ++i) {
            if (is_space(source[i]) &&
                (source[i] != ' ' || (i + 1 < length && is_space(source[i + 1])))) {
                return true;
            }
        }
    }
    return false;
}

std::size_t edit_space(xmlChar *destination, const xmlChar *source, std::size_t length,
                       space_edits edits) {
    span kept = trimmed_span(source, length, edits);
    // In place, the bytes before the first change are already where they
    // belong: they are only read, and an unchanged text is never written to.
    bool in_place = destination == source && kept.begin == 0;
    if (!edits.normalize) {
        std::size_t size = kept.end - kept.begin;
        if (!in_place) {
            std::memmove(destination, source + kept.begin, size);
        }
        if (!in_place || size != length) {
            destination[size] = '\0';
        }
        return size;
    }
    std::size_t i = kept.begin;
    if (in_place) {
        while (i < kept.end && (source[i] == ' ' ? i + 1 == kept.end || !is_space(source[i + 1])
                                                 : !is_space(source[i]))) {
            ++i;
        }
        if (i == length) {
            return length;
        }
    }
    // The write position never passes the read position, so this works in place.
    xmlChar *out = destination + (in_place ? i : 0);
    while (i < kept.end) {
        if (is_space(source[i])) {
            *out++ = ' ';
            while (i < kept.end && is_space(source[i])) {
                ++i;
            }
        } else {
            *out++ = source[i++];
        }
    }
    *out = '\0';
    return static_cast<std::size_t>(out - destination);
}
