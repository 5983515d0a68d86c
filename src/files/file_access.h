// Opening a file named on the command line, and for --in-place the checks
// that make replacing it safe: each refusal is reported by the file's name.
#pragma once

#include <sys/stat.h>

#include <string>

struct opened_file {
    int fd = -1;
    bool owned = true; // false for standard input, which stays open
    // For --in-place: the directory the file was read from, opened once,
    // and the file's name in it. Every later step on the file is made
    // relative to it, so that no path is resolved twice.
    int directory = -1;
    std::string leaf;
    struct stat directory_status {};
    struct stat status {};

    opened_file() = default;
    opened_file(const opened_file &) = delete;
    opened_file &operator=(const opened_file &) = delete;
    ~opened_file();
};

// For reading: a regular file (or "-", standard input). Reports and
// returns false otherwise.
bool open_to_read(const char *name, opened_file &file);

// For replacing: a symbolic link followed link by link, each target opened
// in its own directory without following anything further; the file locked
// against other runs (the lock held until file is closed) and still the one
// at its name once locked (whether it may then be replaced is
// file_decision.h's to say). False without a message when a signal stopped
// the wait for the lock.
bool open_to_replace(const char *name, opened_file &file);

// The file at its name is still the one opened, with one link, of the
// size, modification time and change time it had when it was opened.
bool unchanged_since_opened(const opened_file &file);

// The same of the open file alone, without its change time (which a
// rename moves): no write to it since it was opened.
bool unwritten_since_opened(const opened_file &file);
