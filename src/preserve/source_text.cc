#include "source_text.h"

#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "error_handlers.h"
#include "references.h"
#include "space_scan.h"
#include "text_operations.h"

namespace {

struct unit {
    std::size_t end; // where the next one begins
    unsigned char bytes[4];
    unsigned char length;
    bool space;
};

// A character reference or one of the five predefined entities, which the
// parser has already checked; whatever else stands behind '&' is refused.
bool read_text_reference(const unsigned char *bytes, std::size_t at, std::size_t end, unit &out) {
    reference read = read_reference(bytes + at, end - at);
    if (read.reading != reference_reading::character) {
        return false;
    }
    out.end = at + read.length;
    out.length =
        static_cast<unsigned char>(xmlCopyCharMultiByte(out.bytes, static_cast<int>(read.code)));
    out.space = read.code < 0x80 && is_trimmed_space(static_cast<unsigned char>(read.code));
    return true;
}

bool read_unit(const source_span &span, std::size_t at, unit &out) {
    const unsigned char *bytes = span.bytes;
    std::size_t end = span.range.end;
    unsigned char byte = bytes[at];
    if (byte == '&') {
        return read_text_reference(bytes, at, end, out);
    }
    out.end = at + 1;
    out.space = is_trimmed_space(byte);
    if (byte == '\r' || (span.form == value_form::attribute && out.space)) {
        // A CR LF pair is one line end; a line end is a line feed in
        // content and, like a tab, a space in an attribute value.
        if (byte == '\r' && at + 1 < end && bytes[at + 1] == '\n') {
            out.end = at + 2;
        }
        out.bytes[0] = span.form == value_form::attribute ? ' ' : '\n';
        out.length = 1;
        return true;
    }
    if (span.encoding->single_byte) {
        out.length = span.encoding->length[byte];
        std::memcpy(out.bytes, span.encoding->utf8[byte], 4);
        return out.length > 0;
    }
    out.bytes[0] = byte;
    out.length = 1;
    return true;
}

struct conversion {
    int status;
    int produced; // bytes of UTF-8
    xmlChar utf8[16];
};

conversion convert(xmlCharEncodingHandler *handler, const unsigned char *bytes, int length) {
    conversion result{-1, 0, {}};
    xmlBuffer *in = xmlBufferCreate();
    xmlBuffer *out = xmlBufferCreate();
    // libxml2's message for a byte it cannot convert shows four bytes of
    // the input, however short: let them be zeros rather than unset.
    if (in && in->content) {
        std::memset(in->content, 0, in->size);
    }
    if (in && out && xmlBufferAdd(in, bytes, length) == 0) {
        result.status = xmlCharEncInFunc(handler, out, in);
        result.produced = xmlBufferLength(out);
        if (result.produced <= static_cast<int>(sizeof result.utf8)) {
            std::memcpy(result.utf8, xmlBufferContent(out),
                        static_cast<std::size_t>(result.produced));
        }
    }
    xmlBufferFree(in);
    xmlBufferFree(out);
    return result;
}

bool is_one_character(const conversion &converted) {
    int length = converted.produced;
    return converted.status >= 0 && length > 0 && length <= 4 &&
           xmlGetUTF8Char(converted.utf8, &length) >= 0 && length == converted.produced;
}

// A byte that is no character alone must be none at the start of two
// either: a byte that begins a longer character makes the encoding one
// whose offsets cannot be counted in characters.
bool begins_nothing(xmlCharEncodingHandler *handler, unsigned char byte) {
    for (unsigned next = 1; next < 256; ++next) {
        unsigned char pair[2] = {byte, static_cast<unsigned char>(next)};
        if (convert(handler, pair, 2).produced > 0) {
            return false;
        }
    }
    return true;
}

bool describe_byte(xmlCharEncodingHandler *handler, unsigned char byte, source_encoding &encoding) {
    conversion converted = convert(handler, &byte, 1);
    if (is_one_character(converted)) {
        std::memcpy(encoding.utf8[byte], converted.utf8,
                    static_cast<std::size_t>(converted.produced));
        encoding.length[byte] = static_cast<unsigned char>(converted.produced);
        // The markup and the whitespace must be the ASCII bytes themselves.
        return byte >= 0x80 || (converted.produced == 1 && converted.utf8[0] == byte);
    }
    return byte >= 0x80 && converted.produced == 0 && begins_nothing(handler, byte);
}

} // namespace

namespace {

// Each encoding is described once a run, whatever the number of files in
// it: the byte-by-byte probe costs more than the parse of a small file.
struct described_encoding {
    std::string name;
    bool editable;
    source_encoding encoding;
};
std::mutex described_lock;
std::vector<described_encoding> &described() {
    static std::vector<described_encoding> encodings;
    return encodings;
}

bool probe_source_encoding(const char *encoder_name, source_encoding &encoding);

} // namespace

bool describe_source_encoding(const char *encoder_name, source_encoding &encoding) {
    encoding = {};
    if (!encoder_name || !*encoder_name || std::strcmp(encoder_name, "UTF-8") == 0) {
        return true;
    }
    std::lock_guard<std::mutex> hold(described_lock);
    for (const described_encoding &known : described()) {
        if (known.name == encoder_name) {
            encoding = known.encoding;
            return known.editable;
        }
    }
    bool editable = probe_source_encoding(encoder_name, encoding);
    described().push_back({encoder_name, editable, encoding});
    return editable;
}

namespace {

bool probe_source_encoding(const char *encoder_name, source_encoding &encoding) {
    // A converter of our own, so that the parser's keeps its state; the
    // conversion failures it is asked to show are expected, and not shown.
    xmlCharEncodingHandler *handler = xmlFindCharEncodingHandler(encoder_name);
    if (!handler) {
        return false;
    }
    bool single_byte = true;
    {
        libxml2_messages_dropped quiet;
        for (unsigned value = 1; value < 256 && single_byte; ++value) {
            single_byte = describe_byte(handler, static_cast<unsigned char>(value), encoding);
        }
    }
    xmlCharEncCloseFunc(handler);
    encoding.single_byte = true;
    return single_byte;
}

} // namespace

namespace {

// What a byte of a span is, for the comparison that most bytes need: one
// that stands for itself alone and is no space, one that stands for itself
// and is a space, or one to read as a unit (a reference, a line end to
// fold, a byte of a single-byte encoding beyond ASCII).
enum byte_class : unsigned char { plain, plain_space, special };

struct byte_classes {
    byte_class of[256];
};

constexpr byte_classes classes_for(value_form form, bool single_byte) {
    byte_classes table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        byte_class c = plain;
        if (is_trimmed_space(static_cast<unsigned char>(byte))) {
            c = form == value_form::attribute && byte != ' ' ? special : plain_space;
        }
        if (byte == '&' || byte == '\r' || (single_byte && byte >= 0x80)) {
            c = special;
        }
        table.of[byte] = c;
    }
    return table;
}

constexpr byte_classes text_utf8 = classes_for(value_form::text, false);
constexpr byte_classes text_single = classes_for(value_form::text, true);
constexpr byte_classes attribute_utf8 = classes_for(value_form::attribute, false);
constexpr byte_classes attribute_single = classes_for(value_form::attribute, true);

const byte_class *classes_of(const source_span &span) {
    bool single = span.encoding->single_byte;
    if (span.form == value_form::text) {
        return single ? text_single.of : text_utf8.of;
    }
    return single ? attribute_single.of : attribute_utf8.of;
}

// How many leading bytes of UTF-8 content are the same in both and none of
// them '&' or CR, eight at a time; the rest is left to the byte loop.
std::size_t same_utf8_text(const unsigned char *source, const xmlChar *wanted, std::size_t most) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto has_byte = [](std::uint64_t word, unsigned char byte) {
        std::uint64_t x = word ^ (ones * byte);
        return ((x - ones) & ~x & highs) != 0;
    };
    std::size_t done = 0;
    while (done + 8 <= most) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, source + done, 8);
        std::memcpy(&b, wanted + done, 8);
        if (a != b || has_byte(a, '&') || has_byte(a, '\r')) {
            break;
        }
        done += 8;
    }
    return done;
}

} // namespace

namespace {

// Where edits_for has come to: at in the span, next in wanted.
struct edits_cursor {
    std::size_t at;
    std::size_t next;
};

// A run of whitespace in the source: its length as UTF-8, whether it is
// wanted's run byte for byte, and the unit that ended it when that was read
// as one (a reference or line end that stands for no space).
struct whitespace_run {
    std::size_t begin;
    std::size_t length = 0;
    bool same = true;
    unit after{};
    bool unit_after = false;
};

// Steps over the stretch where the source and wanted are the same bytes,
// each standing for itself, but for the whitespace at its end, which the
// run after it takes whole. True when that stretch is all of both.
bool skip_same_bytes(const source_span &span, const byte_class *classes, const xmlChar *wanted,
                     std::size_t length, edits_cursor &cursor) {
    const unsigned char *source = span.bytes + cursor.at;
    const xmlChar *target = wanted + cursor.next;
    std::size_t left = span.range.end - cursor.at;
    std::size_t most = std::min(left, length - cursor.next);
    std::size_t same = classes == text_utf8.of ? same_utf8_text(source, target, most) : 0;
    while (same < most && source[same] == target[same] && classes[source[same]] != special) {
        ++same;
    }
    if (same == left && same == length - cursor.next) {
        return true;
    }
    while (same > 0 && classes[source[same - 1]] == plain_space) {
        --same;
    }
    cursor.at += same;
    cursor.next += same;
    return false;
}

// Reads the run of whitespace at cursor.at, comparing it with wanted_run;
// false when a unit in it cannot be read.
bool read_whitespace_run(const source_span &span, const byte_class *classes,
                         const xmlChar *wanted_run, std::size_t wanted_length, edits_cursor &cursor,
                         whitespace_run &run) {
    const unsigned char *bytes = span.bytes;
    while (cursor.at < span.range.end) {
        unsigned char byte = bytes[cursor.at];
        byte_class c = classes[byte];
        if (c == plain) {
            return true;
        }
        if (c == plain_space) {
            run.same = run.same && run.length < wanted_length && wanted_run[run.length] == byte;
            ++run.length;
            ++cursor.at;
            continue;
        }
        if (!read_unit(span, cursor.at, run.after)) {
            return false;
        }
        if (!run.after.space) {
            run.unit_after = true;
            return true;
        }
        for (unsigned char i = 0; i < run.after.length; ++i) {
            std::size_t k = run.length + i;
            run.same = run.same && k < wanted_length && wanted_run[k] == run.after.bytes[i];
        }
        run.length += run.after.length;
        cursor.at = run.after.end;
    }
    return true;
}

// The edit that makes the run, which ends at end, stand for wanted_run:
// none when it does already; false when neither deleting it nor one space
// for it does.
bool edit_whitespace_run(const whitespace_run &run, std::size_t end, const xmlChar *wanted_run,
                         std::size_t wanted_length, edit_sink sink) {
    if (run.same && run.length == wanted_length) {
        return true;
    }
    bool one_space = wanted_length == 1 && wanted_run[0] == ' ';
    if (run.length == 0 || (wanted_length != 0 && !one_space)) {
        return false;
    }
    return sink.add(sink.list, {run.begin, end, one_space});
}

// What follows a run stays as it is written: the unit that ended it, or
// the plain bytes up to the next byte that is not.
bool match_after_run(const source_span &span, const byte_class *classes, const xmlChar *wanted,
                     std::size_t length, const whitespace_run &run, edits_cursor &cursor) {
    if (run.unit_after) {
        const unit &after = run.after;
        if (cursor.next + after.length > length ||
            std::memcmp(wanted + cursor.next, after.bytes, after.length) != 0) {
            return false;
        }
        cursor.next += after.length;
        cursor.at = after.end;
        return true;
    }
    std::size_t plain_begin = cursor.at;
    while (cursor.at < span.range.end && classes[span.bytes[cursor.at]] == plain) {
        ++cursor.at;
    }
    std::size_t plain_length = cursor.at - plain_begin;
    if (cursor.next + plain_length > length ||
        std::memcmp(wanted + cursor.next, span.bytes + plain_begin, plain_length) != 0) {
        return false;
    }
    cursor.next += plain_length;
    return true;
}

} // namespace

// Same bytes, a run of whitespace against wanted's, what follows it, and
// again, to the end of both.
bool edits_for(const source_span &span, const xmlChar *wanted, std::size_t length, edit_sink sink) {
    const byte_class *classes = classes_of(span);
    edits_cursor cursor{span.range.begin, 0};
    for (;;) {
        if (skip_same_bytes(span, classes, wanted, length, cursor)) {
            return true;
        }
        std::size_t wanted_end = cursor.next;
        while (wanted_end < length && is_trimmed_space(wanted[wanted_end])) {
            ++wanted_end;
        }
        const xmlChar *wanted_run = wanted + cursor.next;
        std::size_t wanted_length = wanted_end - cursor.next;
        whitespace_run run{cursor.at};
        if (!read_whitespace_run(span, classes, wanted_run, wanted_length, cursor, run) ||
            !edit_whitespace_run(run, cursor.at, wanted_run, wanted_length, sink)) {
            return false;
        }
        cursor.next = wanted_end;
        if (cursor.at == span.range.end) {
            return cursor.next == length;
        }
        if (!match_after_run(span, classes, wanted, length, run, cursor)) {
            return false;
        }
    }
}

namespace {

// The units of a span for edit_space_units: a byte that stands for itself
// and is no whitespace is skipped unread; every other is read as edits_for
// reads it, and a stretch of whitespace bytes that stand for themselves as
// one unit. The characters are counted as they are read.
struct trimming_reader {
    const source_span &span;
    const byte_class *classes;
    edit_sink sink;
    long grown = 0; // the characters' bytes less the span's

    std::size_t skip_plain(std::size_t at, std::size_t end, bool inner) const {
        const unsigned char *bytes = span.bytes;
        std::size_t from = at;
        while (at < end) {
            unsigned char byte = bytes[at];
            if (classes[byte] == plain) {
                ++at;
                continue;
            }
            // A space between words, the most common byte to stop at.
            if (byte != ' ' || !(inner || at != from) || at + 1 == end ||
                classes[bytes[at + 1]] != plain) {
                break;
            }
            at += 2;
        }
        return at;
    }

    // Whitespace bytes that stand for themselves are read as one unit.
    bool next(std::size_t at, space_unit &out) {
        const unsigned char *bytes = span.bytes;
        unsigned char byte = bytes[at];
        if (classes[byte] == plain) {
            out = {at + 1, false, false};
            return true;
        }
        if (classes[byte] == plain_space) {
            std::size_t end = at + 1;
            while (end < span.range.end && classes[bytes[end]] == plain_space) {
                ++end;
            }
            out = {end, true, byte == ' ' && end == at + 1};
            return true;
        }
        unit current{};
        if (!read_unit(span, at, current)) {
            return false;
        }
        grown += static_cast<long>(current.length) - static_cast<long>(current.end - at);
        out = {current.end, current.space,
               current.space && current.length == 1 && current.bytes[0] == ' '};
        return true;
    }

    bool change(std::size_t begin, std::size_t end, bool one_space) const {
        return sink.add(sink.list, {begin, end, one_space});
    }
};

#if FENWISK_SSE2_SCAN
// The lanes of up to 64 bytes of a span: whitespace, spaces, and '&' or CR.
struct span_lanes {
    std::uint64_t whitespace = 0;
    std::uint64_t spaces = 0;
    std::uint64_t special = 0;
};

[[gnu::always_inline]] inline void add_block(span_lanes &lanes, __m128i block, unsigned shift,
                                             unsigned offset) {
    __m128i space = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
    __m128i from_tab = _mm_sub_epi8(block, _mm_set1_epi8(0x09));
    __m128i controls =
        _mm_cmpeq_epi8(_mm_subs_epu8(from_tab, _mm_set1_epi8(4)), _mm_setzero_si128());
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
    lanes.whitespace |=
        static_cast<std::uint64_t>(lane_mask(_mm_or_si128(controls, space)) >> shift) << offset;
    lanes.spaces |= static_cast<std::uint64_t>(lane_mask(space) >> shift) << offset;
    lanes.special |= static_cast<std::uint64_t>(lane_mask(special) >> shift) << offset;
}

// The lanes of the n bytes (1 to 64) at bytes: its whole blocks, then the
// sixteen bytes that end with it, the lanes already read shifted out (or,
// for fewer than sixteen bytes, those bytes alone), so that no byte outside
// them is read.
[[gnu::always_inline]] inline span_lanes lanes_of(const unsigned char *bytes, std::size_t n) {
    span_lanes lanes;
    unsigned offset = 0;
    for (; offset + 16 <= n; offset += 16) {
        add_block(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + offset)), 0,
                  offset);
    }
    if (n < 16) {
        add_block(lanes, load_up_to_16(bytes, n), 0, 0);
    } else if (offset < n) {
        add_block(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + n - 16)),
                  static_cast<unsigned>(16 - (n - offset)), offset);
    }
    return lanes;
}

// edits_for_trimming for the common text: UTF-8 content of at most 64
// bytes with no reference and no CR, whose units are its bytes, so that its
// runs of whitespace are the runs of whitespace lanes. A space alone
// between two other bytes, which no edit changes, is left out before the
// runs are walked. Undecided, with nothing sent to the sink, for any other
// span: a longer one is left to the reader, where its runs cost more than
// its scan.
struct fast_trimming {
    bool decided;
    bool result;
};

fast_trimming trim_plain_text(const source_span &span, std::size_t length, space_edits edits,
                              edit_sink sink) {
    std::size_t n = span.range.end - span.range.begin;
    if (span.form != value_form::text || span.encoding->single_byte || n == 0 || n > 64) {
        return {false, false};
    }
    span_lanes lanes = lanes_of(span.bytes + span.range.begin, n);
    if (lanes.special != 0) {
        return {false, false};
    }
    std::uint64_t whitespace = lanes.whitespace;
    std::uint64_t last = std::uint64_t{1} << (n - 1);
    std::uint64_t alone =
        lanes.spaces & ~(whitespace << 1) & ~(whitespace >> 1) & ~last & ~std::uint64_t{1};
    // Each pass takes the lowest run of lanes and clears it.
    for (std::uint64_t runs = whitespace & ~alone; runs != 0; runs &= runs + (runs & -runs)) {
        unsigned first = static_cast<unsigned>(__builtin_ctzll(runs));
        std::uint64_t from = ~(runs >> first);
        unsigned count = from == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(from));
        space_run result = space_run_result(edits, first == 0, first + count == n);
        bool lone = count == 1 && (lanes.spaces >> first & 1) != 0;
        if ((result == space_run::dropped || (result == space_run::one_space && !lone)) &&
            !sink.add(sink.list, {span.range.begin + first, span.range.begin + first + count,
                                  result == space_run::one_space})) {
            return {true, false};
        }
    }
    return {true, n == length};
}
#endif

} // namespace

template <scan_path path>
bool edits_for_trimming_on(const source_span &span, std::size_t length, space_edits edits,
                           edit_sink sink) {
#if FENWISK_SSE2_SCAN
    if constexpr (path == scan_path::sse2) {
        fast_trimming fast = trim_plain_text(span, length, edits, sink);
        if (fast.decided) {
            return fast.result;
        }
    }
#endif
    trimming_reader reader{span, classes_of(span), sink};
    return edit_space_units(reader, span.range.begin, span.range.end, edits) &&
           static_cast<long>(span.range.end - span.range.begin) + reader.grown ==
               static_cast<long>(length);
}

template bool edits_for_trimming_on<scan_path::portable>(const source_span &, std::size_t,
                                                         space_edits, edit_sink);
#if FENWISK_SSE2_SCAN
template bool edits_for_trimming_on<scan_path::sse2>(const source_span &, std::size_t, space_edits,
                                                     edit_sink);
#endif

bool edits_for_trimming(const source_span &span, std::size_t length, space_edits edits,
                        edit_sink sink) {
    return edits_for_trimming_on<scan_path_built>(span, length, edits, sink);
}

bool is_text_reference(const unsigned char *bytes, std::size_t at, std::size_t end) {
    return read_reference(bytes + at, end - at).reading == reference_reading::character;
}

bool read_character(const source_span &span, std::size_t at, xmlChar *out, std::size_t &length,
                    std::size_t &next) {
    unit current{};
    if (!read_unit(span, at, current)) {
        return false;
    }
    std::memcpy(out, current.bytes, 4);
    length = current.length;
    next = current.end;
    return true;
}

long decode_span(const source_span &span, xmlChar *out) {
    long written = 0;
    for (std::size_t at = span.range.begin; at < span.range.end;) {
        unit current{};
        if (!read_unit(span, at, current)) {
            return -1;
        }
        std::memcpy(out + written, current.bytes, current.length);
        written += current.length;
        at = current.end;
    }
    out[written] = 0;
    return written;
}
