#include "replacement.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "job_pool.h"
#include "report.h"

namespace {

constexpr std::size_t buffer_size = 1 << 16;

bool write_all(int fd, const unsigned char *bytes, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Random bytes from the kernel, taken a block at a time for each thread:
// one getrandom for many names rather than one a name.
bool random_bytes(unsigned char *bytes, std::size_t count) {
    thread_local unsigned char block[256];
    thread_local std::size_t used = sizeof block;
    if (used + count > sizeof block) {
        if (getrandom(block, sizeof block, 0) != static_cast<ssize_t>(sizeof block)) {
            return false;
        }
        used = 0;
    }
    std::memcpy(bytes, block + used, count);
    used += count;
    return true;
}

// A name in the file's directory that fits whatever the file's own name
// is: short, random, and made with O_EXCL so that it is never another's.
bool give_name(replacement &r, const std::function<bool(const char *)> &make) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; ++tries) {
        unsigned char random[8];
        if (!random_bytes(random, sizeof random)) {
            return false;
        }
        std::string name = ".fenwisk-";
        for (unsigned char byte : random) {
            name += letters[byte % (sizeof letters - 1)];
        }
        if (make(name.c_str())) {
            r.temporary_name = name;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The inode flags that chattr shows and that a new file can be given; the
// immutable and append-only ones refuse the replacement by themselves.
constexpr int copied_flags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                             FS_NOCOMP_FL | FS_PROJINHERIT_FL;

// Set while the new file is still empty: some (no copy-on-write) take only then.
bool copy_flags(replacement &r) {
    // Read once, when the file was decided.
    int old_flags = r.file->inode_flags;
    int flags = 0;
    if ((!r.file->inode_flags_read && ioctl(r.file->fd, FS_IOC_GETFLAGS, &old_flags) != 0) ||
        ioctl(r.temporary, FS_IOC_GETFLAGS, &flags) != 0) {
        return true; // a file system without them
    }
    int wanted = (flags & ~copied_flags) | (old_flags & copied_flags);
    if (wanted != flags && ioctl(r.temporary, FS_IOC_SETFLAGS, &wanted) != 0) {
        report_errno(errno, "%s: cannot set the inode flags of the new file; left as it is",
                     r.name);
        return false;
    }
    return true;
}

// Whether this process may give any file any owner (CAP_CHOWN), asked once.
bool may_give_any_owner() {
    static const bool may = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        return syscall(SYS_capget, &header, data) == 0 &&
               (data[CAP_TO_INDEX(CAP_CHOWN)].effective & CAP_TO_MASK(CAP_CHOWN)) != 0;
    }();
    return may;
}

bool in_own_groups(gid_t group) {
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> all(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        all.resize(static_cast<std::size_t>(
            std::max(getgroups(static_cast<int>(all.size()), all.data()), 0)));
        return all;
    }();
    return group == getegid() || std::find(groups.begin(), groups.end(), group) != groups.end();
}

// False when the new file surely cannot be given the old one's owner and
// group: another user's file, or a group this user is not in, without
// CAP_CHOWN. Asked before anything is written; the change of owner itself
// is the last word.
bool may_keep_owner(const replacement &r) {
    const struct stat &old = r.file->status;
    if (may_give_any_owner()) {
        return true;
    }
    // A group the new file may take from the directory as it is made.
    return old.st_uid == geteuid() &&
           (in_own_groups(old.st_gid) || old.st_gid == r.file->directory_status.st_gid);
}

void report_owner(replacement &r) {
    const struct stat &old = r.file->status;
    report("%s: cannot keep its owner (uid %lu) and group (gid %lu); left as it is", r.name,
           static_cast<unsigned long>(old.st_uid), static_cast<unsigned long>(old.st_gid));
    r.reported = true;
}

// The temporary file, holding the file's first compared bytes, which the
// output has matched so far. Unnamed where the file system allows, so that
// no ending of the run leaves it; readable by this user alone until it has
// the old file's attributes. Not made at all for a file whose owner it
// could not be given.
bool start_temporary(replacement &r) {
    int directory = r.file->directory;
    if (!may_keep_owner(r)) {
        report_owner(r);
        r.error = EPERM;
        return false;
    }
    r.temporary = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (r.temporary < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
        give_name(r, [&](const char *name) {
            r.temporary =
                openat(directory, name,
                       O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            return r.temporary >= 0;
        });
    }
    if (r.temporary < 0) {
        r.error = errno;
        report_errno(errno, "%s: cannot create a file in its directory; left as it is", r.name);
        r.reported = true;
        return false;
    }
    if (!copy_flags(r)) {
        r.error = EPERM;
        r.reported = true;
        return false;
    }
    for (off_t at = 0; at < r.compared;) {
        std::size_t want = static_cast<std::size_t>(std::min<off_t>(buffer_size, r.compared - at));
        ssize_t got = pread(r.file->fd, r.buffer.get(), want, at);
        if (got <= 0 || !write_all(r.temporary, r.buffer.get(), static_cast<std::size_t>(got))) {
            r.error = got == 0 ? EIO : errno;
            return false;
        }
        at += got;
    }
    return true;
}

// Compares what comes with the file; true when all of it equals the file.
bool same_as_file(replacement &r, const unsigned char *bytes, std::size_t size) {
    while (size > 0) {
        std::size_t want = std::min(size, buffer_size);
        ssize_t got = pread(r.file->fd, r.buffer.get(), want, r.compared);
        if (got <= 0 || std::memcmp(r.buffer.get(), bytes, static_cast<std::size_t>(got)) != 0) {
            return false;
        }
        // Only as far as both agree: the rest starts the temporary file.
        r.compared += got;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

ssize_t write_cookie(void *cookie, const char *data, std::size_t size) {
    auto &r = *static_cast<replacement *>(cookie);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t left = size;
    if (r.discarding) {
        return static_cast<ssize_t>(size);
    }
    if (r.temporary < 0) {
        off_t before = r.compared;
        if (same_as_file(r, bytes, size)) {
            return static_cast<ssize_t>(size);
        }
        std::size_t matched = static_cast<std::size_t>(r.compared - before);
        bytes += matched;
        left -= matched;
        if (!start_temporary(r)) {
            errno = r.error != 0 ? r.error : EIO;
            return -1;
        }
    }
    if (r.error != 0 || !write_all(r.temporary, bytes, left)) {
        if (r.error == 0) {
            r.error = errno;
        }
        errno = r.error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// The names of a file's extended attributes, null-separated: most files
// have none or a few short ones, which take one call and no allocation.
struct attribute_names {
    char small[256];
    std::vector<char> large;
    const char *data = small;
    std::size_t size = 0;
};

// False when they cannot be listed.
bool list_attributes(int fd, attribute_names &names) {
    ssize_t size = flistxattr(fd, names.small, sizeof names.small);
    while (size < 0 && errno == ERANGE && (size = flistxattr(fd, nullptr, 0)) >= 0) {
        names.large.resize(static_cast<std::size_t>(size) + 256);
        names.data = names.large.data();
        size = flistxattr(fd, names.large.data(), names.large.size());
    }
    names.size = static_cast<std::size_t>(std::max<ssize_t>(size, 0));
    return size >= 0;
}

bool listed(const attribute_names &names, const char *name) {
    for (std::size_t at = 0; at < names.size; at += std::strlen(names.data + at) + 1) {
        if (std::strcmp(names.data + at, name) == 0) {
            return true;
        }
    }
    return false;
}

// Whether the new file, made by this process, has the old one's owner and
// group already: then a change of owner, which the file system journals,
// is left out. Its group is this process's, or the directory's where the
// directory or the mount says so, so both must be the old file's.
bool owned_alike(const replacement &r) {
    static const uid_t user = geteuid();
    static const gid_t group = getegid();
    const struct stat &old = r.file->status;
    return old.st_uid == user && old.st_gid == group && r.file->directory_status.st_gid == group;
}

constexpr const char access_acl[] = "system.posix_acl_access";

// Whether the file system of fd takes an access ACL that says no more than
// a mode as that mode, and then keeps no ACL (the kernel's
// posix_acl_update_mode): asked once a job for each file system.
bool acl_sets_mode(int fd, dev_t device) {
    thread_local dev_t known = 0;
    thread_local bool known_any = false;
    thread_local bool sets = false;
    if (!known_any || known != device) {
        struct statfs about {};
        sets = fstatfs(fd, &about) == 0 &&
               (about.f_type == EXT4_SUPER_MAGIC || about.f_type == XFS_SUPER_MAGIC ||
                about.f_type == BTRFS_SUPER_MAGIC || about.f_type == TMPFS_MAGIC ||
                about.f_type == F2FS_SUPER_MAGIC);
        known = device;
        known_any = true;
    }
    return sets;
}

// The mode's permission bits set as the ACL that holds them alone: in one
// call, the mode set and any ACL the file took from its directory gone.
bool set_mode_as_acl(int fd, mode_t mode) {
    struct {
        posix_acl_xattr_header header;
        posix_acl_xattr_entry entries[3];
    } acl{};
    acl.header.a_version = htole32(POSIX_ACL_XATTR_VERSION);
    const int tags[3] = {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER};
    for (int i = 0; i < 3; ++i) {
        acl.entries[i].e_tag = htole16(static_cast<std::uint16_t>(tags[i]));
        acl.entries[i].e_perm = htole16(static_cast<std::uint16_t>((mode >> (6 - 3 * i)) & 7));
        acl.entries[i].e_id = htole32(static_cast<std::uint32_t>(ACL_UNDEFINED_ID));
    }
    return fsetxattr(fd, access_acl, &acl, sizeof acl, 0) == 0;
}

bool copy_attribute(replacement &r, const char *name) {
    ssize_t length = fgetxattr(r.file->fd, name, nullptr, 0);
    std::vector<char> value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    if (length < 0 || (length = fgetxattr(r.file->fd, name, value.data(), value.size())) < 0 ||
        fsetxattr(r.temporary, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
        report_errno(errno, "%s: cannot copy the extended attribute %s; left as it is", r.name,
                     name);
        return false;
    }
    return true;
}

// The old file's owner and group (without them the file is left as it
// is), its extended attributes with its ACL, and its mode bits, in that
// order: a change of owner clears the set-id bits and file capabilities,
// and the ACL's entries hold from the moment it is set. An ACL the new
// file took from the directory's default, and the old one lacked, goes
// before the mode would make its entries count (the new file, made 0600,
// gave them none): the old one's copied over it, or one of the mode alone.
// (A regular file never has a default ACL.)
bool copy_attributes(replacement &r) {
    const struct stat &old = r.file->status;
    if (!owned_alike(r) && fchown(r.temporary, old.st_uid, old.st_gid) != 0) {
        report_owner(r);
        return false;
    }
    attribute_names names;
    bool old_listed = list_attributes(r.file->fd, names);
    for (std::size_t at = 0; at < names.size; at += std::strlen(names.data + at) + 1) {
        if (!copy_attribute(r, names.data + at)) {
            return false;
        }
    }
    bool old_acl =
        old_listed ? listed(names, access_acl) : fgetxattr(r.file->fd, access_acl, nullptr, 0) >= 0;
    if (!old_acl && acl_sets_mode(r.temporary, old.st_dev)) {
        if (!set_mode_as_acl(r.temporary, old.st_mode)) {
            report_errno(errno, "%s: cannot set the mode of the new file; left as it is", r.name);
            return false;
        }
        if ((old.st_mode & 07000) == 0) {
            return true;
        }
    } else if (!old_acl && fremovexattr(r.temporary, access_acl) != 0 && errno != ENODATA &&
               errno != EOPNOTSUPP) {
        report_errno(errno,
                     "%s: cannot remove the ACL the new file took from its directory; "
                     "left as it is",
                     r.name);
        return false;
    }
    if (fchmod(r.temporary, old.st_mode & 07777) != 0) {
        report_errno(errno, "%s: cannot set the mode of the new file; left as it is", r.name);
        return false;
    }
    return true;
}

// The unnamed new file linked into the directory under a name of its own:
// by its descriptor where this process may (it is quicker), else through
// /proc.
bool link_temporary(replacement &r) {
    if (!r.temporary_name.empty()) {
        return true;
    }
    std::string proc = "/proc/self/fd/" + std::to_string(r.temporary);
    return give_name(r, [&](const char *name) {
        return linkat(r.temporary, "", r.file->directory, name, AT_EMPTY_PATH) == 0 ||
               ((errno == ENOENT || errno == EPERM) &&
                linkat(AT_FDCWD, proc.c_str(), r.file->directory, name, AT_SYMLINK_FOLLOW) == 0);
    });
}

bool is_temporary(const replacement &r, const char *name) {
    struct stat named {};
    struct stat own {};
    return fstatat(r.file->directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(r.temporary, &own) == 0 && named.st_dev == own.st_dev &&
           named.st_ino == own.st_ino;
}

void report_changed(const replacement &r) {
    report("%s: changed while it was trimmed; left as it is", r.name);
}

// The new file put in the old one's place. The two names are exchanged,
// so that what was at the file's name is still there to be looked at: if
// it is not the file that was read, or was written since, it goes back.
// Without the exchange (a file system that lacks it), a plain rename.
bool put_in_place(replacement &r) {
    int directory = r.file->directory;
    const char *temporary = r.temporary_name.c_str();
    const char *leaf = r.file->leaf.c_str();
    if (renameat2(directory, temporary, directory, leaf, RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            report_errno(errno, "%s: cannot replace it; left as it is", r.name);
            return false;
        }
        if (renameat(directory, temporary, directory, leaf) != 0) {
            report_errno(errno, "%s: cannot replace it; left as it is", r.name);
            return false;
        }
        r.temporary_name.clear();
        return true;
    }
    // Its inode by the name it now has: the descriptor's status too.
    struct stat old {};
    bool same = fstatat(directory, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                unwritten_since_opened(*r.file, old);
    if (!same) {
        // What was there is put back; the new file goes, if it is still
        // ours by that name: anything else there is left.
        if (renameat2(directory, temporary, directory, leaf, RENAME_EXCHANGE) != 0 ||
            !is_temporary(r, temporary)) {
            r.temporary_name.clear();
        }
        report_changed(r);
        return false;
    }
    // The old file goes by its new name (and is freed when it is closed).
    unlinkat(directory, temporary, 0);
    r.temporary_name.clear();
    return true;
}

cookie_io_functions_t cookie_functions() {
    cookie_io_functions_t functions{};
    functions.write = write_cookie;
    return functions;
}

} // namespace

replacement::replacement(const char *given, const opened_file &original)
    : name(given), file(&original) {}

replacement::~replacement() {
    discarding = true;
    if (out) {
        std::fclose(out);
    }
    if (temporary >= 0) {
        close(temporary);
    }
    if (!temporary_name.empty()) {
        unlinkat(file->directory, temporary_name.c_str(), 0);
    }
}

std::FILE *open_replacement(replacement &r) {
    r.buffer.reset(new unsigned char[buffer_size]);
    r.out = fopencookie(&r, "w", cookie_functions());
    if (!r.out) {
        report_errno(errno, "%s: cannot write", r.name);
        return nullptr;
    }
    setvbuf(r.out, nullptr, _IOFBF, buffer_size);
    return r.out;
}

replaced prepare_replacement(replacement &r) {
    bool flushed = std::fflush(r.out) == 0 && !std::ferror(r.out);
    if (flushed && r.temporary < 0) {
        if (r.compared == r.file->status.st_size) {
            return replaced::unchanged;
        }
        // The new content is a prefix of the old.
        flushed = start_temporary(r);
    }
    if (!flushed) {
        if (!r.reported) {
            report_errno(r.error, "%s: cannot write the new content; left as it is", r.name);
        }
        return replaced::failed;
    }
    return copy_attributes(r) ? replaced::ready : replaced::failed;
}

replaced finish_replacement(replacement &r, content_flushed flushed, directory_flush directory) {
    if (flushed == content_flushed::not_yet && fsync(r.temporary) != 0) {
        report_errno(errno, "%s: cannot flush the new content to disk; left as it is", r.name);
        return replaced::failed;
    }
    if (stop_requested()) {
        return replaced::failed; // the file in progress stays as it was
    }
    // Checked as late as can be, and again once exchanged: a writer that
    // takes no lock and wrote since the file was read is not undone.
    if (!unchanged_since_opened(*r.file)) {
        report_changed(r);
        return replaced::failed;
    }
    // From the link to the removal of the old name the run leaves a file
    // if it is killed: only the exchange and its check come in between.
    if (!link_temporary(r)) {
        report_errno(errno, "%s: cannot name the new file in its directory; left as it is", r.name);
        return replaced::failed;
    }
    if (!put_in_place(r)) {
        return replaced::failed;
    }
    if (directory == directory_flush::here) {
        fsync(r.file->directory);
    }
    return replaced::replaced;
}

void abandon_replacement(replacement &r) {
    if (r.error != 0 && !r.reported) {
        report_errno(r.error, "%s: cannot write the new content; left as it is", r.name);
        r.reported = true;
    }
}
