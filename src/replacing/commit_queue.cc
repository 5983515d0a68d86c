#include "commit_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>
#include <utility>

#include "report.h"

namespace {

using edits = std::vector<std::unique_ptr<file_edit>>;

// One syncfs for each file system among the batch; where it fails, each
// file is flushed on its own. Returns the file systems synced.
std::vector<dev_t> flush_batch(edits &batch, std::vector<bool> &flushed) {
    std::vector<dev_t> synced_devices;
    flushed.assign(batch.size(), false);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (flushed[i]) {
            continue;
        }
        dev_t device = batch[i]->file.status.st_dev;
        bool synced = syncfs(batch[i]->replacing.temporary) == 0;
        for (std::size_t j = i; j < batch.size(); ++j) {
            if (batch[j]->file.status.st_dev == device) {
                flushed[j] = synced;
            }
        }
        if (!synced) {
            break;
        }
        synced_devices.push_back(device);
    }
    return synced_devices;
}

// Each directory of the files renamed flushed once, but on a file system
// synced since the renames, which flushed them already.
void flush_directories(const edits &renamed, const std::vector<dev_t> &synced) {
    std::vector<std::pair<dev_t, ino_t>> flushed;
    for (const std::unique_ptr<file_edit> &edit : renamed) {
        const opened_file &file = edit->file;
        std::pair<dev_t, ino_t> directory{file.directory_status.st_dev,
                                          file.directory_status.st_ino};
        if (std::find(synced.begin(), synced.end(), file.status.st_dev) == synced.end() &&
            std::find(flushed.begin(), flushed.end(), directory) == flushed.end()) {
            fsync(file.directory);
            flushed.push_back(directory);
        }
    }
}

// Files done with, to be closed by the jobs; those beyond the bound, which
// jobs that wait for locks may leave, closed here.
void release(commit_queue &queue, edits &done, bool failed) {
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.failed |= failed;
        while (!done.empty() && queue.done.size() < queue.bound) {
            queue.done.push_back(std::move(done.back()));
            done.pop_back();
        }
    }
    done.clear();
    queue.changed.notify_all();
}

// One file put in place: flushed unless it is already, renamed, its lock
// released. Its directory is the caller's to flush.
committed_file commit_one(file_edit &edit, content_flushed flushed) {
    committed_file committed;
    committed.place = edit.place;
    {
        file_messages messages(edit.replacing.name, &edit.output.err);
        committed.result =
            finish_replacement(edit.replacing, flushed, directory_flush::by_the_caller);
    }
    committed.output = std::move(edit.output);
    // A job waiting for the same file takes the new one at once. Both
    // descriptors are closed later, by the jobs.
    flock(edit.file.fd, LOCK_UN);
    return committed;
}

// Descriptors a file being replaced holds: its directory, itself and its
// new content.
constexpr long long per_file = 3;

// The descriptors this process may still open, with a few to spare for
// the rest of the run; a large number when there is no limit.
long long spare_descriptors() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY ||
        files.rlim_cur > (1u << 30)) {
        return 1 << 30;
    }
    long long open_now = 0;
    if (DIR *open_ones = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(open_ones)) {
            open_now += entry->d_name[0] != '.';
        }
        closedir(open_ones);
        --open_now; // the listing's own
    } else {
        for (int fd = 0; fd < static_cast<int>(files.rlim_cur) && fd < 256; ++fd) {
            open_now += fcntl(fd, F_GETFD) != -1;
        }
    }
    return std::max(0LL, static_cast<long long>(files.rlim_cur) - open_now - 8);
}

// The directories of files renamed by their jobs, flushed once each: when
// a few are held, and the last ones as the queue closes.
constexpr std::size_t directories_held = 16;

void flush_held_directories(std::vector<commit_queue::directory> &directories) {
    for (commit_queue::directory &directory : directories) {
        fsync(directory.fd);
        close(directory.fd);
    }
    directories.clear();
}

void defer_directory_flush(commit_queue &queue, const opened_file &file) {
    std::vector<commit_queue::directory> full;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        std::vector<commit_queue::directory> &held = queue.unflushed;
        dev_t device = file.directory_status.st_dev;
        ino_t inode = file.directory_status.st_ino;
        if (std::any_of(held.begin(), held.end(), [&](const commit_queue::directory &d) {
                return d.device == device && d.inode == inode;
            })) {
            return;
        }
        int fd = fcntl(file.directory, F_DUPFD_CLOEXEC, 3); // never a standard stream
        if (fd < 0) {
            fsync(file.directory); // no descriptor to spare: flushed now
            return;
        }
        held.push_back({device, inode, fd});
        if (held.size() >= directories_held) {
            full.swap(held);
        }
    }
    flush_held_directories(full);
}

} // namespace

unsigned jobs_within_descriptors(unsigned jobs) {
    // Room for the jobs' files and at least four queued (one waiting, one
    // committing, one renamed, one closing) beside them.
    long long room = spare_descriptors() / per_file - 4;
    return static_cast<unsigned>(std::clamp<long long>(room, 1, jobs));
}

void open_commits(commit_queue &queue, unsigned jobs) {
    // Up to the bound each: pending, the batch committing, renamed until
    // their directory is flushed, and done until closed.
    long long room = (spare_descriptors() - per_file * jobs) / (4 * per_file);
    queue.bound = static_cast<std::size_t>(
        std::clamp<long long>(room, 1, static_cast<long long>(queue.bound)));
}

std::optional<committed_file> queue_commit(commit_queue &queue, std::unique_ptr<file_edit> edit) {
    // A new file that has a name already (the file system makes no unnamed
    // one) is put in place at once, on its job: queued, it would wait
    // beside its file for the batch's sync, and a kill would leave every
    // such file of the batch.
    if (!edit->replacing.temporary_name.empty()) {
        committed_file committed = commit_one(*edit, content_flushed::not_yet);
        if (committed.result == replaced::replaced) {
            defer_directory_flush(queue, edit->file);
        }
        if (committed.result == replaced::failed) {
            std::lock_guard<std::mutex> hold(queue.lock);
            queue.failed = true;
        }
        return committed;
    }
    std::vector<std::unique_ptr<file_edit>> closing;
    std::unique_lock<std::mutex> hold(queue.lock);
    for (;;) {
        // What is not renamed goes from beside its file as it is closed.
        closing.swap(queue.done);
        if (!closing.empty()) {
            hold.unlock();
            closing.clear();
            hold.lock();
            continue;
        }
        if (queue.pending.size() < queue.bound) {
            break;
        }
        queue.changed.wait(hold);
    }
    queue.pending.push_back(std::move(edit));
    hold.unlock();
    queue.changed.notify_all();
    return std::nullopt;
}

bool commit_batch(commit_queue &queue, std::vector<committed_file> &committed) {
    edits batch;
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        queue.changed.wait(hold, [&] { return !queue.pending.empty() || queue.closing; });
        if (queue.pending.empty()) {
            hold.unlock();
            flush_directories(queue.renamed, {});
            release(queue, queue.renamed, false);
            return false;
        }
        batch.swap(queue.pending);
    }
    queue.changed.notify_all();
    std::vector<bool> flushed;
    flush_directories(queue.renamed, flush_batch(batch, flushed));
    release(queue, queue.renamed, false);
    bool failed = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        committed.push_back(commit_one(*batch[i], flushed[i] ? content_flushed::already
                                                             : content_flushed::not_yet));
        replaced result = committed.back().result;
        failed |= result == replaced::failed;
        if (result == replaced::replaced) {
            queue.renamed.push_back(std::move(batch[i]));
        }
    }
    batch.erase(std::remove(batch.begin(), batch.end(), nullptr), batch.end());
    release(queue, batch, failed);
    return true;
}

void close_commits(commit_queue &queue) {
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closing = true;
    }
    queue.changed.notify_all();
}

bool finish_commits(commit_queue &queue, unsigned jobs) {
    flush_held_directories(queue.unflushed);
    // The last files, closed side by side too.
    std::vector<std::unique_ptr<file_edit>> &done = queue.done;
    std::atomic<std::size_t> next{0};
    auto close_some = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < done.size();) {
            done[i].reset();
        }
    };
    std::vector<std::thread> closers;
    for (unsigned t = 1; t < std::min<std::size_t>(jobs, done.size()); ++t) {
        closers.emplace_back(close_some);
    }
    close_some();
    for (std::thread &closer : closers) {
        closer.join();
    }
    done.clear();
    return !queue.failed;
}
