// Files trimmed in parallel, each by one job from start to end, and a run
// that SIGINT, SIGTERM or SIGHUP ends between files rather than inside one.
#pragma once

#include <cstddef>
#include <functional>

// The number of processors this process may run on.
unsigned available_cores();

// Runs work(0) ... work(count - 1) on up to jobs threads, in that order
// when jobs is 1, and then last (if given), which a signal may still stop.
// Returns the highest status work returned (1 when last returns false), or
// 128 plus the number of the signal that stopped the run; every thread has
// ended by then.
int run_jobs(std::size_t count, unsigned jobs, const std::function<int(std::size_t)> &work,
             const std::function<bool()> &last = nullptr);

// Whether a signal has asked the run to stop: a job that sees it leaves its
// file as it was.
bool stop_requested();
