// A tree of a large document is about ten times its size, all of it fresh
// memory, and the kernel's fault on the first write to each page costs a
// fifth of the parse. While a tree is being built, memory can be made
// present a few megabytes ahead of where the allocator is handing it out,
// on a thread of its own, so that the parse rarely meets a fault.
//
// With mimalloc, which is given the address range to allocate the tree
// from, or glibc's malloc, which takes it from the top of its heap; only
// where the kernel can populate a range (Linux 5.14 and later).
// Elsewhere, and under the sanitizers and valgrind, these do nothing.
#pragma once

#include <cstdint>

#ifdef FENWISK_USE_MIMALLOC
#include <mimalloc.h>
#endif

// Made before the parse of a document that is to be held whole. Nothing
// happens until the tree has grown past a few tens of megabytes, so a
// small document pays for one reservation of address space and no thread.
// Ended once the tree is built: the thread stops, and later allocations
// (the evaluation's node sets) come from elsewhere, so that memory they
// free goes back to the system as before.
class prefaulted {
  public:
    prefaulted();
    ~prefaulted();
    prefaulted(const prefaulted &) = delete;
    prefaulted &operator=(const prefaulted &) = delete;
};

namespace prefaulting {
extern std::uintptr_t arena_begin; // 0 until a range is reserved
extern std::uintptr_t arena_end;
#ifdef FENWISK_USE_MIMALLOC
// Allocates in the range, between the two calls above; null otherwise, and
// blocks come from mimalloc's default heap, which returns what is freed.
extern mi_heap_t *heap;
#endif
void note_block_in_arena(std::uintptr_t block);
} // namespace prefaulting

// Told of every block the allocator hands out, which is how the thread
// knows where the allocator is. Inline: it runs for every allocation.
inline void note_allocation(const void *block) {
    auto address = reinterpret_cast<std::uintptr_t>(block);
    if (address - prefaulting::arena_begin < prefaulting::arena_end - prefaulting::arena_begin) {
        prefaulting::note_block_in_arena(address);
    }
}
