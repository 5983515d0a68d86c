#include "checked_allocator.h"

#include <cstdlib>
#include <cstring>
#include <libxml/xmlmemory.h>
#include <unistd.h>

void die_out_of_memory() {
    static const char message[] = "fenwisk: out of memory\n";
    // Nothing here may allocate, and the half-done output must not be flushed.
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

namespace {

void *checked_malloc(std::size_t size) {
    void *memory = std::malloc(size);
    if (!memory) [[unlikely]] {
        die_out_of_memory();
    }
    return memory;
}

void *checked_realloc(void *memory, std::size_t size) {
    void *moved = std::realloc(memory, size);
    if (!moved) [[unlikely]] {
        die_out_of_memory();
    }
    return moved;
}

char *checked_strdup(const char *text) {
    std::size_t size = std::strlen(text) + 1;
    return static_cast<char *>(std::memcpy(checked_malloc(size), text, size));
}

} // namespace

void install_checked_allocator() {
    xmlMemSetup(std::free, checked_malloc, checked_realloc, checked_strdup);
}
