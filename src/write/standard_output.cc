#include "standard_output.h"

#include <libxml/xmlIO.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report.h"

namespace {

// The reason of the first write that failed; 0 while none has.
int write_failure = 0;
bool write_failed = false;

void note_failure(int error) {
    if (!write_failed) {
        write_failed = true;
        write_failure = error;
    }
}

int match_standard_output(const char *name) {
    return name && std::strcmp(name, "-") == 0;
}

void *open_standard_output(const char *) {
    return stdout;
}

// A failure is taken as written: libxml2 would say it a second way.
int write_for_libxml2(void *, const char *bytes, int length) {
    write_standard_output(bytes, static_cast<std::size_t>(length));
    return length;
}

int close_for_libxml2(void *) {
    return 0;
}

} // namespace

bool write_standard_output(const void *bytes, std::size_t size) {
    if (write_failed) {
        return false;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) != size) {
        note_failure(errno);
        return false;
    }
    return true;
}

bool flush_standard_output() {
    errno = 0;
    if (!write_failed && std::fflush(stdout) != 0) {
        note_failure(errno);
    }
    return !write_failed;
}

void route_saves_to_standard_output() {
    xmlRegisterOutputCallbacks(match_standard_output, open_standard_output, write_for_libxml2,
                               close_for_libxml2);
}

bool finish_standard_output() {
    if (flush_standard_output() && std::ferror(stdout)) {
        note_failure(0);
    }
    if (!write_failed) {
        return true;
    }
    report_errno(write_failure, "write error on standard output");
    return false;
}

bool write_output(std::FILE *out, const void *bytes, std::size_t size) {
    if (out == stdout) {
        return write_standard_output(bytes, size);
    }
    return std::fwrite(bytes, 1, size, out) == size;
}

bool flush_output(std::FILE *out) {
    return out == stdout ? flush_standard_output() : std::fflush(out) == 0;
}

bool finish_output(std::FILE *out) {
    if (out == stdout) {
        return finish_standard_output();
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
