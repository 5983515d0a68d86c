// The least a safe in-place edit of many files costs the kernel, to price
// fenwisk's replacement against: for each file only open, read, create a
// temporary beside it, write, rename over the file and close, with one
// syncfs for each batch of files between their writes and their renames
// (taken on a thread of its own while the jobs go on, as fenwisk takes
// its batches), so that a file holds its old or its
// new bytes after a crash too. Nothing is parsed: the bytes read are
// written back. With --tmpfile the temporary is unnamed (O_TMPFILE) and
// linked before its rename, as fenwisk makes it where it can.
// With --sync-at-end each file is renamed as soon as it is written and one
// sync comes after all of them: cheaper, and not safe against a crash.
// With --unchanged, the files named in LIST (one a line) are only opened,
// read and closed, as an edit that leaves them as they are needs.
// usage: file_floor [-j JOBS] [--tmpfile] [--batch FILES | --sync-at-end] [--unchanged LIST]
//        FILE...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct options {
    unsigned jobs = 1;
    bool tmpfile = false;
    std::size_t batch = 256; // fenwisk's queue bound
    bool sync_at_end = false;
    // Files that the edit priced leaves as they are: only opened and read.
    std::unordered_set<std::string> unchanged;
};

struct pending {
    const char *name;
    std::string temporary;
    int fd = -1;
    int temporary_fd = -1;
};

std::atomic<bool> failed{false};

void fail(const char *what, const char *name) {
    std::fprintf(stderr, "file_floor: %s: %s: %s\n", name, what, std::strerror(errno));
    failed = true;
}

bool write_all(int fd, const char *bytes, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Opened, read, and written to a temporary beside it; false, with nothing
// left open, on a failure (reported) or for a file left unchanged.
bool prepare(const options &o, pending &p, std::vector<char> &bytes, unsigned job,
             std::size_t index) {
    p.fd = open(p.name, O_RDONLY | O_CLOEXEC);
    if (p.fd < 0) {
        fail("cannot open", p.name);
        return false;
    }
    std::size_t size = 0;
    for (ssize_t got; (got = read(p.fd, bytes.data() + size, bytes.size() - size)) > 0;) {
        size += static_cast<std::size_t>(got);
        if (size == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
    }
    if (o.unchanged.count(p.name) != 0) {
        close(p.fd);
        return false;
    }
    std::string name = p.name;
    std::size_t slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? "." : name.substr(0, slash);
    p.temporary = directory + "/.floor-" + std::to_string(job) + "-" + std::to_string(index);
    p.temporary_fd = o.tmpfile
                         ? open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                         : open(p.temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (p.temporary_fd < 0) {
        fail("cannot create a temporary", p.name);
        close(p.fd);
        return false;
    }
    if (!write_all(p.temporary_fd, bytes.data(), size)) {
        fail("cannot write", p.name);
        return false;
    }
    return true;
}

void put_in_place(const options &o, pending &p) {
    if (o.tmpfile &&
        linkat(p.temporary_fd, "", AT_FDCWD, p.temporary.c_str(), AT_EMPTY_PATH) != 0) {
        fail("cannot link", p.name);
    } else if (rename(p.temporary.c_str(), p.name) != 0) {
        fail("cannot rename", p.name);
    }
    close(p.temporary_fd);
}

// The files prepared and waiting for their flush, taken a batch at a time
// by one thread while the jobs go on, as fenwisk's commits are.
struct flush_queue {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<pending> waiting;
    // Renamed, their old files still open: the close that frees one costs
    // the file system a journal transaction, which the jobs make side by
    // side, as fenwisk's do.
    std::vector<int> to_close;
    bool closing = false;
};

void close_all(std::vector<int> &fds) {
    for (int fd : fds) {
        close(fd);
    }
    fds.clear();
}

void flush_all(const options &o, flush_queue &queue) {
    std::vector<pending> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.changed.wait(hold, [&] { return !queue.waiting.empty() || queue.closing; });
            if (queue.waiting.empty()) {
                return;
            }
            batch.swap(queue.waiting);
        }
        queue.changed.notify_all();
        if (syncfs(batch.front().temporary_fd) != 0) {
            fail("cannot sync", batch.front().name);
        }
        std::vector<int> renamed;
        for (pending &p : batch) {
            put_in_place(o, p);
            renamed.push_back(p.fd);
        }
        batch.clear();
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.to_close.insert(queue.to_close.end(), renamed.begin(), renamed.end());
    }
}

void run_job(const options &o, char **names, std::size_t count, std::atomic<std::size_t> &next,
             unsigned job, flush_queue &queue) {
    std::vector<char> bytes(1 << 16);
    for (std::size_t i, index = 0; (i = next.fetch_add(1)) < count;) {
        pending p;
        p.name = names[i];
        if (!prepare(o, p, bytes, job, index++)) {
            continue;
        }
        if (o.sync_at_end) {
            put_in_place(o, p);
            close(p.fd);
            continue;
        }
        std::vector<int> closing;
        std::unique_lock<std::mutex> hold(queue.lock);
        queue.changed.wait(hold, [&] { return queue.waiting.size() < o.batch; });
        queue.waiting.push_back(p);
        closing.swap(queue.to_close);
        hold.unlock();
        queue.changed.notify_all();
        close_all(closing);
    }
}

} // namespace

int main(int argc, char **argv) {
    options o;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-j") == 0 && first + 1 < argc) {
            o.jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++first])));
        } else if (std::strcmp(argv[first], "--tmpfile") == 0) {
            o.tmpfile = true;
        } else if (std::strcmp(argv[first], "--unchanged") == 0 && first + 1 < argc) {
            std::ifstream list(argv[++first]);
            for (std::string name; std::getline(list, name);) {
                o.unchanged.insert(name);
            }
        } else if (std::strcmp(argv[first], "--sync-at-end") == 0) {
            o.sync_at_end = true;
        } else if (std::strcmp(argv[first], "--batch") == 0 && first + 1 < argc) {
            o.batch = static_cast<std::size_t>(std::max(1, std::atoi(argv[++first])));
        } else {
            std::fprintf(stderr, "usage: file_floor [-j JOBS] [--tmpfile] [--batch FILES | "
                                 "--sync-at-end] FILE...\n");
            return 2;
        }
    }
    std::size_t count = static_cast<std::size_t>(argc - first);
    std::atomic<std::size_t> next{0};
    flush_queue queue;
    std::thread flusher(flush_all, std::cref(o), std::ref(queue));
    std::vector<std::thread> jobs;
    for (unsigned job = 1; job < o.jobs; ++job) {
        jobs.emplace_back(run_job, std::cref(o), argv + first, count, std::ref(next), job,
                          std::ref(queue));
    }
    run_job(o, argv + first, count, next, 0, queue);
    for (std::thread &job : jobs) {
        job.join();
    }
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closing = true;
    }
    queue.changed.notify_all();
    flusher.join();
    close_all(queue.to_close);
    if (o.sync_at_end && count > 0) {
        sync();
    }
    return failed ? 1 : 0;
}
