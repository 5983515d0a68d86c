#include "file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quoting.h"
#include "report.h"

namespace {

const char *const default_include[] = {"*.xml"};

// A pattern with a slash is matched against the path as listed; one
// without, against the last name of it.
bool matches(const char *pattern, const std::string &path, const char *name) {
    return fnmatch(pattern, std::strchr(pattern, '/') ? path.c_str() : name, 0) == 0;
}

bool excluded(const file_list_request &request, const std::string &path, const char *name) {
    return std::any_of(request.exclude.begin(), request.exclude.end(),
                       [&](const char *pattern) { return matches(pattern, path, name); });
}

bool included(const file_list_request &request, const std::string &path, const char *name) {
    if (request.include.empty()) {
        return matches(default_include[0], path, name);
    }
    return std::any_of(request.include.begin(), request.include.end(),
                       [&](const char *pattern) { return matches(pattern, path, name); });
}

std::string joined(const std::string &directory, const char *name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path += name;
}

// The directory open as fd (taken over), named path: every entry is looked
// at relative to it, and a file is listed as its name in directory.
int walk(int fd, const std::shared_ptr<const walked_directory> &node, const std::string &path,
         const file_list_request &request, std::vector<file_entry> &files) {
    DIR *directory = fdopendir(fd);
    if (!directory) {
        int error = errno;
        report_errno(error, "%s: cannot read the directory", printable_name(path).c_str());
        close(fd);
        return 1;
    }
    struct entry {
        std::string name;
        bool is_directory;
    };
    std::vector<entry> entries;
    errno = 0;
    for (dirent *found; (found = readdir(directory));) {
        const char *name = found->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (fstatat(dirfd(directory), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR || type == DT_REG) {
            entries.push_back({name, type == DT_DIR});
        }
    }
    int failures = 0;
    if (int error = errno; error != 0) {
        report_errno(error, "%s: cannot read the directory", printable_name(path).c_str());
        failures = 1;
    }
    std::sort(entries.begin(), entries.end(),
              [](const entry &a, const entry &b) { return a.name < b.name; });
    for (entry &found : entries) {
        std::string inner = joined(path, found.name.c_str());
        if (excluded(request, inner, found.name.c_str())) {
            continue;
        }
        if (!found.is_directory) {
            if (included(request, inner, found.name.c_str())) {
                files.push_back({std::move(inner), node, std::move(found.name)});
            }
            continue;
        }
        if (found.name[0] == '.') {
            continue; // .git, .svn, .idea: entered only when named
        }
        int inner_fd = openat(dirfd(directory), found.name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (inner_fd < 0 || fstat(inner_fd, &status) != 0) {
            int error = errno;
            report_errno(error, "%s: cannot open the directory", printable_name(inner).c_str());
            if (inner_fd >= 0) {
                close(inner_fd);
            }
            ++failures;
            continue;
        }
        auto below = std::make_shared<walked_directory>();
        below->parent = node;
        below->name = found.name;
        below->device = status.st_dev;
        below->inode = status.st_ino;
        failures += walk(inner_fd, below, inner, request, files);
    }
    closedir(directory);
    return failures;
}

int add_operand(const std::string &name, const file_list_request &request, const file_tree &tree,
                std::vector<file_entry> &files) {
    if (name != "-") {
        int fd = open_named_directory(name.c_str(), tree);
        if (fd == -2) {
            return 1;
        }
        if (fd >= 0) {
            // Held for the run: every file below it is opened from it.
            auto top = std::make_shared<walked_directory>();
            top->handle = share_directory(fd);
            int own = top->handle ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
            if (own < 0) {
                report_errno(errno, "%s: cannot read the directory", printable_name(name).c_str());
                return 1;
            }
            return walk(own, top, name, request, files);
        }
    }
    files.push_back({name, nullptr, {}}); // opened later, and refused there if it cannot be
    return 0;
}

bool read_all(int fd, std::string &text) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The names --files-from lists, in order.
int read_list(const file_list_request &request, std::vector<std::string> &names) {
    const char *list = request.files_from;
    bool standard_input = std::strcmp(list, "-") == 0;
    int fd = standard_input ? STDIN_FILENO : open(list, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    std::string text;
    bool read = fd >= 0 && read_all(fd, text);
    int error = errno;
    if (fd > STDIN_FILENO) {
        close(fd);
    }
    if (!read) {
        report_errno(error, "%s: cannot read the list of files", printable_name(list).c_str());
        return 1;
    }
    char end = request.null_separated ? '\0' : '\n';
    int failures = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = text.find(end, at);
        if (next == std::string::npos) {
            next = text.size();
        }
        if (next > at) {
            std::string name = text.substr(at, next - at);
            if (standard_input && name == "-") {
                // Read to its end already: it holds the list, not a file.
                report("-: standard input is the list of files, and cannot be a file in it");
                ++failures;
            } else {
                names.push_back(std::move(name));
            }
        }
        at = next + 1;
    }
    return failures;
}

} // namespace

gathered_files gather_files(char *const *operands, int count, const file_list_request &request) {
    gathered_files gathered;
    std::vector<std::string> names(operands, operands + count);
    if (request.files_from) {
        gathered.failures += read_list(request, names);
    }
    gathered.tree = find_tree(names, request.follow_links);
    for (const std::string &name : names) {
        gathered.failures += add_operand(name, request, gathered.tree, gathered.files);
    }
    return gathered;
}
