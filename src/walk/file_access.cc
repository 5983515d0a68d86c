#include "file_access.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "job_pool.h"
#include "quoting.h"
#include "report.h"

namespace {

// The kernel's own limit on links followed in one path.
constexpr int most_links = 40;
// Far deeper than any real tree; a bound on the climb to the root.
constexpr int most_levels = 1 << 14;

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int file_flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool same_inode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A directory by one name in at, never through a link (ENOTDIR or ELOOP
// then). Searchable but not readable, it is opened for the search alone:
// enough for everything but a walk and the directory's flush.
int open_directory_in(int at, const char *name) {
    int fd = openat(at, name, directory_flags);
    if (fd < 0 && errno == EACCES) {
        fd = openat(at, name, O_PATH | directory_flags);
    }
    return fd;
}

bool is_link(int at, const char *name) {
    struct stat status {};
    return fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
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
// run read or write a file it should not.
bool followed_safely(int directory, const std::string &leaf) {
    struct stat link {};
    struct stat status {};
    if (fstatat(directory, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(directory, &status) != 0) {
        return false;
    }
    bool shared = (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH);
    return !shared || link.st_uid == status.st_uid || link.st_uid == geteuid();
}

// The names of path, last first, for a stack of what is still to resolve.
void push_names(const std::string &path, std::vector<std::string> &pending) {
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin) {
            pending.push_back(path.substr(begin, end - begin));
        }
        if (slash == std::string::npos) {
            break;
        }
        end = slash;
    }
}

// Whether the directory open as directory lies inside the tree, climbing
// by ".." to the tree's root or the file system's.
bool inside_tree(int directory, const file_tree &tree) {
    int at = openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool inside = false;
    for (int level = 0; at >= 0 && level < most_levels; ++level) {
        struct stat here {};
        struct stat above {};
        if (fstat(at, &here) != 0) {
            break;
        }
        if (same_inode(here, tree.root)) {
            inside = true;
            break;
        }
        if (std::any_of(tree.private_directories.begin(), tree.private_directories.end(),
                        [&](const struct stat &kept) { return same_inode(here, kept); })) {
            break;
        }
        int parent = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0 || fstat(parent, &above) != 0 || same_inode(above, here)) {
            if (parent >= 0) {
                close(parent);
            }
            break;
        }
        close(at);
        at = parent;
    }
    if (at >= 0) {
        close(at);
    }
    return inside;
}

using shared_directory = std::shared_ptr<const directory_handle>;

shared_directory keep_directory(int fd) {
    auto handle = std::make_shared<directory_handle>();
    handle->fd = fd;
    if (fstat(fd, &handle->status) != 0) {
        return nullptr; // and fd with it
    }
    return handle;
}

// What a name comes to: the file (or directory) at its end, open, and the
// directory it was found in with its name there.
struct resolution {
    int fd = -1;
    shared_directory directory;
    std::string leaf;
    struct stat status {};
    bool through_link = false;
};

enum class resolved { done, failed, refused };

// The directory of a job's last named file, by the name's words: a list
// names many files of one directory in a row, and the next one is then
// looked up in it alone. (What the directory is was decided when it was
// opened; a swap since cannot move it.)
struct last_directory {
    std::string words; // the name up to its last slash
    shared_directory handle;
    bool through_link = false;
    bool inside = false;
};

// The words a name's directory is reached by ("" for the working
// directory), when its last name is an ordinary one; false else.
bool directory_words(const char *name, std::string &words) {
    const char *slash = std::strrchr(name, '/');
    const char *last = slash ? slash + 1 : name;
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) {
        return false;
    }
    words.assign(name, static_cast<std::size_t>(last - name));
    return true;
}

// Resolves name from the working directory (or the root) one name at a
// time, so that no length limit applies and every link met, in a directory
// or at the end, is followed by hand: refused in a shared sticky directory
// when another user put it there, and refused when it leads out of the
// tree. Reports a failure by the name as shown.
// A resolution under way: the directory it is in, and the names still to
// resolve, last first.
struct resolving {
    int at = -1;
    bool borrowed = false; // at is the last file's directory, its owner's
    std::vector<std::string> pending;
    int links = 0;
    bool link_at_end = false;
    int error = 0;

    // To the next directory, closing the one left unless it is borrowed.
    void move_to(int next) {
        if (!borrowed && at >= 0) {
            close(at);
        }
        borrowed = false;
        at = next;
    }
};

// The link met at next in r.at followed: its target's names put before
// those still to resolve. Refused when another user put it in a shared
// sticky directory.
resolved follow_link(resolving &r, const std::string &next, bool last_name, const char *shown,
                     resolution &out) {
    std::string target;
    if (++r.links > most_links) {
        r.error = ELOOP;
        return resolved::failed;
    }
    if (!read_link(r.at, next, target)) {
        r.error = errno;
        return resolved::failed;
    }
    if (!followed_safely(r.at, next)) {
        report("%s: is a symbolic link in a shared sticky directory, owned by another user; "
               "left as it is",
               shown);
        r.move_to(-1);
        return resolved::refused;
    }
    out.through_link = true;
    r.link_at_end |= last_name;
    r.error = target.empty() ? ENOENT : 0;
    if (!target.empty() && target[0] == '/') {
        r.move_to(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    push_names(target, r.pending);
    if (r.pending.empty()) {
        r.pending.emplace_back(".");
    }
    return resolved::done;
}

// The names walked one at a time, to the last, opened into out.
resolved walk_names(resolving &r, const char *shown, resolution &out) {
    while (r.at >= 0 && r.error == 0 && !r.pending.empty()) {
        std::string next = std::move(r.pending.back());
        r.pending.pop_back();
        bool last_name = r.pending.empty();
        if (next == "." && !last_name) {
            continue;
        }
        int fd = last_name ? openat(r.at, next.c_str(), file_flags)
                           : open_directory_in(r.at, next.c_str());
        if (fd >= 0 && last_name) {
            out.fd = fd;
            out.leaf = std::move(next);
            return resolved::done;
        }
        if (fd >= 0) {
            r.move_to(fd);
            continue;
        }
        r.error = errno;
        if ((r.error != ELOOP && r.error != ENOTDIR) || !is_link(r.at, next.c_str())) {
            break;
        }
        if (resolved followed = follow_link(r, next, last_name, shown, out);
            followed == resolved::refused) {
            return followed;
        }
    }
    report_errno(r.at < 0 ? errno : r.error, "%s: cannot open", shown);
    r.move_to(-1);
    return resolved::failed;
}

resolved resolve(const char *name, const char *shown, const file_tree &tree, resolution &out) {
    thread_local last_directory last;
    std::string words;
    bool has_words = directory_words(name, words);
    std::size_t length = std::strlen(name);
    bool wants_directory = length > 0 && name[length - 1] == '/';
    resolving r;
    r.borrowed = has_words && last.handle && words == last.words;
    if (r.borrowed) {
        r.at = last.handle->fd;
        r.pending.emplace_back(name + words.size());
        out.through_link = last.through_link;
    } else {
        push_names(name, r.pending);
        // Readable where it may be, so that a file's directory can be flushed.
        r.at = open_directory_in(AT_FDCWD, name[0] == '/' ? "/" : ".");
    }
    r.error = length == 0 ? ENOENT : 0;
    if (r.pending.empty() && length > 0) {
        r.pending.emplace_back("."); // "/" alone, or slashes
    }
    if (resolved walked = walk_names(r, shown, out); walked != resolved::done) {
        return walked;
    }
    bool same_as_last = r.borrowed;
    if (r.borrowed) {
        out.directory = last.handle;
    } else if (!(out.directory = keep_directory(r.at))) {
        report_errno(errno, "%s: cannot open", shown);
        return resolved::failed;
    }
    if (fstat(out.fd, &out.status) != 0) {
        report_errno(errno, "%s: cannot open", shown);
        return resolved::failed;
    }
    bool directory = S_ISDIR(out.status.st_mode);
    if (wants_directory && !directory) {
        report_errno(ENOTDIR, "%s: cannot open", shown);
        return resolved::failed;
    }
    bool inside = true;
    if (out.through_link && !tree.follow_any) {
        inside = same_as_last && !r.link_at_end && !directory
                     ? last.inside
                     : inside_tree(directory ? out.fd : r.at, tree);
    }
    if (!same_as_last && !r.link_at_end && has_words && !directory) {
        last = {words, out.directory, out.through_link, inside};
    }
    if (!inside) {
        report("%s: a link to a file outside the tree; left alone (--follow-links follows it)",
               shown);
        return resolved::refused;
    }
    return resolved::done;
}

// The directories a job has open, from an operand's down to the one of
// its last file: the next file is most often in the same one, or near it.
struct open_directories {
    std::vector<std::shared_ptr<const walked_directory>> chain;
    std::vector<shared_directory> handles;
};

// The walked directory open, or null when a directory on its way is no
// longer the one the walk read.
shared_directory open_walked(const std::shared_ptr<const walked_directory> &directory) {
    thread_local open_directories open;
    std::vector<std::shared_ptr<const walked_directory>> way;
    for (auto at = directory; at->parent; at = at->parent) {
        way.push_back(at);
    }
    std::reverse(way.begin(), way.end());
    const walked_directory *top = directory.get();
    while (top->parent) {
        top = top->parent.get();
    }
    if (way.empty()) {
        return top->handle;
    }
    std::size_t kept = 0;
    while (kept < open.chain.size() && kept < way.size() && open.chain[kept] == way[kept]) {
        ++kept;
    }
    open.chain.resize(kept);
    open.handles.resize(kept);
    for (std::size_t i = kept; i < way.size(); ++i) {
        int parent = i == 0 ? top->handle->fd : open.handles.back()->fd;
        int fd = open_directory_in(parent, way[i]->name.c_str());
        shared_directory handle = fd < 0 ? nullptr : keep_directory(fd);
        if (!handle || handle->status.st_dev != way[i]->device ||
            handle->status.st_ino != way[i]->inode) {
            return nullptr;
        }
        open.chain.push_back(way[i]);
        open.handles.push_back(std::move(handle));
    }
    return open.handles.back();
}

bool regular(const char *name, const opened_file &file) {
    if (S_ISREG(file.status.st_mode)) {
        return true;
    }
    report("%s: %s", name,
           S_ISDIR(file.status.st_mode) ? "is a directory" : "is not a regular file");
    return false;
}

void keep(opened_file &file, shared_directory directory) {
    file.directory = directory->fd;
    file.directory_status = directory->status;
    file.directory_kept = std::move(directory);
}

// The entry's file open in its directory, once; false when refused or
// failed, and said.
bool open_once(const file_entry &entry, const file_tree &tree, opened_file &file) {
    const char *shown = entry.path.c_str();
    if (entry.directory) {
        shared_directory directory = open_walked(entry.directory);
        if (!directory) {
            report("%s: its directory is no longer the one listed; left as it is", shown);
            return false;
        }
        keep(file, std::move(directory));
        file.leaf = entry.leaf;
        file.fd = openat(file.directory, file.leaf.c_str(), file_flags);
        if (file.fd < 0) {
            if (errno == ELOOP && is_link(file.directory, file.leaf.c_str())) {
                report("%s: is now a symbolic link, which a walk does not follow; left as it is",
                       shown);
            } else {
                report_errno(errno, "%s: cannot open", shown);
            }
            return false;
        }
    } else {
        resolution found;
        resolved result = resolve(entry.path.c_str(), shown, tree, found);
        file.fd = found.fd;
        if (found.directory) {
            keep(file, std::move(found.directory));
        }
        file.leaf = std::move(found.leaf);
        file.status = found.status;
        return result == resolved::done && regular(shown, file);
    }
    if (fstat(file.fd, &file.status) != 0) {
        report_errno(errno, "%s: cannot open", shown);
        return false;
    }
    return regular(shown, file);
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
            report_note_now("waiting for the lock on %s", printable_name(name).c_str());
            said = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void close_file(opened_file &file) {
    if (file.fd >= 0 && file.owned) {
        close(file.fd);
    }
    if (file.directory >= 0 && !file.directory_kept) {
        close(file.directory);
    }
    file.directory_kept.reset();
    file.fd = file.directory = -1;
}

} // namespace

opened_file::~opened_file() {
    close_file(*this);
}

directory_handle::~directory_handle() {
    if (fd >= 0) {
        close(fd);
    }
}

bool open_file(const file_entry &entry, const file_tree &tree, open_for purpose,
               opened_file &file) {
    const char *shown = entry.path.c_str();
    if (!entry.directory && entry.path == "-") {
        file.fd = STDIN_FILENO;
        file.owned = false;
        return true;
    }
    if (purpose != open_for::replacing) {
        if (!open_once(entry, tree, file)) {
            return false;
        }
        // Replacing or checking, may_replace refuses it with its reason.
        if (purpose == open_for::reading && file.status.st_nlink > 1) {
            report("%s: has %lu hard links, and may be another's file linked here; not read", shown,
                   static_cast<unsigned long>(file.status.st_nlink));
            return false;
        }
        return true;
    }
    // Another run may replace the file between the open and the lock: the
    // lock is then on a file no longer there, and the new one is opened.
    for (;;) {
        if (!open_once(entry, tree, file) || !lock(shown, file)) {
            return false;
        }
        // The name's status, once it is the descriptor's inode, is the
        // descriptor's: what it is now, under the lock.
        struct stat now {};
        if (fstatat(file.directory, file.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_inode(now, file.status)) {
            file.status = now;
            return true;
        }
        close_file(file);
    }
}

std::shared_ptr<const directory_handle> share_directory(int fd) {
    return fd < 0 ? nullptr : keep_directory(fd);
}

int open_named_directory(const char *name, const file_tree &tree) {
    struct stat status {};
    // A quick look decides only whether to resolve it as a directory: what
    // is walked is what that resolution opens.
    if (stat(name, &status) != 0 ? errno != ENAMETOOLONG : !S_ISDIR(status.st_mode)) {
        return -1;
    }
    resolution found;
    // Said outside any file's messages, so quoted here.
    std::string shown = printable_name(name);
    resolved result = resolve(name, shown.c_str(), tree, found);
    if (result == resolved::done && !S_ISDIR(found.status.st_mode)) {
        close(found.fd);
        return -1; // a file by now: its own open says what it is
    }
    if (result != resolved::done) {
        if (found.fd >= 0) {
            close(found.fd);
        }
        return -2;
    }
    return found.fd;
}

namespace {

// The names of a path's directory part, without "." and empty ones.
std::vector<std::string> directory_names(const std::string &path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    std::size_t slash = trimmed.rfind('/');
    std::vector<std::string> names;
    if (slash == std::string::npos) {
        return names;
    }
    std::vector<std::string> reversed;
    push_names(trimmed.substr(0, slash), reversed);
    for (auto at = reversed.rbegin(); at != reversed.rend(); ++at) {
        if (*at != ".") {
            names.push_back(*at);
        }
    }
    return names;
}

bool has_entry(int directory, const char *name, struct stat &status) {
    return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The operands' common directory by name, in their own words, and whether
// it is absolute.
std::vector<std::string> common_directory(const std::vector<std::string> &names, bool &absolute) {
    bool any_absolute = false;
    bool any_relative = false;
    for (const std::string &name : names) {
        if (name != "-" && !name.empty()) {
            (name[0] == '/' ? any_absolute : any_relative) = true;
        }
    }
    std::string working;
    if (any_absolute && any_relative) {
        std::vector<char> buffer(4096);
        while (!getcwd(buffer.data(), buffer.size()) && errno == ERANGE) {
            buffer.resize(buffer.size() * 2);
        }
        working = buffer[0] == '/' ? buffer.data() : "";
    }
    absolute = any_absolute;
    bool first = true;
    std::vector<std::string> common;
    for (const std::string &name : names) {
        if (name == "-" || name.empty()) {
            continue;
        }
        std::string full = name[0] == '/' || working.empty() ? name : working + "/" + name;
        std::vector<std::string> here = directory_names(full);
        if (first) {
            common = std::move(here);
            first = false;
            continue;
        }
        std::size_t kept = 0;
        while (kept < common.size() && kept < here.size() && common[kept] == here[kept]) {
            ++kept;
        }
        common.resize(kept);
    }
    return common;
}

// From the directory open as at (taken over) up to the nearest that holds
// .git or .hg: the tree's root, and those directories kept from links. None
// found, at itself is the root.
void climb_to_repository(int at, file_tree &tree) {
    for (int level = 0; level < most_levels; ++level) {
        struct stat found {};
        struct stat status {};
        if (has_entry(at, ".git", found) || has_entry(at, ".hg", found)) {
            fstat(at, &tree.root);
            for (const char *kept : {".git", ".hg"}) {
                if (has_entry(at, kept, status)) {
                    tree.private_directories.push_back(status);
                }
            }
            break;
        }
        int parent = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above {};
        struct stat now {};
        if (parent < 0 || fstat(parent, &above) != 0 || fstat(at, &now) != 0 ||
            same_inode(above, now)) {
            if (parent >= 0) {
                close(parent);
            }
            break;
        }
        close(at);
        at = parent;
    }
    close(at);
}

} // namespace

file_tree find_tree(const std::vector<std::string> &names, bool follow_links) {
    file_tree tree;
    if (follow_links) {
        return tree;
    }
    bool absolute = false;
    std::vector<std::string> common = common_directory(names, absolute);
    // As deep into it as real directories go: an operand may be missing,
    // and a link on the way is one the run follows, and so judges, itself.
    int at = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; at >= 0 && i < common.size(); ++i) {
        int next = openat(at, common[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            break;
        }
        close(at);
        at = next;
    }
    if (at < 0) {
        return tree; // no tree to hold links to: every link followed
    }
    if (fstat(at, &tree.root) != 0) {
        close(at);
        return tree;
    }
    climb_to_repository(at, tree);
    tree.follow_any = false;
    return tree;
}

bool open_to_replace(const char *name, opened_file &file) {
    return open_file({name, nullptr, {}}, file_tree{}, open_for::replacing, file);
}

std::size_t opened_size(const opened_file &file) {
    return file.owned && S_ISREG(file.status.st_mode)
               ? static_cast<std::size_t>(file.status.st_size)
               : 0;
}

bool unwritten_since_opened(const opened_file &file, const struct stat &now) {
    return same_inode(now, file.status) && now.st_nlink == 1 &&
           now.st_size == file.status.st_size && same_time(now.st_mtim, file.status.st_mtim);
}

bool unchanged_since_opened(const opened_file &file) {
    // One look by the name: when it is the file's inode, that is the
    // descriptor's status too.
    struct stat named {};
    return fstatat(file.directory, file.leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           unwritten_since_opened(file, named) && same_time(named.st_ctim, file.status.st_ctim);
}
