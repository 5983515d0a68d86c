// Opening a file named on the command line, and for --in-place the checks
// that make replacing it safe: each refusal is reported by the file's name.
#pragma once

#include <sys/stat.h>

#include <string>

struct opened_file {
    int fd = -1;
    std::string path; // the file itself, a symbolic link's target for --in-place
    struct stat status {};

    opened_file() = default;
    opened_file(const opened_file &) = delete;
    opened_file &operator=(const opened_file &) = delete;
    ~opened_file();
};

// For reading: a regular file (or "-", standard input). Reports and
// returns false otherwise.
bool open_to_read(const char *name, opened_file &file);

// For replacing: the link followed, the file locked against other runs
// (the lock held until file is closed) and still the one at its path once
// locked. Whether it may then be replaced is file_decision.h's to say.
bool open_to_replace(const char *name, opened_file &file);
