#include "held_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

output_file output_file_of(const document_sink &to) {
    output_file file;
    int fd = to.descriptor();
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return file;
    }
    int flags = fcntl(fd, F_GETFL);
    off_t start = flags >= 0 && (flags & O_APPEND) ? status.st_size : lseek(fd, 0, SEEK_CUR);
    if (flags < 0 || start < 0) {
        return file;
    }
    file.regular = true;
    file.start = start;
    file.size = status.st_size;
    return file;
}

// Room up to the bound at once, as only the pages written to take memory,
// and no copy of a full buffer on the way there: the held output is most of
// the run's memory. But a plain file says how large it is, and a small one
// is spared the mapping and unmapping of all that room (most of the cost of
// a small file, where many are trimmed).
constexpr std::size_t bound_room = held_output_bound + (1u << 20);

std::size_t first_room(const held_output &out) {
    if (out.input_size == 0 || out.input_size >= bound_room / 2) {
        return bound_room;
    }
    return out.input_size + out.input_size / 4 + 4096;
}

void hold(held_output &out, const void *bytes, std::size_t length) {
    append_bytes(out, bytes, length, first_room(out));
}

unsigned char *make_room(held_output &out, std::size_t length) {
    return room_for(out, length, first_room(out));
}

int write_held(void *context, const char *bytes, int length) {
    hold(*static_cast<held_output *>(context), bytes, static_cast<std::size_t>(length));
    return length;
}

void send_held(held_output &out) {
    if (out.size == 0) {
        return;
    }
    // A failed write is noted, and said at the end of the run.
    out.to->write(out.bytes.get(), out.size);
    out.to->flush();
    out.sent += out.size;
    out.size = 0;
}

held_end settle_held(held_output &out, const output_file &file, bool good) {
    if (good) {
        send_held(out);
        return held_end::sent;
    }
    out.size = 0;
    if (out.sent == 0) {
        return held_end::nothing_out;
    }
    if (!file.regular) {
        return held_end::partly_out;
    }
    // Only the bytes the run wrote are taken back: not what the file held
    // past where the run began (standard output opened read-write over
    // it), nor what another writer added since.
    int fd = out.to->descriptor();
    struct stat status {};
    bool only_ours = file.start >= file.size && fd >= 0 && fstat(fd, &status) == 0 &&
                     status.st_size >= file.start &&
                     static_cast<unsigned long long>(status.st_size - file.start) <= out.sent;
    if (only_ours && ftruncate(fd, file.start) == 0 &&
        lseek(fd, file.start, SEEK_SET) == file.start) {
        return held_end::cut_back;
    }
    return held_end::left_over;
}
