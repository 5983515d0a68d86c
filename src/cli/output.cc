#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void report_error(const char *reason) {
    std::fprintf(stderr, "fenwisk: %s\n", reason);
}

bool finish_standard_output() {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) {
        return true;
    }
    // A failure before the flush may have left errno behind it; say what is known.
    if (!flushed && errno != 0) {
        std::fprintf(stderr, "fenwisk: write error on standard output: %s\n", std::strerror(errno));
    } else {
        report_error("write error on standard output");
    }
    return false;
}
