// Short copies without a call: the streams' names, markup and short texts
// are mostly a few dozen bytes, where memcpy's call and dispatch cost more
// than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies n bytes, at most 64, in a few overlapping moves (the fixed-size
// memcpy calls are single loads and stores).
[[gnu::always_inline]] inline void copy_short(unsigned char *to, const unsigned char *from,
                                              std::size_t n) {
    if (n > 32) {
        std::uint64_t a[2], b[2], c[2], d[2];
        std::memcpy(a, from, 16);
        std::memcpy(b, from + 16, 16);
        std::memcpy(c, from + n - 32, 16);
        std::memcpy(d, from + n - 16, 16);
        std::memcpy(to, a, 16);
        std::memcpy(to + 16, b, 16);
        std::memcpy(to + n - 32, c, 16);
        std::memcpy(to + n - 16, d, 16);
    } else if (n >= 16) {
        std::uint64_t head[2], tail[2];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        unsigned char first = from[0];
        unsigned char middle = from[n / 2];
        unsigned char last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}
