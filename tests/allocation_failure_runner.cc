// Runs fenwisk in a process whose N-th call of malloc, calloc or realloc
// returns null (0: none), beneath everything that allocates: the checking
// allocator, operator new, zlib, liblzma and the C library. The process is
// set up as fenwisk's main sets it up. A run that never gets there writes
// the number of allocations it asked for to REPORT.
// usage: allocation_failure_runner N REPORT [fenwisk arguments...]
#include "checked_allocator.h"
#include "run.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *memory, std::size_t size);
}

namespace {

// Counted only while fenwisk runs; the prefaulting thread allocates too.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
long fail_at = 0;

bool fails() {
    return counting.load(std::memory_order_relaxed) &&
           allocations.fetch_add(1, std::memory_order_relaxed) + 1 == fail_at;
}

void *refused() {
    errno = ENOMEM;
    return nullptr;
}

} // namespace

// The C library's own, interposed for the whole process: the executable's
// definitions come first for every shared library too.
// A failure sets errno as the C library's does: glibc's pthread_create
// asserts that it did.
extern "C" {
void *malloc(std::size_t size) {
    return fails() ? refused() : __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    return fails() ? refused() : __libc_calloc(count, size);
}
void *realloc(void *memory, std::size_t size) {
    return fails() ? refused() : __libc_realloc(memory, size);
}
}

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: allocation_failure_runner N REPORT [arguments...]\n", stderr);
        return 125;
    }
    fail_at = std::atol(argv[1]);
    const char *report = argv[2];
    // As in main.cc.
    install_checked_allocator();
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    argv[2] = argv[0];
    counting = true;
    int status = run_fenwisk(argc - 2, argv + 2, teardown::full);
    counting = false;
    if (std::FILE *file = std::fopen(report, "w")) {
        std::fprintf(file, "%ld\n", allocations.load());
        std::fclose(file);
    }
    return status;
}
