#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

void report_error(const char *reason) { std::fprintf(stderr, "fenwisk: %s\n", reason); }

bool finish_standard_output() {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) {
        return true;
    }
    // A failure before the flush may have left errno behind it; say what is known.
    std::string reason = "write error on standard output";
    if (!flushed && errno != 0) {
        reason += ": ";
        reason += std::strerror(errno);
    }
    report_error(reason.c_str());
    return false;
}
