#include "checked_allocator.h"
#include "run.h"

#include <cstdio>

int main(int argc, char **argv) {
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
