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
#include <optional>
#include <vector>

#include "file_output.h"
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
    // The committer's own: renamed, their directories not flushed yet; the
    // next batch's syncfs flushes them with its own files, one journal
    // commit for both.
    std::vector<std::unique_ptr<file_edit>> renamed;
    bool closing = false;
    bool failed = false;
};

// A file the queue put in place, or failed to: its place among the run's
// files and its output (its messages among it), for the run to settle.
struct committed_file {
    std::size_t place = 0;
    file_output output;
    replaced result = replaced::failed;
};

// The jobs (at most jobs) whose files, with those queued, fit in the
// descriptors this process may open: a low limit lowers the parallelism
// instead of failing files.
unsigned jobs_within_descriptors(unsigned jobs);

// The queue bounded by the descriptors left beside those of jobs.
void open_commits(commit_queue &queue, unsigned jobs);
// Waits while the queue is full, closing committed files meanwhile. A new
// file that has a name already is committed at once instead, by itself,
// so that each job leaves at most one such file beside its files, and is
// returned; its directory is flushed later, once for many files.
std::optional<committed_file> queue_commit(commit_queue &queue, std::unique_ptr<file_edit> edit);
// On the committing thread: waits for files queued, commits them as one
// batch and adds them to committed. Returns false, having committed
// nothing, once the queue is closed and empty.
bool commit_batch(commit_queue &queue, std::vector<committed_file> &committed);
// No more files are queued: commit_batch returns false once it has
// committed those that are.
void close_commits(commit_queue &queue);
// Once commit_batch has returned false: closes the files on up to jobs
// threads. Returns false when some file failed.
bool finish_commits(commit_queue &queue, unsigned jobs);
