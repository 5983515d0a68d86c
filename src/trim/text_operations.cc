#include "text_operations.h"

#include <cstring>

#include "short_copy.h"
#include "space_scan.h"

namespace {

inline bool is_space(xmlChar byte) {
    return is_trimmed_space(byte);
}

using span = kept_part;

// A byte at a time.
namespace portable {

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

// The first byte from begin that normalizing changes (a whitespace byte
// other than a space, or one followed by whitespace), or end.
std::size_t first_change(const xmlChar *source, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end &&
           (source[i] == ' ' ? i + 1 == end || !is_space(source[i + 1]) : !is_space(source[i]))) {
        ++i;
    }
    return i;
}

// Normalizes [i, end) to out, the byte before i being no whitespace.
xmlChar *normalize(xmlChar *out, const xmlChar *source, std::size_t i, std::size_t end) {
    while (i < end) {
        if (is_space(source[i])) {
            *out++ = ' ';
            while (i < end && is_space(source[i])) {
                ++i;
            }
        } else {
            *out++ = source[i++];
        }
    }
    return out;
}

} // namespace portable

#if FENWISK_SSE2_SCAN
namespace sse2 {

// Texts of sixteen bytes or more, but for the short texts below: every
// block is read whole from within the text, its lanes outside the part
// scanned masked off.

unsigned count_trailing_zeros(unsigned mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}

__m128i load(const xmlChar *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// Where the block that holds the bytes from at begins: at itself, or the
// last sixteen bytes of the text.
std::size_t block_base(std::size_t at, std::size_t length) {
    return at + 16 <= length ? at : length - 16;
}

// The lanes [from, to) of a mask, to at most 16.
unsigned lanes_between(std::size_t from, std::size_t to) {
    return (to >= 16 ? 0xFFFFu : first_lanes(to)) & ~first_lanes(from);
}

span trimmed_span(const xmlChar *source, std::size_t length, space_edits edits) {
    span kept{0, length};
    if (edits.trim_leading) {
        while (kept.begin < kept.end) {
            std::size_t base = block_base(kept.begin, length);
            unsigned words = ~lane_mask(space_lanes(load(source + base))) &
                             lanes_between(kept.begin - base, kept.end - base);
            if (words != 0) {
                kept.begin = base + count_trailing_zeros(words);
                break;
            }
            kept.begin = base + 16 < kept.end ? base + 16 : kept.end;
        }
    }
    if (edits.trim_trailing) {
        while (kept.end > kept.begin) {
            std::size_t base = kept.end >= 16 ? kept.end - 16 : 0;
            std::size_t from = kept.begin > base ? kept.begin - base : 0;
            unsigned words =
                ~lane_mask(space_lanes(load(source + base))) & lanes_between(from, kept.end - base);
            if (words != 0) {
                kept.end = base + 32 - static_cast<unsigned>(__builtin_clz(words));
                break;
            }
            kept.end = base + from;
        }
    }
    return kept;
}

// Which lanes normalizing drops: a whitespace byte after a whitespace one
// (preceding: the lane after the byte before the first scanned, if that
// byte is whitespace).
unsigned dropped_lanes(unsigned spaces, unsigned preceding) {
    return spaces & ((spaces << 1) | preceding);
}

std::size_t first_change(const xmlChar *source, std::size_t length, std::size_t begin,
                         std::size_t end) {
    const __m128i space = _mm_set1_epi8(' ');
    unsigned preceding = 0;
    for (std::size_t at = begin; at < end;) {
        std::size_t base = block_base(at, length);
        __m128i bytes = load(source + base);
        __m128i lanes = space_lanes(bytes);
        unsigned scanned = lanes_between(at - base, end - base);
        unsigned spaces = lane_mask(lanes) & scanned;
        unsigned others =
            lane_mask(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, space), lanes)) & scanned;
        // A dropped lane's change begins at the byte before it, which may
        // be the last of the block before.
        unsigned dropped = dropped_lanes(spaces, preceding << (at - base));
        if ((others | dropped) != 0) {
            std::size_t other = base + (others ? count_trailing_zeros(others) : 16);
            std::size_t drop = base + (dropped ? count_trailing_zeros(dropped) : 17) - 1;
            return other < drop ? other : drop;
        }
        preceding = spaces >> 15;
        at = base + 16;
    }
    return end;
}

// Writes the scanned lanes of one block normalized at out: each whitespace
// lane as a space, each dropped lane left out. A whole block that drops
// nothing is stored at once; otherwise each run of kept lanes is stored as
// sixteen bytes from its first, so that out must have room for fifteen
// bytes more than it is given.
[[gnu::always_inline]] inline xmlChar *normalize_block(xmlChar *out, __m128i bytes,
                                                       unsigned scanned, unsigned &preceding,
                                                       xmlChar (&block)[32]) {
    __m128i lanes = space_lanes(bytes);
    unsigned spaces = lane_mask(lanes) & scanned;
    unsigned dropped = dropped_lanes(spaces, preceding) | (~scanned & 0xFFFFu);
    preceding = spaces >> 15;
    __m128i edited =
        _mm_or_si128(_mm_andnot_si128(lanes, bytes), _mm_and_si128(lanes, _mm_set1_epi8(' ')));
    if (dropped == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), edited);
        return out + 16;
    }
    // The upper half is only read past a run's end, and stored where the
    // next run or the end goes.
    _mm_store_si128(reinterpret_cast<__m128i *>(block), edited);
    _mm_store_si128(reinterpret_cast<__m128i *>(block + 16), edited);
    for (unsigned kept = ~dropped & 0xFFFFu; kept != 0; kept &= kept + (kept & -kept)) {
        unsigned first = count_trailing_zeros(kept);
        unsigned run = count_trailing_zeros(~(kept >> first));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), load(block + first));
        out += run;
    }
    return out;
}

// Normalizes [i, end) of a text of length bytes to out, the byte before i
// being no whitespace. The write position never passes the read position,
// and a block's runs reach at most 31 bytes past its start: while the next
// block is whole, it is read before this one is written; the last 31
// bytes or fewer are read, normalized into a buffer of this function's and
// copied.
xmlChar *normalize(xmlChar *out, const xmlChar *source, std::size_t length, std::size_t i,
                   std::size_t end) {
    unsigned preceding = 0;
    alignas(16) xmlChar block[32];
    bool loaded = end - i >= 32;
    __m128i bytes = _mm_setzero_si128();
    if (loaded) {
        bytes = load(source + i);
        for (; end - i >= 32; i += 16) {
            __m128i next = load(source + i + 16);
            out = normalize_block(out, bytes, 0xFFFFu, preceding, block);
            bytes = next;
        }
    }
    if (i == end) {
        return out;
    }
    xmlChar edited[64];
    xmlChar *at = edited;
    if (end - i >= 16) {
        // Read before the blocks before it were written, which may reach it.
        at = normalize_block(at, loaded ? bytes : load(source + i), 0xFFFFu, preceding, block);
        i += 16;
    }
    if (i < end) {
        // Only the lanes from i of this block are unwritten yet.
        std::size_t base = block_base(i, length);
        preceding <<= i - base;
        at = normalize_block(at, load(source + base), lanes_between(i - base, end - base),
                             preceding, block);
    }
    std::size_t size = static_cast<std::size_t>(at - edited);
    copy_short(out, edited, size);
    return out + size;
}

// A text of at most 64 bytes, below sixteen too, by short_scan's one read.
using short_scan::short_text;

[[gnu::noinline]] bool short_text_changes(const xmlChar *source, std::size_t length,
                                          space_edits edits) {
    xmlChar edited[80];
    short_text text = short_scan::read(source, length, edits, edited, short_scan::no_more);
    return text.begin != 0 || text.end != length ||
           (edits.normalize && (text.dropped | text.other) != 0);
}

[[gnu::noinline]] std::size_t edit_short_text(xmlChar *destination, const xmlChar *source,
                                              std::size_t length, space_edits edits) {
    xmlChar edited[80];
    short_text text = short_scan::read(source, length, edits, edited, short_scan::no_more);
    bool in_place = destination == source && text.begin == 0;
    if (!edits.normalize) {
        std::size_t size = text.end - text.begin;
        if (!in_place) {
            std::memmove(destination, source + text.begin, size);
        }
        if (!in_place || size != length) {
            destination[size] = '\0';
        }
        return size;
    }
    if (in_place && text.end == length && (text.dropped | text.other) == 0) {
        return length; // unchanged, and never written to
    }
    xmlChar result[80];
    std::size_t size = short_scan::normalized_runs(text, edited, result);
    copy_short(destination, result, size);
    destination[size] = '\0';
    return size;
}

} // namespace sse2
#endif

// The scans of either path.
template <scan_path path> struct scans {
    static span trimmed_span(const xmlChar *source, std::size_t length, space_edits edits) {
        return portable::trimmed_span(source, length, edits);
    }
    static std::size_t first_change(const xmlChar *source, std::size_t, std::size_t begin,
                                    std::size_t end) {
        return portable::first_change(source, begin, end);
    }
    static xmlChar *normalize(xmlChar *out, const xmlChar *source, std::size_t, std::size_t i,
                              std::size_t end) {
        return portable::normalize(out, source, i, end);
    }
};

#if FENWISK_SSE2_SCAN
// Only for texts longer than the short ones edit_space_on takes apart.
template <> struct scans<scan_path::sse2> {
    static span trimmed_span(const xmlChar *source, std::size_t length, space_edits edits) {
        return sse2::trimmed_span(source, length, edits);
    }
    static std::size_t first_change(const xmlChar *source, std::size_t length, std::size_t begin,
                                    std::size_t end) {
        return sse2::first_change(source, length, begin, end);
    }
    static xmlChar *normalize(xmlChar *out, const xmlChar *source, std::size_t length,
                              std::size_t i, std::size_t end) {
        return sse2::normalize(out, source, length, i, end);
    }
};
#endif

#if FENWISK_SSE2_SCAN
namespace sse2 {

// A text of at most sixteen bytes in one block.
span short_trimmed_span(const xmlChar *source, std::size_t length, space_edits edits) {
    unsigned words = ~lane_mask(space_lanes(load_up_to_16(source, length))) & first_lanes(length);
    span kept{0, length};
    if (edits.trim_leading) {
        kept.begin = words ? count_trailing_zeros(words) : length;
    }
    if (edits.trim_trailing) {
        kept.end = words ? 32 - static_cast<std::size_t>(__builtin_clz(words)) : kept.begin;
    }
    return kept;
}

} // namespace sse2
#endif

// The two operations on a text of any length, by the scans of the path.
template <scan_path path>
[[gnu::noinline]] bool change_by(const xmlChar *source, std::size_t length, space_edits edits) {
    span kept = scans<path>::trimmed_span(source, length, edits);
    if (kept.begin != 0 || kept.end != length) {
        return true;
    }
    // Only a run of more than one byte, or a lone byte other than a space, changes.
    return edits.normalize && scans<path>::first_change(source, length, 0, length) != length;
}

template <scan_path path>
[[gnu::noinline]] std::size_t edit_by(xmlChar *destination, const xmlChar *source,
                                      std::size_t length, space_edits edits) {
    span kept = scans<path>::trimmed_span(source, length, edits);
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
        i = scans<path>::first_change(source, length, i, kept.end);
        if (i == length) {
            return length;
        }
    }
    // The write position never passes the read position, so this works in place.
    xmlChar *out =
        scans<path>::normalize(destination + (in_place ? i : 0), source, length, i, kept.end);
    *out = '\0';
    return static_cast<std::size_t>(out - destination);
}

} // namespace

// By the length of the text, each way out of line, so that a short text
// pays for no more than its own.
template <scan_path path>
bool space_edits_change_on(const xmlChar *source, std::size_t length, space_edits edits) {
#if FENWISK_SSE2_SCAN
    if constexpr (path == scan_path::sse2) {
        if (length == 0) {
            return false;
        }
        if (length <= 64) {
            return sse2::short_text_changes(source, length, edits);
        }
    }
#endif
    return change_by<path>(source, length, edits);
}

template <scan_path path>
std::size_t edit_space_on(xmlChar *destination, const xmlChar *source, std::size_t length,
                          space_edits edits) {
#if FENWISK_SSE2_SCAN
    if constexpr (path == scan_path::sse2) {
        if (length == 0) {
            return edit_by<scan_path::portable>(destination, source, length, edits);
        }
        if (length <= 64) {
            return sse2::edit_short_text(destination, source, length, edits);
        }
    }
#endif
    return edit_by<path>(destination, source, length, edits);
}

template <scan_path path>
kept_part trimmed_part_on(const xmlChar *source, std::size_t length, space_edits edits) {
#if FENWISK_SSE2_SCAN
    if constexpr (path == scan_path::sse2) {
        if (length <= 16) {
            return sse2::short_trimmed_span(source, length, edits);
        }
    }
#endif
    return scans<path>::trimmed_span(source, length, edits);
}

template kept_part trimmed_part_on<scan_path::portable>(const xmlChar *, std::size_t, space_edits);
template bool space_edits_change_on<scan_path::portable>(const xmlChar *, std::size_t, space_edits);
template std::size_t edit_space_on<scan_path::portable>(xmlChar *, const xmlChar *, std::size_t,
                                                        space_edits);
#if FENWISK_SSE2_SCAN
template kept_part trimmed_part_on<scan_path::sse2>(const xmlChar *, std::size_t, space_edits);
template bool space_edits_change_on<scan_path::sse2>(const xmlChar *, std::size_t, space_edits);
template std::size_t edit_space_on<scan_path::sse2>(xmlChar *, const xmlChar *, std::size_t,
                                                    space_edits);
#endif

kept_part trimmed_part(const xmlChar *source, std::size_t length, space_edits edits) {
    return trimmed_part_on<scan_path_built>(source, length, edits);
}

bool space_edits_change(const xmlChar *source, std::size_t length, space_edits edits) {
    return space_edits_change_on<scan_path_built>(source, length, edits);
}

std::size_t edit_space(xmlChar *destination, const xmlChar *source, std::size_t length,
                       space_edits edits) {
    return edit_space_on<scan_path_built>(destination, source, length, edits);
}
