#include "checked_allocator.h"

#include "prefaulting.h"
#include "report.h"

#include <libxml/xmlmemory.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef FENWISK_USE_MIMALLOC
#include <mimalloc.h>
#endif

void die_out_of_memory() {
    // Nothing here may allocate, and the half-done output must not be flushed.
    report_out_of_memory();
    _exit(1);
}

namespace {

// The whole tree is built once and freed once; mimalloc hands out and takes
// back its many small nodes more cheaply than the system allocator.
#ifdef FENWISK_USE_MIMALLOC
void *plain_malloc(std::size_t size) {
    mi_heap_t *heap = prefaulting::heap;
    return heap ? mi_heap_malloc(heap, size) : mi_malloc(size);
}
void *plain_realloc(void *memory, std::size_t size) {
    mi_heap_t *heap = prefaulting::heap;
    return heap ? mi_heap_realloc(heap, memory, size) : mi_realloc(memory, size);
}
void plain_free(void *memory) {
    mi_free(memory);
}
#else
void *plain_malloc(std::size_t size) {
    return std::malloc(size);
}
void *plain_realloc(void *memory, std::size_t size) {
    return std::realloc(memory, size);
}
void plain_free(void *memory) {
    std::free(memory);
}
#endif

void *checked_malloc(std::size_t size) {
    void *memory = plain_malloc(size);
    if (!memory) [[unlikely]] {
        die_out_of_memory();
    }
    note_allocation(memory);
    return memory;
}

void *checked_realloc(void *memory, std::size_t size) {
    void *moved = plain_realloc(memory, size);
    if (!moved) [[unlikely]] {
        die_out_of_memory();
    }
    note_allocation(moved);
    return moved;
}

char *checked_strdup(const char *text) {
    std::size_t size = std::strlen(text) + 1;
    return static_cast<char *>(std::memcpy(checked_malloc(size), text, size));
}

} // namespace

void *allocate_on_any_thread(std::size_t size) {
#ifdef FENWISK_USE_MIMALLOC
    void *memory = mi_malloc(size);
#else
    void *memory = std::malloc(size);
#endif
    if (!memory) [[unlikely]] {
        die_out_of_memory();
    }
    return memory;
}

#ifdef FENWISK_USE_MIMALLOC
// mimalloc replaces operator new for the whole process, and its own calls
// no new-handler of ours: it aborts. These take its place, with the same
// end as every other allocation; its operator delete frees what they give.
namespace {

void *checked_new(std::size_t size) {
    void *memory = mi_malloc(size);
    if (!memory) [[unlikely]] {
        die_out_of_memory();
    }
    return memory;
}

void *checked_new_aligned(std::size_t size, std::align_val_t alignment) {
    void *memory = mi_malloc_aligned(size, static_cast<std::size_t>(alignment));
    if (!memory) [[unlikely]] {
        die_out_of_memory();
    }
    return memory;
}

} // namespace

void *operator new(std::size_t size) {
    return checked_new(size);
}
void *operator new[](std::size_t size) {
    return checked_new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return checked_new(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return checked_new(size);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
    return checked_new_aligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return checked_new_aligned(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return checked_new_aligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
    return checked_new_aligned(size, alignment);
}
#endif

void install_checked_allocator() {
    xmlMemSetup(plain_free, checked_malloc, checked_realloc, checked_strdup);
    // Any std::vector or std::string may be the first allocation to fail:
    // the same end as libxml2's, not an uncaught std::bad_alloc.
    std::set_new_handler(die_out_of_memory);
}
