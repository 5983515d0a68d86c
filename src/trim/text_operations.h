// Whitespace operations on UTF-8 text, sixteen bytes at a time where the
// processor allows (space_scan.h). Whitespace is exactly tab, line feed,
// vertical tab, form feed, carriage return and space; no byte from 0x80 up
// is whitespace, so multi-byte characters are copied whole.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "space_scan.h"

// Whether the byte is in the set trimming removes (wider than XML's white
// space, which has no vertical tab or form feed).
constexpr bool is_trimmed_space(unsigned char byte) {
    return byte == ' ' || static_cast<unsigned>(byte - 0x09) < 5;
}

// Any mix of three edits, applied in this order in one pass: the leading
// whitespace dropped, the trailing whitespace dropped, every run of
// whitespace replaced by one space.
struct space_edits {
    bool trim_leading = false;
    bool trim_trailing = false;
    bool normalize = false;
};

// What a run of whitespace becomes, by where it stands in the text: the
// rule edit_space applies a byte at a time (in its own words, which cost
// less there), and edit_space_units to a text's own bytes; the tests hold
// the two to the same results.
enum class space_run : unsigned char { kept, dropped, one_space };
inline space_run space_run_result(space_edits edits, bool at_start, bool at_end) {
    if ((at_start && edits.trim_leading) || (at_end && edits.trim_trailing)) {
        return space_run::dropped;
    }
    return edits.normalize ? space_run::one_space : space_run::kept;
}

// One unit of a text read as written (a byte, a line end, a reference),
// which stands for one character: where the next begins, whether it is
// whitespace, and whether it stands for a space alone.
struct space_unit {
    std::size_t end;
    bool space;
    bool lone_space;
};

// The edits of edit_space, for a text read as units rather than as the
// characters they stand for, so that it is edited where it is written.
// reader.skip_plain(at, end, inner) is past the units from at that are
// surely no whitespace, and with inner also past each lone space between
// two of them, which no edits change (an inner run is kept or made one
// space); reader.next(at, unit) reads the unit at at (or a stretch of
// whitespace units, which is no lone space); reader.change(begin,
// end, one_space) is told of each maximal run of whitespace units that the
// edits change, in order: dropped, or made one space. False when a unit
// cannot be read or a change cannot be made.
template <class Reader>
bool edit_space_units(Reader &reader, std::size_t begin, std::size_t end, space_edits edits) {
    std::size_t at = begin;
    space_unit unit{};
    while (at < end) {
        // Past the start, the unit before at is no whitespace.
        at = reader.skip_plain(at, end, at != begin);
        if (at == end) {
            break;
        }
        if (!reader.next(at, unit)) {
            return false;
        }
        if (!unit.space) {
            at = unit.end;
            continue;
        }
        std::size_t run = at;
        bool lone = unit.lone_space;
        at = unit.end;
        while (at < end) {
            if (!reader.next(at, unit)) {
                return false;
            }
            if (!unit.space) {
                break;
            }
            lone = false;
            at = unit.end;
        }
        space_run result = space_run_result(edits, run == begin, at == end);
        if ((result == space_run::dropped || (result == space_run::one_space && !lone)) &&
            !reader.change(run, at, result == space_run::one_space)) {
            return false;
        }
        if (at < end) {
            at = unit.end; // the unit after the run is no whitespace
        }
    }
    return true;
}

// What the trims keep of a text, [begin, end): all that edit_space makes of
// it when the edits do not normalize, found without writing a byte.
struct kept_part {
    std::size_t begin;
    std::size_t end;
};
kept_part trimmed_part(const xmlChar *source, std::size_t length, space_edits edits);

// Whether the edits would change the length bytes at source.
bool space_edits_change(const xmlChar *source, std::size_t length, space_edits edits);

// Writes the edited text, zero-terminated, to destination, which may be
// source itself; returns its length.
std::size_t edit_space(xmlChar *destination, const xmlChar *source, std::size_t length,
                       space_edits edits);

// The same three by either scan path (space_scan.h), for the tests; the
// three above take scan_path_built.
template <scan_path path>
kept_part trimmed_part_on(const xmlChar *source, std::size_t length, space_edits edits);
template <scan_path path>
bool space_edits_change_on(const xmlChar *source, std::size_t length, space_edits edits);
template <scan_path path>
std::size_t edit_space_on(xmlChar *destination, const xmlChar *source, std::size_t length,
                          space_edits edits);

#if FENWISK_SSE2_SCAN
// A text of at most 64 bytes in one go, for edit_space and for a writer
// that escapes the result as it writes it: all of it read into at most four
// blocks (the last one the sixteen bytes that end the text; below sixteen
// bytes one block, zeros above the text), its lanes made into masks of 64,
// so that the trims, the runs normalizing drops and the bytes it changes
// are bit operations.
namespace short_scan {

constexpr std::size_t longest = 64;

struct short_text {
    std::uint64_t spaces;   // whitespace lanes
    std::uint64_t other;    // whitespace lanes other than a space
    std::size_t begin, end; // what the trims keep
    std::uint64_t kept;     // its lanes
    std::uint64_t dropped;  // lanes normalizing drops within it
};

// For a reader that wants nothing more of the blocks.
inline void no_more(__m128i, unsigned, std::size_t) {}

// Reads the text, with each whitespace byte made a space in edited (its
// lanes at the same offsets). Each block also goes to more(bytes, shift,
// offset): a lane mask of it, shifted right by shift and left by offset,
// is one of the text's lanes.
template <class More>
[[gnu::always_inline]] inline short_text read(const xmlChar *source, std::size_t length,
                                              space_edits edits, xmlChar (&edited)[80],
                                              More &&more) {
    const __m128i space = _mm_set1_epi8(' ');
    short_text text{0, 0, 0, length, 0, 0};
    // The block's lanes from offset - at, as the text's from offset.
    auto take = [&](__m128i bytes, std::size_t at, std::size_t offset) {
        __m128i lanes = space_lanes(bytes);
        unsigned shift = static_cast<unsigned>(offset - at);
        text.spaces |= static_cast<std::uint64_t>(lane_mask(lanes) >> shift) << offset;
        text.other |= static_cast<std::uint64_t>(
                          lane_mask(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, space), lanes)) >> shift)
                      << offset;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(edited + at),
                         _mm_or_si128(_mm_andnot_si128(lanes, bytes), _mm_and_si128(lanes, space)));
        more(bytes, shift, offset);
    };
    if (length < 16) {
        take(load_up_to_16(source, length), 0, 0);
    } else {
        for (std::size_t offset = 0;; offset += 16) {
            // The last block ends with the text; its lanes before offset were read already.
            bool last = offset + 16 >= length;
            std::size_t at = last ? length - 16 : offset;
            take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at)), at, offset);
            if (last) {
                break;
            }
        }
    }
    std::uint64_t all = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    std::uint64_t words = ~text.spaces & all;
    if (edits.trim_leading) {
        text.begin = words ? static_cast<std::size_t>(__builtin_ctzll(words)) : length;
    }
    if (edits.trim_trailing) {
        text.end = words ? 64 - static_cast<std::size_t>(__builtin_clzll(words)) : text.begin;
    }
    text.kept = text.end == text.begin
                    ? 0
                    : ((text.end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << text.end) - 1) &
                       ~((std::uint64_t{1} << text.begin) - 1));
    // A run's first lane stays, as a space; so does the first kept lane,
    // with nothing kept before it.
    text.dropped = text.spaces & (text.spaces << 1) & text.kept & (text.kept << 1);
    text.other &= text.kept;
    return text;
}

// The kept lanes, normalized, at result, which has room for 80 bytes;
// returns how many. Each run goes out sixteen bytes at a time, the last
// move's bytes past the run overwritten by the next or past the end.
[[gnu::always_inline]] inline std::size_t
normalized_runs(const short_text &text, const xmlChar (&edited)[80], xmlChar *result) {
    std::size_t size = 0;
    for (std::uint64_t runs = text.kept & ~text.dropped; runs != 0; runs &= runs + (runs & -runs)) {
        unsigned first = static_cast<unsigned>(__builtin_ctzll(runs));
        std::uint64_t from = ~(runs >> first);
        unsigned count = from == 0 ? 64 - first : static_cast<unsigned>(__builtin_ctzll(from));
        for (unsigned moved = 0; moved < count; moved += 16) {
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(result + size + moved),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(edited + first + moved)));
        }
        size += count;
    }
    return size;
}

} // namespace short_scan
#endif
