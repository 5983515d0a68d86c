// What the runs over files say, file by file: each file's standard output
// (its --check lines, its diff, its name) and its messages are gathered
// while it is done and written whole, in the order of the operands,
// whatever the number of jobs, so that two runs print the same bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

struct file_output {
    std::string out; // for standard output
    std::string err; // for standard error
    // out past 64 KiB, in an unnamed temporary file, so that memory does
    // not grow with a file's lines.
    std::FILE *spill = nullptr;
    int spill_error = 0;

    file_output() = default;
    file_output(file_output &&other) noexcept;
    file_output &operator=(file_output &&other) noexcept;
    file_output(const file_output &) = delete;
    file_output &operator=(const file_output &) = delete;
    ~file_output();
};

// Adds to the file's standard output (what was appended to out itself
// too, with no bytes).
void add_output(file_output &output, const char *bytes, std::size_t size);
inline void add_output(file_output &output, const std::string &text) {
    add_output(output, text.data(), text.size());
}
// Forgets the file's standard output so far (a file that failed says so,
// and nothing else).
void drop_output(file_output &output);

// A file's output, done, until it is written.
struct output_slot {
    file_output output;
    std::atomic<bool> ready{false};
};

// The outputs go out in order without a lock: each done one waits in the
// slot of its index (modulo the window), and one job at a time, the one
// that finds the next file's ready, writes those that are. The lock is
// only for the jobs that wait for room.
struct output_order {
    std::mutex lock;
    std::condition_variable moved;
    std::atomic<std::size_t> next{0}; // the file whose output goes out next
    std::size_t window = 1;           // files begun ahead of it, at most
    // The memory the outputs waiting for their turn hold, and its bound.
    std::atomic<std::size_t> held{0};
    std::size_t held_bound = std::size_t{16} << 20;
    std::unique_ptr<output_slot[]> slots;
    std::atomic<bool> writing{false};
    // Nothing goes out while held back: what is said before the files'
    // outputs (the list's messages) is not said yet.
    std::atomic<bool> held_back{false};
    std::atomic<unsigned> sleepers{0};
    std::atomic<bool> out_failed{false};
};

// Ready for count files, begun at most window ahead of the next.
void open_order(output_order &order, std::size_t window, std::size_t count);

// Before file index is begun: waits while it is too far ahead of the
// files not yet written, or those waiting hold too much. Returns false when standard output has
// failed, which stops the run.
bool wait_for_room(output_order &order, std::size_t index);
// File index is done: its output, and that of the files after it that are
// done too, go out in order. A failure of standard output is said once;
// from then on nothing more is written there.
void hand_over(output_order &order, std::size_t index, file_output output);
// The outputs held back go out, those ready at once, the others in turn.
void let_out(output_order &order);
