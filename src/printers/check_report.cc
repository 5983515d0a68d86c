/*
 * Turns trimming edits into position lines, a diff or a bare count. Edits arrive chunk by chunk
 * with offsets inside the chunk's window, while the report keeps its place as offsets in the whole
 * input, so the window's base is added to convert. Lines and diff both read the input forward
 * once, up to an edit and then past it, so edits must come in source order. Bytes about to leave
 * the window are read before they go.
 */
#include "check_report.h"

#include <algorithm>

#include "quoting.h"

namespace {

// Columns count characters: a UTF-8 continuation byte is not one. A line
// ends at a line feed, a carriage return, or the pair.
void count_through(check_report &report, const unsigned char *window, std::size_t base,
                   std::size_t to) {
    std::size_t at = report.counted_to;
    if (at == 0 && base == 0 && to >= 3 && window[0] == 0xEF && window[1] == 0xBB &&
        window[2] == 0xBF) {
        at = 3;
    }
    for (; at < to; ++at) {
        unsigned char byte = window[at - base];
        if (byte == '\n' || byte == '\r') {
            // The line feed of a pair adds nothing, as its carriage return already did; the flag
            // lives in the report, so a pair split between two calls still counts once.
            if (!(byte == '\n' && report.after_carriage_return)) {
                ++report.line;
                report.column = 1;
            }
            report.after_carriage_return = byte == '\r';
            continue;
        }
        report.after_carriage_return = false;
        // The two bytes C3 A9 of one character move the column by one.
        if ((byte & 0xC0) != 0x80) {
            ++report.column;
        }
    }
    report.counted_to = std::max(report.counted_to, to);
}

void diff_through(check_report &report, const unsigned char *window, std::size_t base,
                  std::size_t to) {
    // Without this test the unsigned size below would wrap around when to lies behind diffed_to.
    if (to > report.diffed_to) {
        diff_same(report.diff, window + (report.diffed_to - base), to - report.diffed_to);
        report.diffed_to = to;
    }
}

void append_name(std::string &out, const xmlChar *prefix, const xmlChar *name) {
    if (prefix) {
        out += reinterpret_cast<const char *>(prefix);
        out += ':';
    }
    out += reinterpret_cast<const char *>(name);
}

void append_number(std::string &out, unsigned long number) {
    // A 64-bit number has at most 20 digits; they are filled in from the end.
    char digits[24];
    char *end = digits + sizeof digits;
    char *at = end;
    do {
        *--at = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    out.append(at, static_cast<std::size_t>(end - at));
}

// Made in place in the file's output, which is spilled once it is long.
void add_line(check_report &report, const edit_place &place, source_edit edit) {
    std::string &out = report.out->out;
    out += report.shown;
    out += ':';
    append_number(out, report.line);
    out += ':';
    append_number(out, report.column);
    out += ": ";
    out += edit.space ? "whitespace collapsed in " : "whitespace trimmed in ";
    if (place.name) {
        out += '@';
        append_name(out, place.prefix, place.name);
        out += " of ";
    }
    out += '<';
    if (place.element_name) {
        append_name(out, place.element_prefix, place.element_name);
    }
    out += ">\n";
    add_output(*report.out, nullptr, 0);
}

void note_edit(check_report &report, const edit_place &place, source_edit edit,
               const unsigned char *window, std::size_t base) {
    // A space put for a space is no change.
    if (edit.space && edit.end == edit.begin + 1 && window[edit.begin] == ' ') {
        return;
    }
    // A lone tab or line feed replaced by a space does count.
    ++report.edits;
    switch (report.form) {
    case check_form::lines:
        // Stopping at the edit's first byte gives the line its position: in "ab  c", an edit of
        // both spaces is reported at column 3.
        count_through(report, window, base, base + edit.begin);
        add_line(report, place, edit);
        count_through(report, window, base, base + edit.end);
        break;
    case check_form::diff:
        diff_through(report, window, base, base + edit.begin);
        diff_edit(report.diff, window + edit.begin, edit.end - edit.begin, edit.space);
        // The edited bytes went to the diff already, so diff_same must not get them again.
        report.diffed_to = base + edit.end;
        break;
    case check_form::count:
        break;
    }
}

void count_dropped(check_report &report, const unsigned char *window, std::size_t base,
                   std::size_t to) {
    if (report.form == check_form::lines) {
        count_through(report, window, base, to);
    } else if (report.form == check_form::diff) {
        diff_through(report, window, base, to);
    }
}

} // namespace

void read_edits(check_report &report, const edit_chunk &chunk) {
    const edit_window &window = chunk.window;
    for (const document_edit &edit : chunk.edits) {
        note_edit(report, edit.place, edit.edit, window.bytes, window.base);
    }
    if (chunk.dropping_to != 0) {
        count_dropped(report, window.bytes, window.base, chunk.dropping_to);
    }
}

check_edits::check_edits(check_report &report) : report_(report) {
    report.diff.out = report.out;
    report.diff.name = report.name;
    report.shown = printable_name(report.name);
}

void finish_check_report(check_report &report, const edit_window &window) {
    // With no edits both versions are equal, and there is no diff to end.
    if (report.form != check_form::diff || report.edits == 0) {
        return;
    }
    diff_through(report, window.bytes, window.base, window.base + window.size);
    diff_end(report.diff);
}
