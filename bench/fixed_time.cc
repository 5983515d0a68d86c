// Preloaded into the runs that callgrind counts. libxml2 takes the seed of
// its hash tables from the clock, and a different seed gives a different
// instruction count for the same binary and input; with a fixed clock the
// count repeats exactly.
#include <ctime>

extern "C" std::time_t time(std::time_t *out) {
    if (out) {
        *out = 1;
    }
    return 1;
}
