// Preloaded into the runs that callgrind counts: libxml2 seeds its hash
// functions from the clock, and the seed moves the instruction count of one
// binary on one input by several percent from run to run. A fixed clock
// makes the count repeatable.
#include <ctime>

extern "C" std::time_t time(std::time_t *out) {
    if (out) {
        *out = 1;
    }
    return 1;
}
