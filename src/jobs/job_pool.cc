#include "job_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> stopping{false};

// The signals that stop a run (but one the process was started ignoring,
// as nohup ignores SIGHUP), and the one the last job sends the waiting
// thread when the work is done.
sigset_t awaited_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int stopping_signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(stopping_signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) {
            sigaddset(&set, stopping_signal);
        }
    }
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

unsigned available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned default_jobs() {
    return std::min(available_cores(), 8u);
}

bool stop_requested() {
    return stopping.load(std::memory_order_relaxed);
}

void feed_listed(job_feed &feed, std::size_t count) {
    feed.listed.store(count);
    if (feed.sleepers.load() > 0) {
        { std::lock_guard<std::mutex> hold(feed.lock); }
        feed.grew.notify_all();
    }
}

void end_feed(job_feed &feed) {
    feed.ended.store(true);
    { std::lock_guard<std::mutex> hold(feed.lock); }
    feed.grew.notify_all();
}

namespace {

// A file as it is listed, a list's end, or a stop.
bool listed_yet(const job_feed &feed, std::size_t index) {
    return index < feed.listed.load() || feed.ended.load() || stop_requested();
}

} // namespace

bool wait_for_listed(job_feed &feed, std::size_t index) {
    if (!listed_yet(feed, index)) {
        std::unique_lock<std::mutex> hold(feed.lock);
        ++feed.sleepers;
        feed.grew.wait(hold, [&] { return listed_yet(feed, index); });
        --feed.sleepers;
    }
    return index < feed.listed.load() && !stop_requested();
}

namespace {

// Until the jobs are done: the first stopping signal taken (0 for none)
// stops them, and wakes those waiting for the list.
int wait_for_jobs(const sigset_t &set, const std::atomic<bool> &finished, job_feed &feed) {
    int signal_number = 0;
    while (!finished.load()) {
        int received = 0;
        if (sigwait(&set, &received) != 0) {
            continue;
        }
        if (received != SIGUSR1 && signal_number == 0) {
            signal_number = received;
            stopping.store(true);
            { std::lock_guard<std::mutex> hold(feed.lock); }
            feed.grew.notify_all();
        }
    }
    return signal_number;
}

// A signal still pending once the jobs are done is one for this run: taken,
// not left behind.
int take_pending(const sigset_t &set, int signal_number) {
    timespec none{0, 0};
    for (int received; (received = sigtimedwait(&set, nullptr, &none)) > 0;) {
        if (received != SIGUSR1 && signal_number == 0) {
            signal_number = received;
        }
    }
    return signal_number;
}

} // namespace

int run_jobs(job_feed &feed, const std::function<void()> &list, unsigned jobs,
             const std::function<int(std::size_t)> &work, const std::function<bool()> &last) {
    // Blocked here, and so in every job, the signals are taken by sigwait
    // alone: no handler ever runs in the middle of a file.
    sigset_t set = awaited_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    std::atomic<std::size_t> next{0};
    std::atomic<int> status{0};
    // Listed as they run, the files may be as many as the jobs.
    std::size_t threads =
        std::max<std::size_t>(1, list ? jobs : std::min<std::size_t>(jobs, feed.listed.load()));
    // One job lists the files itself before it takes them: a thread of its
    // own would cost more (its start, its allocator's heap) than it gains.
    bool lister_thread = list && threads > 1;
    // The lister is one of those that must end before last.
    std::atomic<std::size_t> running{threads + (lister_thread ? 1 : 0)};
    std::atomic<bool> finished{false};
    pthread_t waiting = pthread_self();
    auto raise_status = [&](int result) {
        int seen = status.load();
        while (result > seen && !status.compare_exchange_weak(seen, result)) {
        }
    };
    auto leave = [&] {
        if (running.fetch_sub(1) == 1) {
            if (last && !last()) {
                raise_status(1);
            }
            finished.store(true);
            pthread_kill(waiting, SIGUSR1);
        }
    };
    auto job = [&] {
        for (std::size_t i; !stop_requested() && wait_for_listed(feed, i = next.fetch_add(1));) {
            raise_status(work(i));
        }
        leave();
    };
    std::thread lister;
    if (lister_thread) {
        lister = std::thread([&] {
            list();
            end_feed(feed);
            leave();
        });
    }
    std::vector<std::thread> pool;
    pool.reserve(threads);
    if (list && !lister_thread) {
        pool.emplace_back([&] {
            list();
            end_feed(feed);
            job();
        });
    }
    while (pool.size() < threads) {
        pool.emplace_back(job);
    }
    int signal_number = wait_for_jobs(set, finished, feed);
    if (lister.joinable()) {
        lister.join();
    }
    for (std::thread &thread : pool) {
        thread.join();
    }
    signal_number = take_pending(set, signal_number);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return signal_number != 0 ? 128 + signal_number : status.load();
}

int run_jobs(std::size_t count, unsigned jobs, const std::function<int(std::size_t)> &work,
             const std::function<bool()> &last) {
    job_feed feed;
    feed.listed = count;
    feed.ended = true;
    return run_jobs(feed, nullptr, jobs, work, last);
}

std::thread quiet_thread(std::function<void()> body) {
    sigset_t set = awaited_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}
