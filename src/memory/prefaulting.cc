#include "prefaulting.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// mimalloc is given a range to allocate the tree from; glibc's malloc
// takes the tree from the top of its heap, below the program break. The
// sanitizers' and valgrind's allocators are neither, and are left alone.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) &&                                        \
    (defined(FENWISK_USE_MIMALLOC) || defined(__GLIBC__))
#define FENWISK_PREFAULTING 1
#endif

#ifdef FENWISK_PREFAULTING
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>
#ifndef FENWISK_USE_MIMALLOC
#include <malloc.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// How far ahead of the allocator memory is made present, and in what
// steps: the parse takes a few hundred megabytes a second, a step costs
// the thread a sixth of a millisecond, and the lead is what the peak
// memory grows by.
constexpr std::size_t lead = std::size_t{2} << 20;
constexpr std::size_t step = std::size_t{512} << 10;
// Below this much tree the faults are not worth a thread.
constexpr std::size_t start_after = std::size_t{32} << 20;

char *begin_of_range = nullptr;
char *end_of_range = nullptr;
std::atomic<const char *> latest{nullptr}; // the latest block in the range
std::atomic<bool> thread_started{false};
std::atomic<bool> stop{false};

char *step_below(const char *address) {
    std::size_t offset = static_cast<std::size_t>(address - begin_of_range);
    return begin_of_range + offset - offset % step;
}

// Where the memory that may be written ends: mimalloc's range is mapped
// whole, glibc's heap only up to the program break, which the kernel
// tells (the thread must not race the allocator for its own copy).
const char *mapped_end() {
#ifdef FENWISK_USE_MIMALLOC
    return end_of_range;
#else
    return reinterpret_cast<const char *>(syscall(SYS_brk, 0));
#endif
}

// Whether the block is the allocator's own, from the range: glibc's heap
// ends at the break, and an allocator put in its place (valgrind's) may
// hand out blocks above it.
bool from_the_range(const char *address) {
#ifdef FENWISK_USE_MIMALLOC
    (void)address;
    return true;
#else
    return address < static_cast<const char *>(sbrk(0));
#endif
}

void *populate_ahead(void *) {
    char *populated = begin_of_range;
    while (!stop.load(std::memory_order_relaxed)) {
        const char *at = latest.load(std::memory_order_relaxed);
        // The allocator moved to another part of the range: follow it.
        if (at > populated || at + 2 * lead < populated) {
            populated = step_below(at);
        }
        const char *end = mapped_end();
        std::size_t size = end > populated ? static_cast<std::size_t>(end - populated) : 0;
        size = size < step ? size - size % static_cast<std::size_t>(getpagesize()) : step;
        if (populated < at + lead && size > 0) {
            if (madvise(populated, size, MADV_POPULATE_WRITE) != 0) {
                return nullptr; // an older kernel: the faults stay where they were
            }
            populated += size;
        } else {
            timespec pause{0, 200'000};
            nanosleep(&pause, nullptr);
        }
    }
    return nullptr;
}

void start_thread() {
    // Signals stay with the main thread, which handles them as before.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, populate_ahead, nullptr) == 0) {
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// All memory and swap: no tree outgrows it.
std::size_t memory_size() {
    struct sysinfo memory {};
    if (sysinfo(&memory) != 0) {
        return 0;
    }
    return (static_cast<std::size_t>(memory.totalram) + memory.totalswap) * memory.mem_unit;
}

#ifdef FENWISK_USE_MIMALLOC
// Address space only: nothing is committed until it is written. The tree's
// heap takes its segments from here alone and fails past it, so the range
// is as large as all memory and swap.
char *reserve_range(std::size_t size) {
    // mimalloc finds a block's segment by masking its address.
    constexpr std::size_t segment_alignment = std::size_t{64} << 20;
    // A reservation this large would count against a limit on the address
    // space, which a user who sets one has set for a reason.
    rlimit limit{};
    if (size == 0 || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
        return nullptr;
    }
    size += segment_alignment - size % segment_alignment;
    void *raw = mmap(nullptr, size + segment_alignment, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto address = reinterpret_cast<std::uintptr_t>(raw);
    auto *begin = reinterpret_cast<char *>((address + segment_alignment - 1) &
                                           ~(std::uintptr_t{segment_alignment} - 1));
    mi_arena_id_t arena = 0;
    mi_heap_t *tree_heap = nullptr;
    if (!mi_manage_os_memory_ex(begin, size, true, false, true, -1, true, &arena) ||
        !(tree_heap = mi_heap_new_in_arena(arena))) {
        // mimalloc does not let go of a range it manages: it stays unused.
        return nullptr;
    }
    prefaulting::heap = tree_heap;
    end_of_range = begin + size;
    return begin;
}
#else
// The heap grows up from the program break; each time it grows, by the
// lead at least, so that there is mapped memory to make present.
char *reserve_range(std::size_t size) {
    auto page = static_cast<std::uintptr_t>(getpagesize());
    auto address = static_cast<std::uintptr_t>(syscall(SYS_brk, 0));
    auto *begin = reinterpret_cast<char *>((address + page - 1) & ~(page - 1));
    if (size == 0 || address == 0 || mallopt(M_TOP_PAD, static_cast<int>(lead)) != 1) {
        return nullptr;
    }
    end_of_range = begin + size;
    return begin;
}
#endif

} // namespace

prefaulted::prefaulted() {
    if (begin_of_range) {
        return;
    }
    char *begin = reserve_range(memory_size());
    if (!begin) {
        return;
    }
    begin_of_range = begin;
    latest.store(begin, std::memory_order_relaxed);
    prefaulting::arena_begin = reinterpret_cast<std::uintptr_t>(begin_of_range);
    prefaulting::arena_end = reinterpret_cast<std::uintptr_t>(end_of_range);
}

prefaulted::~prefaulted() {
    // Never begun (every run over files): nothing the jobs share is
    // written, as each of them ends its own documents.
    if (!begin_of_range) {
        return;
    }
    stop.store(true, std::memory_order_relaxed);
    // An empty range: later allocations skip the note.
    prefaulting::arena_end = prefaulting::arena_begin;
#ifdef FENWISK_USE_MIMALLOC
    prefaulting::heap = nullptr;
#endif
}

void prefaulting::note_block_in_arena(std::uintptr_t block) {
    const auto *address = reinterpret_cast<const char *>(block);
    latest.store(address, std::memory_order_relaxed);
    if (!thread_started.load(std::memory_order_relaxed) && !stop.load(std::memory_order_relaxed) &&
        static_cast<std::size_t>(address - begin_of_range) > start_after &&
        from_the_range(address)) {
        thread_started.store(true, std::memory_order_relaxed);
        start_thread();
    }
}

#else

prefaulted::prefaulted() = default;
prefaulted::~prefaulted() = default;
void prefaulting::note_block_in_arena(std::uintptr_t) {}

#endif

#ifdef FENWISK_USE_MIMALLOC
mi_heap_t *prefaulting::heap = nullptr;
#endif
std::uintptr_t prefaulting::arena_begin = 0;
std::uintptr_t prefaulting::arena_end = 0;
