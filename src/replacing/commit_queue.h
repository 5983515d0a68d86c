// Replacements flushed to disk together: each file's new content is
// complete when it is queued, and one sync of its file system, made for
// every file queued by then, comes before each is renamed over its file.
// That sync also flushes the directories of the batch renamed before it;
// the last batch's are flushed when the queue closes. A sync per file
// would cost more than all the rest of the run. Only unnamed new files
// wait so: a named one, left by a kill, would stay beside its file.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "replacement.h"

struct commit_queue {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<file_edit>> pending;
    // Committed, their locks released, still to be closed: the close that
    // frees the old file costs the file system a journal transaction, and
    // the jobs make those side by side.
    std::vector<std::unique_ptr<file_edit>> done;
    std::size_t bound = 256; // files held at most in each stage, three descriptors each
    // Directories of files renamed by their jobs, not flushed yet.
    struct directory {
        dev_t device;
        ino_t inode;
        int fd;
    };
    std::vector<directory> unflushed;
    bool closing = false;
    bool failed = false;
    std::thread committer;
};

// The jobs (at most jobs) whose files, with those queued, fit in the
// descriptors this process may open: a low limit lowers the parallelism
// instead of failing files.
unsigned jobs_within_descriptors(unsigned jobs);

// Starts the thread that commits, with the stopping signals blocked; the
// queue bounded by the descriptors left beside those of jobs.
void start_commits(commit_queue &queue, unsigned jobs);
// Waits while the queue is full, closing committed files meanwhile. A new
// file that has a name already is committed at once instead, by itself,
// so that each job leaves at most one such file beside its files; its
// directory is flushed later, once for many files.
void queue_commit(commit_queue &queue, std::unique_ptr<file_edit> edit);
// Commits what is queued (or, once a signal asked to stop, drops it), ends
// the thread, and closes the files on up to jobs threads. Returns false when
// some file failed.
bool finish_commits(commit_queue &queue, unsigned jobs);
