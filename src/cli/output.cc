#include "output.h"

#include <cerrno>
#include <cstdio>

#include "report.h"

bool finish_standard_output() {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) {
        return true;
    }
    // A failure before the flush may have left errno behind it; say what is known.
    report_errno(flushed ? 0 : errno, "write error on standard output");
    return false;
}

bool finish_output(std::FILE *out) {
    if (out == stdout) {
        return finish_standard_output();
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
