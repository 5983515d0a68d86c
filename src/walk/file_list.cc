#include "file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quoting.h"
#include "report.h"
#include "shell_words.h"

namespace {

const char *const default_include[] = {"*.xml"};

// Version control's own directories, which --hidden does not enter either.
const char *const never_entered[] = {".git", ".hg", ".svn"};

// The names of a path from the walked directory, one at a time.
struct path_names {
    std::string_view rest;
    bool next(std::string_view &name) {
        if (rest.empty()) {
            return false;
        }
        std::size_t slash = rest.find('/');
        name = rest.substr(0, slash);
        rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
        return true;
    }
};

// The pattern's names against the path's, as .gitignore matches them: each
// name with fnmatch, and ** for any number of names (none too).
bool names_match(path_names pattern, path_names path) {
    std::string_view want;
    if (!pattern.next(want)) {
        return path.rest.empty();
    }
    if (want == "**") {
        for (;;) {
            if (names_match(pattern, path)) {
                return true;
            }
            std::string_view skipped;
            if (!path.next(skipped)) {
                return false;
            }
        }
    }
    std::string_view have;
    return path.next(have) &&
           fnmatch(std::string(want).c_str(), std::string(have).c_str(), 0) == 0 &&
           names_match(pattern, path);
}

// As .gitignore reads a pattern: a trailing slash matches directories only;
// another slash anchors it to the walked directory, and without one it
// matches the last name at any depth. A leading */ stays "at any depth",
// which it was when patterns were matched against the whole path.
bool matches(std::string_view pattern, const std::string &relative, const char *name,
             bool is_directory) {
    if (!pattern.empty() && pattern.back() == '/') {
        if (!is_directory) {
            return false;
        }
        pattern.remove_suffix(1);
    }
    if (pattern.find('/') == pattern.npos) {
        return fnmatch(std::string(pattern).c_str(), name, 0) == 0;
    }
    std::string anchored(pattern);
    if (anchored.front() == '/') {
        anchored.erase(0, 1);
    } else if (anchored.compare(0, 2, "*/") == 0) {
        anchored = "*" + anchored; // (insert warns falsely under GCC 12)
    }
    return names_match({anchored}, {relative});
}

bool excluded(const file_list_request &request, const std::string &relative, const char *name,
              bool is_directory) {
    return std::any_of(request.exclude.begin(), request.exclude.end(), [&](const char *pattern) {
        return matches(pattern, relative, name, is_directory);
    });
}

bool included(const file_list_request &request, const std::string &relative, const char *name) {
    if (request.include.empty()) {
        return matches(default_include[0], relative, name, false);
    }
    return std::any_of(request.include.begin(), request.include.end(), [&](const char *pattern) {
        return matches(pattern, relative, name, false);
    });
}

bool entered(const file_list_request &request, const std::string &name) {
    if (name[0] != '.') {
        return true;
    }
    return request.hidden && std::none_of(std::begin(never_entered), std::end(never_entered),
                                          [&](const char *kept) { return name == kept; });
}

// What a walk that found nothing was looking for: the patterns, as typed.
std::string patterns_of(const file_list_request &request) {
    std::string patterns;
    for (const char *pattern : request.include) {
        patterns += (patterns.empty() ? "--include=" : " --include=") + shell_word(pattern);
    }
    if (request.include.empty()) {
        patterns = shell_word(default_include[0]);
    }
    for (std::size_t i = 0; i < request.exclude.size(); ++i) {
        patterns +=
            (i == 0 ? " but not --exclude=" : " --exclude=") + shell_word(request.exclude[i]);
    }
    if (request.include.empty()) {
        patterns += " (the default; --include names others)";
    }
    return patterns;
}

std::string joined(const std::string &directory, const char *name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path += name;
}

// A listing under way: where its files go, how many went, and whether
// it was told to stop. A walk's files are held until the walk is done, so
// that none is opened before all of its directory's are listed.
struct listing {
    const file_list_request &request;
    const std::function<bool(file_entry &&)> &take;
    const std::function<bool()> &go_on;
    std::size_t taken = 0;
    bool stopped = false;
    bool holding = false;
    std::vector<file_entry> held;

    void add(file_entry &&entry) {
        ++taken;
        if (holding) {
            held.push_back(std::move(entry));
        } else {
            stopped = stopped || !take(std::move(entry));
        }
    }
    void give_held() {
        for (file_entry &entry : held) {
            if (stopped) {
                break;
            }
            stopped = !take(std::move(entry));
        }
        held.clear();
    }
};

struct directory_entry {
    std::string name;
    bool is_directory;
};

// The directories and regular files of directory, by name; 1 when it could
// not be read to its end (said, named path), else 0.
int read_entries(DIR *directory, const std::string &path, std::vector<directory_entry> &entries) {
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
              [](const directory_entry &a, const directory_entry &b) { return a.name < b.name; });
    return failures;
}

// The directory open as fd (taken over), named path: every entry is looked
// at relative to it, and a file is listed as its name in directory.
// relative: path from the walked directory, empty for it.
int walk(int fd, const std::shared_ptr<const walked_directory> &node, const std::string &path,
         const std::string &relative, listing &list) {
    const file_list_request &request = list.request;
    DIR *directory = fdopendir(fd);
    if (!directory) {
        int error = errno;
        report_errno(error, "%s: cannot read the directory", printable_name(path).c_str());
        close(fd);
        return 1;
    }
    std::vector<directory_entry> entries;
    int failures = read_entries(directory, path, entries);
    list.stopped = list.stopped || !list.go_on();
    for (directory_entry &found : entries) {
        if (list.stopped) {
            break;
        }
        std::string inner = joined(path, found.name.c_str());
        std::string inner_relative = relative.empty() ? found.name : relative + '/' + found.name;
        if (excluded(request, inner_relative, found.name.c_str(), found.is_directory)) {
            continue;
        }
        if (!found.is_directory) {
            if (included(request, inner_relative, found.name.c_str())) {
                list.add({std::move(inner), node, std::move(found.name)});
            }
            continue;
        }
        if (!entered(request, found.name)) {
            continue; // .git, .svn, .idea: entered only when named (or by --hidden)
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
        failures += walk(inner_fd, below, inner, inner_relative, list);
    }
    closedir(directory);
    return failures;
}

int add_operand(const std::string &name, const file_tree &tree, listing &list) {
    const file_list_request &request = list.request;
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
            std::size_t before = list.taken;
            list.holding = true;
            int failures = walk(own, top, name, {}, list);
            list.holding = false;
            list.give_held();
            if (list.taken == before && failures == 0 && !list.stopped) {
                // Else a CI job over the wrong patterns passes, having checked nothing.
                report("%s: no file in the directory matches %s", printable_name(name).c_str(),
                       patterns_of(request).c_str());
                return 1;
            }
            return failures;
        }
    }
    list.add({name, nullptr, {}}); // opened later, and refused there if it cannot be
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

list_start begin_list(char *const *operands, int count, const file_list_request &request) {
    list_start start;
    start.names.assign(operands, operands + count);
    if (request.files_from) {
        start.failures += read_list(request, start.names);
    }
    start.tree = find_tree(start.names, request.follow_links);
    return start;
}

namespace {

// A name's directory part (empty for the working directory) and its last
// name, when that is an ordinary one.
bool split_name(std::string_view name, std::string_view &words, std::string_view &leaf) {
    std::size_t slash = name.rfind('/');
    words = slash == name.npos ? std::string_view() : name.substr(0, slash + 1);
    leaf = slash == name.npos ? name : name.substr(slash + 1);
    return !leaf.empty() && leaf != "." && leaf != ".." && name != "-";
}

// Names given many to one directory (a shell's glob) are looked at in one
// read of it instead of one stat each: what it says is a regular file
// needs no look of its own. Anything else (a link, a directory, a name it
// does not hold) is looked at alone. Read only where it holds not many
// more entries than were named in it.
constexpr std::size_t read_from = 64;

struct regular_names {
    std::unordered_map<std::string_view, std::unordered_set<std::string>> of_directory;

    explicit regular_names(const std::vector<std::string> &names) {
        std::unordered_map<std::string_view, std::size_t> named;
        for (const std::string &name : names) {
            std::string_view words, leaf;
            if (split_name(name, words, leaf)) {
                ++named[words];
            }
        }
        for (const auto &[words, count] : named) {
            if (count >= read_from) {
                read(words, count);
            }
        }
    }

    void read(std::string_view words, std::size_t count) {
        DIR *directory = opendir(words.empty() ? "." : std::string(words).c_str());
        if (!directory) {
            return;
        }
        struct stat status {};
        // An entry takes about 32 bytes of a directory's size on most file systems.
        if (fstat(dirfd(directory), &status) == 0 &&
            static_cast<std::size_t>(status.st_size) / 32 <= 4 * count) {
            std::unordered_set<std::string> &regular = of_directory[words];
            for (const dirent *found; (found = readdir(directory));) {
                if (found->d_type == DT_REG) {
                    regular.emplace(found->d_name);
                }
            }
        }
        closedir(directory);
    }

    bool regular(const std::string &name) const {
        std::string_view words, leaf;
        if (of_directory.empty() || !split_name(name, words, leaf)) {
            return false;
        }
        auto found = of_directory.find(words);
        return found != of_directory.end() && found->second.count(std::string(leaf)) > 0;
    }
};

} // namespace

int list_files(const list_start &start, const file_list_request &request,
               const std::function<bool(file_entry &&)> &take, const std::function<bool()> &go_on) {
    listing list{request, take, go_on, 0, false, false, {}};
    regular_names files(start.names);
    int failures = 0;
    for (const std::string &name : start.names) {
        if (list.stopped) {
            break;
        }
        if (files.regular(name)) {
            list.add({name, nullptr, {}}); // opened later, as any file named
            continue;
        }
        failures += add_operand(name, start.tree, list);
    }
    return failures;
}

gathered_files gather_files(char *const *operands, int count, const file_list_request &request) {
    list_start start = begin_list(operands, count, request);
    gathered_files gathered;
    auto take = [&](file_entry &&entry) {
        gathered.files.push_back(std::move(entry));
        return true;
    };
    gathered.failures = start.failures + list_files(start, request, take, [] { return true; });
    gathered.tree = std::move(start.tree);
    return gathered;
}

namespace {

// Chunk k begins at first_chunk * (2^k - 1).
std::pair<std::size_t, std::size_t> chunk_of(std::size_t index) {
    std::size_t in_firsts = index / listed_files::first_chunk + 1;
    std::size_t chunk = static_cast<std::size_t>(std::bit_width(in_firsts)) - 1;
    return {chunk, index - listed_files::first_chunk * ((std::size_t{1} << chunk) - 1)};
}

} // namespace

void add_listed(listed_files &files, file_entry &&entry) {
    auto [chunk, at] = chunk_of(files.count);
    if (!files.chunks[chunk]) {
        files.chunks[chunk].reset(new file_entry[listed_files::first_chunk << chunk]);
    }
    files.chunks[chunk][at] = std::move(entry);
    ++files.count;
}

const file_entry &listed_file(const listed_files &files, std::size_t index) {
    auto [chunk, at] = chunk_of(index);
    return files.chunks[chunk][at];
}
