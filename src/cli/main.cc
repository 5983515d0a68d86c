#include "checked_allocator.h"
#include "run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// A descriptor 0-2 that the caller closed would be taken by the next file
// opened, and standard output or error written into it. Each closed one is
// taken first, by /dev/null opened the other way round, so that reading or
// writing it still fails as on a closed descriptor and the run says so.
bool occupy_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        int taken = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (taken != fd) {
            return false; // no /dev/null: nothing can be opened safely
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (!occupy_closed_standard_descriptors()) {
        return exit_failure;
    }
    install_checked_allocator();
    // One large buffer: libxml2 hands the document over 4,000 bytes at a time.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
#ifdef FENWISK_SKIP_TEARDOWN
    return run_fenwisk(argc, argv, teardown::skip);
#else
    return run_fenwisk(argc, argv, teardown::full);
#endif
}
