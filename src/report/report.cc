#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char program[] = "fenwisk: ";
bool quiet = false;

void write_all(const char *text, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(STDERR_FILENO, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // nowhere left to say it
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// One write a line, so that lines from concurrent work never interleave.
void write_line(int error, const char *format, va_list arguments, const char *kind = "") {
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
    std::size_t needed =
        used + static_cast<std::size_t>(length) + (reason ? 2 + std::strlen(reason) : 0) + 2;
    if (needed > room) {
        // A long argument echoed back; without the memory, say what fits.
        if (auto *larger = static_cast<char *>(std::malloc(needed))) {
            std::memcpy(larger, line, used);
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
    text[used++] = '\n';
    write_all(text, used);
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
    write_line(0, format, arguments, "warning: ");
    va_end(arguments);
}

void report_note(const char *format, ...) {
    if (quiet) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    write_line(0, format, arguments, "");
    va_end(arguments);
}

void set_quiet(bool on) {
    quiet = on;
}

namespace {
thread_local const std::string *out_of_memory_line = nullptr;
} // namespace

void set_out_of_memory_note(const std::string *line) {
    out_of_memory_line = line;
}

void report_out_of_memory() {
    static const char message[] = "fenwisk: out of memory\n";
    write_all(message, sizeof message - 1);
    if (out_of_memory_line && !out_of_memory_line->empty()) {
        static const char prefix[] = "fenwisk: ";
        write_all(prefix, sizeof prefix - 1);
        write_all(out_of_memory_line->data(), out_of_memory_line->size());
        write_all("\n", 1);
    }
}
