/*
 * Builds the program's messages and sends them to standard error or, while a file scope with a
 * sink is set, to that sink. The printf-style entry points share one formatter, which chooses
 * between the program's prefix and the compilers' form by the thread's scope. That scope and the
 * out-of-memory note belong to a thread and are set by objects for their lifetime, while the quiet
 * switch and the flag for a failed standard error are common to all threads. The out-of-memory
 * report goes around both formatter and sink, since either may allocate.
 */
#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "quoting.h"

namespace {

const char program[] = "fenwisk: ";
// Nothing synchronises this, so it is to be set before other threads report.
bool quiet = false;
// Once set it stays set, and write_all then drops its text in every thread. Relaxed loads are
// enough because the flag guards no other data.
std::atomic<bool> error_output_failed{false};

// The pointers are borrowed: the name and the sink must outlive the scope.
struct file_scope {
    const char *name = nullptr; // as the messages name it
    std::string *sink = nullptr;
    const char *shown = nullptr; // as the lines show it: printable_name
};
thread_local file_scope scope;
// scope.shown may point into this string, so it must not change while that scope is in use.
thread_local std::string quoted_scope_name; // made only for a name that needs it

void write_all(const char *text, std::size_t size) {
    while (size > 0 && !error_output_failed.load(std::memory_order_relaxed)) {
        ssize_t written = write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // Nowhere left to say it, nor that: every later line would
            // fail the same way.
            error_output_failed.store(true);
            return;
        }
        // write may take only part of the text; the loop goes on with the rest.
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void send(const char *text, std::size_t size) {
    if (scope.sink) {
        scope.sink->append(text, size);
    } else {
        write_all(text, size);
    }
}

// "NAME", then ":LINE" and ":COLUMN" where the text gives them: the length
// of the place the text begins with, or 0 when it does not begin with NAME.
std::size_t place_length(std::string_view text, std::string_view name) {
    // The colon is required so that the name a.xml does not match a text that begins with a.xml2.
    if (text.substr(0, name.size()) != name || text.size() <= name.size() ||
        text[name.size()] != ':') {
        return 0;
    }
    std::size_t at = name.size();
    for (int numbers = 0; numbers < 2; ++numbers) {
        std::size_t digits = at + 1;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        // A number counts only when a colon closes it. For the name a.xml, "a.xml:12:5: bad" gives
        // 10, the index of the colon after 5, while "a.xml: bad" gives 5, the length of the name.
        if (digits == at + 1 || digits >= text.size() || text[digits] != ':') {
            break;
        }
        at = digits;
    }
    return at;
}

// A line about the scope's file: its place, the kind, then what.
void write_file_line(const char *kind, const char *text, std::size_t size) {
    std::string_view body(text, size);
    std::string_view name(scope.name);
    std::size_t place = place_length(body, name);
    std::string line;
    line.reserve(size + name.size() + 16);
    line.append(scope.shown);
    if (place > 0) {
        // Only the numbers are taken from the text, since the name has just been added in its
        // shown form: ":12:5" goes after it, and the colon and space that follow are dropped from
        // the body.
        line.append(body.substr(name.size(), place - name.size()));
        body.remove_prefix(place + 1);
        if (!body.empty() && body.front() == ' ') {
            body.remove_prefix(1);
        }
    }
    line += ": ";
    line += kind;
    line += ": ";
    line.append(body);
    line += '\n';
    send(line.data(), line.size());
}

// One write a line, so that lines from concurrent work never interleave.
void write_line(int error, const char *format, va_list arguments, const char *kind = "",
                const char *file_kind = "error") {
    if (scope.name) {
        va_list copy;
        // vsnprintf uses up the list it is given, so the copy serves to measure and the original
        // is left for the real formatting.
        va_copy(copy, arguments);
        int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length < 0) {
            return;
        }
        // One byte more than the length, for the null that vsnprintf writes; pop_back takes it off
        // again.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.pop_back();
        if (error != 0) {
            text += ": ";
            text += std::strerror(error);
        }
        write_file_line(file_kind, text.data(), text.size());
        return;
    }
    char line[2048];
    std::size_t used = sizeof program - 1;
    std::memcpy(line, program, used);
    std::size_t kind_length = std::strlen(kind);
    std::memcpy(line + used, kind, kind_length);
    used += kind_length;
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(line + used, sizeof line - used, format, copy);
    va_end(copy);
    if (length < 0) {
        return;
    }
    char *text = line;
    std::size_t room = sizeof line;
    const char *reason = error != 0 ? std::strerror(error) : nullptr;
    // The first 2 is the ": " before the reason, the last 2 the line end and the terminating null.
    // A prefix of 9, a text of 10 and a reason of 25 need 9 + 10 + 27 + 2 = 48 bytes.
    std::size_t needed =
        used + static_cast<std::size_t>(length) + (reason ? 2 + std::strlen(reason) : 0) + 2;
    if (needed > room) {
        // A long argument echoed back; without the memory, say what fits.
        if (auto *larger = static_cast<char *>(std::malloc(needed))) {
            std::memcpy(larger, line, used);
            // Formats again from the original arguments, which the first pass left untouched by
            // working on a copy.
            std::vsnprintf(larger + used, needed - used, format, arguments);
            text = larger;
            room = needed;
        } else {
            length = static_cast<int>(room - used - 1);
        }
    }
    used = std::min(used + static_cast<std::size_t>(length), room - 1);
    if (reason) {
        used += static_cast<std::size_t>(std::snprintf(text + used, room - used, ": %s", reason));
        used = std::min(used, room - 2);
    }
    // send goes by length, so no null has to follow the line end.
    text[used++] = '\n';
    send(text, used);
    if (text != line) {
        std::free(text);
    }
}

} // namespace

void report(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_line(0, format, arguments);
    va_end(arguments);
}

void report_errno(int error, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_line(error, format, arguments);
    va_end(arguments);
}

void report_warning(const char *format, ...) {
    if (quiet) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    // The first kind is for the program's own form, the second for lines about a file. Notes pass
    // an empty first kind and so are marked as notes only in a file's lines.
    write_line(0, format, arguments, "warning: ", "warning");
    va_end(arguments);
}

void report_note(const char *format, ...) {
    if (quiet) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    write_line(0, format, arguments, "", "note");
    va_end(arguments);
}

void report_note_now(const char *format, ...) {
    if (quiet) {
        return;
    }
    // Out of the file's gathering, which would hold it until the file is done.
    file_scope kept = scope;
    // With no scope, write_line takes the program's own form and send writes straight to standard
    // error. The saved scope is put back afterwards, so later lines are gathered as before.
    scope = {};
    va_list arguments;
    va_start(arguments, format);
    write_line(0, format, arguments, "", "note");
    va_end(arguments);
    scope = kept;
}

void set_quiet(bool on) {
    quiet = on;
}

bool is_quiet() {
    return quiet;
}

file_messages::file_messages(const char *name, std::string *sink) {
    // name stays as given even when it is shown quoted, because place_length compares it with the
    // start of the message, where the caller wrote it raw. A null name drops the sink too.
    scope = {name, name ? sink : nullptr, name};
    if (name && name_needs_quotes(name)) {
        quoted_scope_name = c_quoted(name);
        scope.shown = quoted_scope_name.c_str();
    }
}

file_messages::~file_messages() {
    // Clears the scope rather than bringing back an earlier one, so one such object at a time is
    // to live in a thread, and it must end in the thread that made it.
    scope = {};
}

void report_text(const char *text, std::size_t size) {
    // Neither a prefix nor a line end is added, and the quiet switch is not looked at here.
    send(text, size);
}

namespace {
thread_local const std::string *out_of_memory_line = nullptr;
} // namespace

out_of_memory_note::out_of_memory_note(const std::string &line) {
    // Only the address is kept, so the string must outlive this object; a temporary would not.
    out_of_memory_line = &line;
}

out_of_memory_note::~out_of_memory_note() {
    out_of_memory_line = nullptr;
}

void report_out_of_memory() {
    static const char message[] = "fenwisk: out of memory\n";
    // Uses write_all rather than send, because appending to a sink may need memory.
    write_all(message, sizeof message - 1);
    if (out_of_memory_line && !out_of_memory_line->empty()) {
        static const char prefix[] = "fenwisk: ";
        write_all(prefix, sizeof prefix - 1);
        write_all(out_of_memory_line->data(), out_of_memory_line->size());
        write_all("\n", 1);
    }
}
