// Runs fenwisk in a process whose N-th libxml2 allocation fails (0: none).
// The failure ends the process as in fenwisk itself; a run that never gets
// there writes the number of allocations it asked for to REPORT.
// usage: allocation_failure_runner N REPORT [fenwisk arguments...]
#include "checked_allocator.h"
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libxml/xmlmemory.h>

namespace {

long fail_at = 0;
long allocations = 0;

void count_allocation() {
    if (++allocations == fail_at) {
        die_out_of_memory();
    }
}

void *failing_malloc(std::size_t size) {
    count_allocation();
    return std::malloc(size);
}

void *failing_realloc(void *memory, std::size_t size) {
    count_allocation();
    return std::realloc(memory, size);
}

char *failing_strdup(const char *text) {
    count_allocation();
    return strdup(text);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: allocation_failure_runner N REPORT [arguments...]\n", stderr);
        return 125;
    }
    fail_at = std::atol(argv[1]);
    const char *report = argv[2];
    xmlMemSetup(std::free, failing_malloc, failing_realloc, failing_strdup);
    argv[2] = argv[0];
    int status = run_fenwisk(argc - 2, argv + 2);
    if (FILE *file = std::fopen(report, "w")) {
        std::fprintf(file, "%ld\n", allocations);
        std::fclose(file);
    }
    return status;
}
