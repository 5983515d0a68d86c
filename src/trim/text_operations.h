// Whitespace operations on UTF-8 text, sixteen bytes at a time where the
// processor allows (space_scan.h). Whitespace is exactly tab, line feed,
// vertical tab, form feed, carriage return and space; no byte from 0x80 up
// is whitespace, so multi-byte characters are copied whole.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>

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

// A text of at most short_text_length bytes, edited into room of the
// caller's and followed by sixteen zeros, so that a scan of the result may
// read it sixteen bytes at a time: most texts of a document are this short.
constexpr std::size_t short_text_length = 64;
struct short_text_room {
    alignas(16) xmlChar bytes[short_text_length + 16];
};
std::size_t edit_short_space(const xmlChar *source, std::size_t length, space_edits edits,
                             short_text_room &result);

// Whether the edits would change the length bytes at source.
bool space_edits_change(const xmlChar *source, std::size_t length, space_edits edits);

// Writes the edited text, zero-terminated, to destination, which may be
// source itself; returns its length.
std::size_t edit_space(xmlChar *destination, const xmlChar *source, std::size_t length,
                       space_edits edits);

// The same four by either scan path (space_scan.h), for the tests; the
// four above take scan_path_built.
template <scan_path path>
std::size_t edit_short_space_on(const xmlChar *source, std::size_t length, space_edits edits,
                                short_text_room &result);
template <scan_path path>
kept_part trimmed_part_on(const xmlChar *source, std::size_t length, space_edits edits);
template <scan_path path>
bool space_edits_change_on(const xmlChar *source, std::size_t length, space_edits edits);
template <scan_path path>
std::size_t edit_space_on(xmlChar *destination, const xmlChar *source, std::size_t length,
                          space_edits edits);
