/*
 * Lets jobs finish files in any order while their outputs leave in the order of the operands.
 * Before it begins a file a job calls wait_for_room; it gathers the output with add_output and
 * gives it up with hand_over, which puts it in a ring of slots. The job that finds the slot at
 * next ready and wins the writing flag empties the ring from there, then wakes those waiting for
 * room. open_order must come first, since it makes the slots.
 */
#include "file_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "report.h"

namespace {

constexpr std::size_t held_in_memory = 1 << 16;

// write may take part of the bytes: of 10, 4 go out and the loop asks again for the 6 left. A
// result of 0 is reported as EIO, so that a failure carries an error and the loop cannot spin.
bool write_all(int fd, const char *bytes, std::size_t size, int &error) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The file's standard output, the spilled part first; false with the
// error when the write failed.
bool send_out(file_output &output, int &error) {
    if (output.spill_error != 0) {
        error = output.spill_error;
        return false;
    }
    if (output.spill) {
        std::rewind(output.spill);
        char buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, output.spill)) > 0;) {
            if (!write_all(STDOUT_FILENO, buffer, got, error)) {
                return false;
            }
        }
        if (std::ferror(output.spill)) {
            error = EIO;
            return false;
        }
    }
    return write_all(STDOUT_FILENO, output.out.data(), output.out.size(), error);
}

std::size_t held_by(const file_output &output) {
    // A spilled output holds a descriptor too: counted as much as it held.
    return output.out.capacity() + output.err.capacity() +
           (output.spill ? std::size_t{1} << 16 : 0);
}

void release(output_order &order, file_output &output) {
    if (!order.out_failed) {
        int error = 0;
        if (!send_out(output, error)) {
            order.out_failed = true;
            report_errno(error, "write error on standard output");
        }
    }
    report_text(output.err.data(), output.err.size());
}

} // namespace

file_output::file_output(file_output &&other) noexcept
    : out(std::move(other.out)), err(std::move(other.err)), spill(other.spill),
      spill_error(other.spill_error) {
    other.spill = nullptr;
}

file_output &file_output::operator=(file_output &&other) noexcept {
    if (this != &other) {
        if (spill) {
            std::fclose(spill);
        }
        out = std::move(other.out);
        err = std::move(other.err);
        spill = other.spill;
        spill_error = other.spill_error;
        other.spill = nullptr;
    }
    return *this;
}

file_output::~file_output() {
    if (spill) {
        std::fclose(spill);
    }
}

void add_output(file_output &output, const char *bytes, std::size_t size) {
    if (size > 0) {
        output.out.append(bytes, size);
    }
    // At 65536 bytes the whole string moves to the file: after two appends of 40000, all 80000 go
    // and out starts again empty. What is left in out is therefore the end of the output, which
    // send_out writes last.
    if (output.out.size() < held_in_memory || output.spill_error != 0) {
        return;
    }
    if (!output.spill && !(output.spill = std::tmpfile())) {
        output.spill_error = errno != 0 ? errno : EIO;
        return;
    }
    if (std::fwrite(output.out.data(), 1, output.out.size(), output.spill) != output.out.size()) {
        output.spill_error = errno != 0 ? errno : EIO;
    }
    output.out.clear();
}

void drop_output(file_output &output) {
    output.out.clear();
    if (output.spill) {
        std::fclose(output.spill);
        output.spill = nullptr;
    }
    output.spill_error = 0;
}

void open_order(output_order &order, std::size_t window, std::size_t count) {
    order.window = std::max<std::size_t>(1, std::min(window, count));
    order.slots.reset(new output_slot[order.window]);
}

bool wait_for_room(output_order &order, std::size_t index) {
    auto room = [&] {
        // With a window of 4 and next at 10, files 10 to 13 may begin; 14 would share slot 2 with
        // 10 and waits until next is 11.
        std::size_t next = order.next.load();
        // The next file never waits: the files before it are all written.
        return index == next ||
               (index < next + order.window && order.held.load() < order.held_bound) ||
               order.out_failed.load();
    };
    if (room()) {
        return !order.out_failed.load();
    }
    std::unique_lock<std::mutex> hold(order.lock);
    // Counted before room is tested again: a writer that moves next and then reads sleepers either
    // sees this job or has already made the room it tests for.
    ++order.sleepers;
    order.moved.wait(hold, room);
    --order.sleepers;
    return !order.out_failed.load();
}

namespace {

bool next_ready(output_order &order) {
    return order.slots[order.next.load() % order.window].ready.load();
}

// Writes the outputs that are ready, in order, while this job is the one
// writing.
void write_ready(output_order &order) {
    for (;;) {
        output_slot &slot = order.slots[order.next.load() % order.window];
        if (!slot.ready.load()) {
            return;
        }
        file_output output = std::move(slot.output);
        slot.output = file_output();
        slot.ready.store(false);
        order.held -= held_by(output);
        release(order, output);
        // This comes last, since moving next lets a job take this same slot for the file a window
        // ahead; it must be empty and not ready by then.
        ++order.next;
    }
}

} // namespace

namespace {

// While the next file's output is ready, some job writes: this one, unless
// another is writing already.
void write_while_ready(output_order &order) {
    // A writer that has just found nothing ready and stopped finds this
    // one ready when it looks again, or this job becomes the writer.
    while (!order.held_back.load() && next_ready(order)) {
        bool idle = false;
        if (!order.writing.compare_exchange_strong(idle, true)) {
            return; // the writer takes it
        }
        write_ready(order);
        order.writing.store(false);
        // Taking the lock waits out a job that has tested room but not yet gone to sleep, which
        // would miss the notification.
        if (order.sleepers.load() > 0) {
            { std::lock_guard<std::mutex> hold(order.lock); }
            order.moved.notify_all();
        }
    }
}

} // namespace

void hand_over(output_order &order, std::size_t index, file_output output) {
    output_slot &slot = order.slots[index % order.window];
    // Added before ready is set, so that the writer cannot subtract it first and take the unsigned
    // count below zero.
    order.held += held_by(output);
    slot.output = std::move(output);
    slot.ready.store(true);
    write_while_ready(order);
}

void let_out(output_order &order) {
    // Jobs that handed over while held back have left without writing, so this call writes in
    // their place.
    order.held_back.store(false);
    write_while_ready(order);
}
