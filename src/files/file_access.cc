#include "file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "report.h"

namespace {

bool regular(const char *name, const opened_file &file) {
    if (S_ISREG(file.status.st_mode)) {
        return true;
    }
    report("%s: %s", name,
           S_ISDIR(file.status.st_mode) ? "is a directory" : "is not a regular file");
    return false;
}

} // namespace

opened_file::~opened_file() {
    if (fd > STDIN_FILENO) {
        close(fd); // and the lock with it
    }
}

bool open_to_read(const char *name, opened_file &file) {
    if (std::strcmp(name, "-") == 0) {
        file.fd = STDIN_FILENO;
        file.path = name;
        return true;
    }
    file.fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.fd < 0) {
        report_errno(errno, "%s: cannot open", name);
        return false;
    }
    if (fstat(file.fd, &file.status) != 0) {
        report_errno(errno, "%s: cannot open", name);
        return false;
    }
    file.path = name;
    return regular(name, file);
}

bool open_to_replace(const char *name, opened_file &file) {
    if (std::strcmp(name, "-") == 0) {
        report("-: standard input cannot be edited in place");
        return false;
    }
    char *real = realpath(name, nullptr);
    if (!real) {
        report_errno(errno, "%s: cannot open", name);
        return false;
    }
    file.path = real;
    std::free(real);
    // Another run may replace the file between the open and the lock: the
    // lock is then on a file no longer there, and the new one is opened.
    for (;;) {
        file.fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file.fd < 0 || fstat(file.fd, &file.status) != 0) {
            report_errno(errno, "%s: cannot open", name);
            return false;
        }
        if (!regular(name, file)) {
            return false;
        }
        while (flock(file.fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                report_errno(errno, "%s: cannot lock", name);
                return false;
            }
        }
        struct stat now {};
        if (stat(file.path.c_str(), &now) == 0 && now.st_dev == file.status.st_dev &&
            now.st_ino == file.status.st_ino) {
            fstat(file.fd, &file.status);
            break;
        }
        close(file.fd);
        file.fd = -1;
    }
    return true;
}
