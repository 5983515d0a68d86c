/*
 * Turns each edit reported to the observer into a line of text with its place in the input, and
 * writes the lines to standard output. Both callbacks share one check_report: note_edit counts up
 * to the edit, adds its line and counts past it, while note_dropping counts up to a position
 * without adding one. Positions have to come in ascending order, because counting resumes where it
 * last stopped. Lines gather in the report until they reach 64 KiB or send_check_report is called
 * for the rest.
 */
#include "check_report.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

std::mutex output_lock;

// Columns count characters: a UTF-8 continuation byte is not one. A line
// ends at a line feed, a carriage return, or the pair.
void count_through(check_report &report, const unsigned char *window, std::size_t base,
                   std::size_t to) {
    for (std::size_t at = report.counted_to; at < to; ++at) {
        unsigned char byte = window[at - base];
        if (byte == '\n' || byte == '\r') {
            // After a carriage return the line has already moved on, so the line feed of a pair
            // only clears the flag: "\r\n\n" is two line ends.
            if (!(byte == '\n' && report.after_carriage_return)) {
                ++report.line;
                report.column = 1;
            }
            report.after_carriage_return = byte == '\r';
            continue;
        }
        report.after_carriage_return = false;
        if ((byte & 0xC0) != 0x80) {
            ++report.column;
        }
    }
    report.counted_to = to;
}

void append_name(std::string &out, const xmlNode *node) {
    if (node->ns && node->ns->prefix) {
        out += reinterpret_cast<const char *>(node->ns->prefix);
        out += ':';
    }
    out += reinterpret_cast<const char *>(node->name);
}

void note_edit(void *context, const xmlNode *node, source_edit edit, const unsigned char *window,
               std::size_t base) {
    auto &report = *static_cast<check_report *>(context);
    // A space put for a space is no change.
    if (edit.space && edit.end == edit.begin + 1 && window[edit.begin] == ' ') {
        return;
    }
    // Counting stops short of the edit's first byte, so the column is that byte's own: three
    // characters before it on the line give column 4.
    count_through(report, window, base, base + edit.begin);
    std::string &out = report.lines;
    out += report.name;
    out += ':' + std::to_string(report.line) + ':' + std::to_string(report.column) + ": ";
    out += edit.space ? "whitespace collapsed in " : "whitespace trimmed in ";
    if (node && node->type == XML_ATTRIBUTE_NODE) {
        out += '@';
        append_name(out, node);
        out += " of ";
    }
    out += '<';
    if (node && node->parent) {
        append_name(out, node->parent);
    }
    out += ">\n";
    ++report.edits;
    count_through(report, window, base, base + edit.end);
    if (out.size() >= 1 << 16) {
        send_check_report(report);
    }
}

void note_dropping(void *context, const unsigned char *window, std::size_t base, std::size_t to) {
    count_through(*static_cast<check_report *>(context), window, base, to);
}

} // namespace

edit_observer observe_into(check_report &report) {
    return {&report, note_edit, note_dropping};
}

bool send_check_report(check_report &report) {
    std::lock_guard<std::mutex> hold(output_lock);
    const char *text = report.lines.data();
    std::size_t left = report.lines.size();
    while (left > 0 && !report.write_failed) {
        ssize_t written = write(STDOUT_FILENO, text, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so EIO is recorded. Later calls skip the loop and
        // only clear the lines.
        if (written <= 0) {
            report.write_failed = true;
            report.write_error = written < 0 ? errno : EIO;
            break;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
    report.lines.clear();
    return !report.write_failed;
}
