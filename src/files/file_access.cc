#include "file_access.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "job_pool.h"
#include "report.h"

namespace {

// The kernel's own limit on links followed in one path.
constexpr int most_links = 40;

bool regular(const char *name, const opened_file &file) {
    if (S_ISREG(file.status.st_mode)) {
        return true;
    }
    report("%s: %s", name,
           S_ISDIR(file.status.st_mode) ? "is a directory" : "is not a regular file");
    return false;
}

int open_one_directory(int at, const char *path) {
    int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // Searchable but not readable: enough for everything but the
        // directory's flush.
        fd = openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// The directory that path names, relative to at, opened once; a path
// longer than the kernel takes in one call is opened piece by piece.
int open_directory(int at, const std::string &path) {
    if (path.size() < PATH_MAX) {
        return open_one_directory(at, path.c_str());
    }
    int fd = open_one_directory(at, path[0] == '/' ? "/" : ".");
    for (std::size_t from = 0; fd >= 0 && from < path.size();) {
        std::size_t to = path.size();
        if (to - from >= PATH_MAX) {
            to = path.rfind('/', from + PATH_MAX - 1);
            if (to == std::string::npos || to <= from) {
                close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string piece = path.substr(from, to - from);
        int next = piece.empty() ? fd : open_one_directory(fd, piece.c_str());
        if (next != fd) {
            int saved = errno;
            close(fd);
            errno = saved;
        }
        fd = next;
        from = to + 1;
    }
    return fd;
}

// Splits path into the directory it is in, opened relative to at (which it
// replaces, closed), and its last name.
bool enter_directory_of(int &at, const std::string &path, std::string &leaf) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        leaf = '/'; // the root: refused as a directory when opened
        end = 0;
    }
    std::size_t slash = path.rfind('/', end);
    leaf =
        slash == std::string::npos ? path.substr(0, end + 1) : path.substr(slash + 1, end - slash);
    if (leaf.empty()) {
        leaf = '/';
    }
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    int fd = open_directory(at, directory);
    if (fd < 0) {
        return false;
    }
    if (at != AT_FDCWD) {
        close(at);
    }
    at = fd;
    return true;
}

bool read_link(int directory, const std::string &leaf, std::string &target) {
    target.resize(256);
    for (;;) {
        ssize_t length = readlinkat(directory, leaf.c_str(), target.data(), target.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return true;
        }
        target.resize(target.size() * 4);
    }
}

// A link in a sticky directory that others may write, owned by neither the
// directory's owner nor this user, is one the kernel would not follow
// either (fs.protected_symlinks): it may have been put there to make this
// run write a file it should not.
bool followed_safely(const opened_file &file) {
    struct stat link {};
    struct stat directory {};
    if (fstatat(file.directory, file.leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(file.directory, &directory) != 0) {
        return false;
    }
    bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    return !shared || link.st_uid == directory.st_uid || link.st_uid == geteuid();
}

// Opens the file at file.leaf in file.directory, following a symbolic link
// by hand: its target is opened relative to the link's own directory.
bool open_leaf(const char *name, opened_file &file) {
    for (int links = 0;; ++links) {
        file.fd = openat(file.directory, file.leaf.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file.fd >= 0) {
            break;
        }
        int error = errno;
        std::string target;
        if (error != ELOOP || links == most_links ||
            !read_link(file.directory, file.leaf, target)) {
            report_errno(error, "%s: cannot open", name);
            return false;
        }
        if (!followed_safely(file)) {
            report("%s: is a symbolic link in a shared sticky directory, owned by another user; "
                   "left as it is",
                   name);
            return false;
        }
        if (!enter_directory_of(file.directory, target, file.leaf)) {
            report_errno(errno, "%s: cannot open", name);
            return false;
        }
    }
    if (fstat(file.fd, &file.status) != 0 || fstat(file.directory, &file.directory_status) != 0) {
        report_errno(errno, "%s: cannot open", name);
        return false;
    }
    return regular(name, file);
}

// The lock, waited for in short sleeps so that a signal ends the wait, and
// said after a second of it.
bool lock(const char *name, const opened_file &file) {
    auto started = std::chrono::steady_clock::now();
    auto pause = std::chrono::milliseconds(1);
    bool said = false;
    for (;;) {
        if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            report_errno(errno, "%s: cannot lock", name);
            return false;
        }
        if (stop_requested()) {
            return false;
        }
        if (!said && std::chrono::steady_clock::now() - started >= std::chrono::seconds(1)) {
            report_note_now("waiting for the lock on %s", name);
            said = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

bool same_inode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

opened_file::~opened_file() {
    if (fd >= 0 && owned) {
        close(fd); // and the lock with it
    }
    if (directory >= 0) {
        close(directory);
    }
}

bool open_to_read(const char *name, opened_file &file) {
    if (std::strcmp(name, "-") == 0) {
        file.fd = STDIN_FILENO;
        file.owned = false;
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
    return regular(name, file);
}

bool open_to_replace(const char *name, opened_file &file) {
    if (std::strcmp(name, "-") == 0) {
        report("-: standard input cannot be edited in place");
        return false;
    }
    std::size_t length = std::strlen(name);
    if (length > 1 && name[length - 1] == '/') {
        // Only a directory ends with a slash, and a directory is refused.
        struct stat named {};
        if (stat(name, &named) == 0 && !S_ISDIR(named.st_mode)) {
            errno = ENOTDIR;
        }
        report_errno(S_ISDIR(named.st_mode) ? 0 : errno, "%s: %s", name,
                     S_ISDIR(named.st_mode) ? "is a directory" : "cannot open");
        return false;
    }
    file.directory = AT_FDCWD;
    if (!enter_directory_of(file.directory, name, file.leaf)) {
        report_errno(errno, "%s: cannot open", name);
        file.directory = -1;
        return false;
    }
    // Another run may replace the file between the open and the lock: the
    // lock is then on a file no longer there, and the new one is opened.
    for (;;) {
        if (!open_leaf(name, file) || !lock(name, file)) {
            return false;
        }
        struct stat now {};
        if (fstatat(file.directory, file.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_inode(now, file.status)) {
            fstat(file.fd, &file.status);
            break;
        }
        close(file.fd);
        file.fd = -1;
    }
    return true;
}

namespace {

bool unwritten(const opened_file &file, const struct stat &now) {
    return same_inode(now, file.status) && now.st_nlink == 1 &&
           now.st_size == file.status.st_size && same_time(now.st_mtim, file.status.st_mtim);
}

} // namespace

bool unwritten_since_opened(const opened_file &file) {
    struct stat now {};
    return fstat(file.fd, &now) == 0 && unwritten(file, now);
}

bool unchanged_since_opened(const opened_file &file) {
    struct stat named {};
    struct stat now {};
    return fstatat(file.directory, file.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_inode(named, file.status) && fstat(file.fd, &now) == 0 && unwritten(file, now) &&
           same_time(now.st_ctim, file.status.st_ctim);
}
