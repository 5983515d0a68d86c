// How close a name someone typed is to one that exists, for the notes that
// suggest what may have been meant.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

// 0 when the names differ only in ASCII case, else their edit distance
// (insertions, deletions, substitutions and swaps of neighbours, one each)
// when it is at most limit, else limit + 1. Equal names are 0 as well.
inline int name_distance(std::string_view typed, std::string_view other, int limit = 2) {
    auto folded_equal = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    if (typed.size() == other.size() &&
        std::equal(typed.begin(), typed.end(), other.begin(), folded_equal)) {
        return 0;
    }
    std::size_t m = typed.size();
    std::size_t n = other.size();
    if ((m > n ? m - n : n - m) > static_cast<std::size_t>(limit)) {
        return limit + 1;
    }
    // Three rows of the optimal-string-alignment table, on the stack for the
    // names that documents have.
    std::array<std::array<int, 64>, 3> small;
    std::vector<int> large(n < 64 ? 0 : 3 * (n + 1));
    int *before = n < 64 ? small[0].data() : large.data();
    int *previous = n < 64 ? small[1].data() : large.data() + (n + 1);
    int *current = n < 64 ? small[2].data() : large.data() + 2 * (n + 1);
    for (std::size_t j = 0; j <= n; ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i <= m; ++i) {
        current[0] = static_cast<int>(i);
        int row_best = current[0];
        for (std::size_t j = 1; j <= n; ++j) {
            int cost = typed[i - 1] == other[j - 1] ? 0 : 1;
            int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && typed[i - 1] == other[j - 2] && typed[i - 2] == other[j - 1]) {
                best = std::min(best, before[j - 2] + 1);
            }
            current[j] = best;
            row_best = std::min(row_best, best);
        }
        if (row_best > limit) {
            return limit + 1;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[n], limit + 1);
}

// Whether another name is near enough to the one typed to be suggested for
// it: its distance when it differs only in case, or by at most two edits
// that leave some of the typed name ("a" is not near "b"); else 3.
inline int near_name_distance(std::string_view typed, std::string_view other) {
    int distance = name_distance(typed, other);
    return distance == 0 || (distance <= 2 && static_cast<std::size_t>(distance) < typed.size())
               ? distance
               : 3;
}
