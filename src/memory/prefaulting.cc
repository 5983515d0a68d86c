#include "prefaulting.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(FENWISK_USE_MIMALLOC) && defined(__linux__)
#include <mimalloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <time.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// mimalloc finds a block's segment by masking its address.
constexpr std::size_t segment_alignment = std::size_t{64} << 20;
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

void *populate_ahead(void *) {
    char *populated = begin_of_range;
    while (!stop.load(std::memory_order_relaxed)) {
        const char *at = latest.load(std::memory_order_relaxed);
        // The allocator moved to another part of the range: follow it.
        if (at > populated || at + 2 * lead < populated) {
            populated = step_below(at);
        }
        if (populated < at + lead && populated + step <= end_of_range) {
            if (madvise(populated, step, MADV_POPULATE_WRITE) != 0) {
                return nullptr; // an older kernel: the faults stay where they were
            }
            populated += step;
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

} // namespace

void begin_prefaulting() {
    // A reservation this large would count against a limit on the
    // address space, which a user who sets one has set for a reason.
    rlimit limit{};
    if (begin_of_range || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
        return;
    }
    // Address space only: nothing is committed until it is written. The
    // tree's heap takes its segments from here alone and fails past it, so
    // the range is as large as all memory and swap, which no tree outgrows.
    struct sysinfo memory {};
    if (sysinfo(&memory) != 0) {
        return;
    }
    std::size_t reserved_size =
        (static_cast<std::size_t>(memory.totalram) + memory.totalswap) * memory.mem_unit;
    reserved_size += segment_alignment - reserved_size % segment_alignment;
    void *raw = mmap(nullptr, reserved_size + segment_alignment, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        return;
    }
    auto address = reinterpret_cast<std::uintptr_t>(raw);
    auto *begin = reinterpret_cast<char *>((address + segment_alignment - 1) &
                                           ~(std::uintptr_t{segment_alignment} - 1));
    mi_arena_id_t arena = 0;
    mi_heap_t *tree_heap = nullptr;
    if (!mi_manage_os_memory_ex(begin, reserved_size, true, false, true, -1, true, &arena) ||
        !(tree_heap = mi_heap_new_in_arena(arena))) {
        // mimalloc does not let go of a range it manages: it stays unused.
        return;
    }
    prefaulting::heap = tree_heap;
    begin_of_range = begin;
    end_of_range = begin + reserved_size;
    latest.store(begin, std::memory_order_relaxed);
    prefaulting::arena_begin = reinterpret_cast<std::uintptr_t>(begin_of_range);
    prefaulting::arena_end = reinterpret_cast<std::uintptr_t>(end_of_range);
}

void end_prefaulting() {
    stop.store(true, std::memory_order_relaxed);
    prefaulting::heap = nullptr;
}

void prefaulting::note_block_in_arena(std::uintptr_t block) {
    const auto *address = reinterpret_cast<const char *>(block);
    latest.store(address, std::memory_order_relaxed);
    if (static_cast<std::size_t>(address - begin_of_range) > start_after &&
        !thread_started.load(std::memory_order_relaxed) && !stop.load(std::memory_order_relaxed)) {
        thread_started.store(true, std::memory_order_relaxed);
        start_thread();
    }
}

#else

void begin_prefaulting() {}
void end_prefaulting() {}
void prefaulting::note_block_in_arena(std::uintptr_t) {}

#endif

#ifdef FENWISK_USE_MIMALLOC
mi_heap_t *prefaulting::heap = nullptr;
#endif
std::uintptr_t prefaulting::arena_begin = 0;
std::uintptr_t prefaulting::arena_end = 0;
