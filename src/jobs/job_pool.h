// Files trimmed in parallel, each by one job from start to end, and a run
// that SIGINT, SIGTERM or SIGHUP ends between files rather than inside one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// The number of processors this process may run on.
unsigned available_cores();

// The jobs a run takes without -j: one a processor, at most 8. Over many
// small files more stopped gaining and began to lose (15 processors: -j 8
// and -j 10 0.29 of -j 1, -j 12 0.37, -j 15 0.47), the kernel's locks on
// one directory and the descriptor table being what they wait for.
unsigned default_jobs();

// Runs work(0) ... work(count - 1) on up to jobs threads, in that order
// when jobs is 1, and then last (if given), which a signal may still stop.
// Returns the highest status work returned (1 when last returns false), or
// 128 plus the number of the signal that stopped the run; every thread has
// ended by then.
int run_jobs(std::size_t count, unsigned jobs, const std::function<int(std::size_t)> &work,
             const std::function<bool()> &last = nullptr);

// Files listed while the jobs already take them: a job waits for the file
// it takes to be listed, or for the list to end without it.
struct job_feed {
    std::atomic<std::size_t> listed{0};
    std::atomic<bool> ended{false};
    std::mutex lock;
    std::condition_variable grew;
    std::atomic<unsigned> sleepers{0};
};

// The first count files are listed.
void feed_listed(job_feed &feed, std::size_t count);
// The list has ended: no more files will be.
void end_feed(job_feed &feed);
// Whether file index is listed, waiting while the list goes on without
// it; false once the list has ended before it, or a signal asked to stop.
bool wait_for_listed(job_feed &feed, std::size_t index);

// As run_jobs, over the files of feed: those listed, and with list, those
// list() adds meanwhile, on a thread of its own (the feed ends as it
// returns; it is to stop early once stop_requested()).
int run_jobs(job_feed &feed, const std::function<void()> &list, unsigned jobs,
             const std::function<int(std::size_t)> &work,
             const std::function<bool()> &last = nullptr);

// Whether a signal has asked the run to stop: a job that sees it leaves its
// file as it was.
bool stop_requested();

// A thread beside the jobs (the one that commits their files), started
// with the stopping signals blocked: those are for the run to take.
std::thread quiet_thread(std::function<void()> body);
