// The new content of a file being trimmed in place, written only where it
// first differs from the old: until then it is compared with the file, so
// that a file trimming leaves as it was is never written at all. From the
// first difference on it goes to an unnamed file in the old one's directory
// (or, where the file system makes none, one with a short random name),
// which gets the old file's owner, ACL, extended attributes, mode and
// inode flags before it has a name, and then replaces it atomically:
// flushed to disk, linked, exchanged with it, and the directory flushed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "file_access.h"
#include "file_output.h"

struct replacement {
    const char *name; // as given, for the messages
    const opened_file *file;
    off_t compared = 0; // the output so far equals the file up to here
    int temporary = -1;
    std::string temporary_name; // while it has one in the file's directory
    int error = 0;              // errno of the first failed write
    bool reported = false;
    bool discarding = false;
    std::unique_ptr<unsigned char[]> buffer;
    std::FILE *out = nullptr;

    replacement(const char *given, const opened_file &original);
    replacement(const replacement &) = delete;
    replacement &operator=(const replacement &) = delete;
    // Whatever was not committed goes: nothing is left beside the file.
    ~replacement();
};

// The stream the trimmed document is written to; null (reported) when it
// cannot be made.
std::FILE *open_replacement(replacement &replacing);

enum class replaced { unchanged, ready, replaced, failed };

// After a good run, the file replaced with what was written, unless that is
// what it holds already, in two steps, so that many files can be flushed to
// disk at once between them (a failure is reported, and leaves the file as
// it was): the new content complete, with the old file's attributes
// (ready, or unchanged); then, under the lock, flushed unless it is
// already, checked to replace a file unchanged since it was read, renamed
// over it, and its directory flushed unless the caller does that.
replaced prepare_replacement(replacement &replacing);
enum class content_flushed { not_yet, already };
enum class directory_flush { here, by_the_caller };
replaced finish_replacement(replacement &replacing, content_flushed flushed,
                            directory_flush directory = directory_flush::here);

// A file opened to be replaced and its new content, together.
struct file_edit {
    opened_file file;
    replacement replacing;
    // Queued to be committed with others: its place among the run's files,
    // and its output, which goes out once it is committed (commit_queue.h).
    std::size_t place = 0;
    file_output output;
    explicit file_edit(const char *name) : replacing(name, file) {}
};

// After a failed run: the file is left as it was, and a write that failed
// on the way (a full disk) is reported.
void abandon_replacement(replacement &replacing);
