// The whitespace scans sixteen bytes at a time where the processor has
// SSE2 (every x86-64 one), a byte at a time elsewhere. Both paths are built
// where SSE2 is, so that the tests hold them to the same results; the other
// operations use the one scan_path_built names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(FENWISK_PORTABLE_SCAN)
#define FENWISK_SSE2_SCAN 1
#include <emmintrin.h>
#else
#define FENWISK_SSE2_SCAN 0
#endif

enum class scan_path : unsigned char { portable, sse2 };

constexpr scan_path scan_path_built = FENWISK_SSE2_SCAN ? scan_path::sse2 : scan_path::portable;

#if FENWISK_SSE2_SCAN

// The n bytes at bytes (n at most 16) in the low lanes, zeros above, without
// reading a byte outside them: a text may end at the end of its memory.
[[gnu::always_inline]] inline __m128i load_up_to_16(const unsigned char *bytes, std::size_t n) {
    if (n == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    }
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    if (n >= 8) {
        // Two overlapping reads of eight: the second's first bytes are the
        // first's last ones, shifted out.
        std::memcpy(&low, bytes, 8);
        if (n > 8) {
            std::memcpy(&high, bytes + n - 8, 8);
            high >>= 8 * (16 - n);
        }
    } else if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + n - 4, 4);
        low = first | (static_cast<std::uint64_t>(last) >> (8 * (8 - n)) << 32);
    } else if (n > 0) {
        low = bytes[0] | static_cast<std::uint64_t>(bytes[n / 2]) << (8 * (n / 2)) |
              static_cast<std::uint64_t>(bytes[n - 1]) << (8 * (n - 1));
    }
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The lanes holding a byte of is_trimmed_space: a space, or 0x09 to 0x0D.
[[gnu::always_inline]] inline __m128i space_lanes(__m128i bytes) {
    __m128i from_tab = _mm_sub_epi8(bytes, _mm_set1_epi8(0x09));
    __m128i controls =
        _mm_cmpeq_epi8(_mm_subs_epu8(from_tab, _mm_set1_epi8(4)), _mm_setzero_si128());
    return _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
}

inline unsigned lane_mask(__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

// The lanes [0, n) of a mask.
inline unsigned first_lanes(std::size_t n) {
    return (1u << n) - 1;
}

#endif
