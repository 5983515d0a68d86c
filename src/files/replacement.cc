/*
 * Collects a file's new content through a stdio stream and replaces the file only when that
 * content differs. Bytes equal to the old file are only counted; at the first difference a
 * temporary file is started beside it with the counted bytes, and the rest is written there. The
 * order is open, write, prepare, which settles whether anything changed and copies the attributes,
 * then finish, which syncs and renames. The old file itself is never written to, and the
 * destructor removes a temporary file that was not renamed.
 */
#include "replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "job_pool.h"
#include "report.h"

namespace {

// The size of both the stream's buffer and the comparison buffer; no pread here may ask for more
// than this.
constexpr std::size_t buffer_size = 1 << 16;

// A write may take only part of the bytes, so the loop goes on from where it stopped; on false,
// errno is still that of the failed write.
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

// "a.xml" gives ".", "/a.xml" gives "/" and "dir/a.xml" gives "dir".
std::string directory_of(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file, holding the file's first compared bytes, which the
// output has matched so far.
bool start_temporary(replacement &r) {
    const std::string &path = r.file->path;
    std::size_t slash = path.rfind('/');
    // In the same directory as the file, since rename cannot move a file across file systems.
    r.temporary_path = directory_of(path) + "/." +
                       (slash == std::string::npos ? path : path.substr(slash + 1)) +
                       ".fenwisk-XXXXXX";
    r.temporary = mkostemp(r.temporary_path.data(), O_CLOEXEC);
    if (r.temporary < 0) {
        r.error = errno;
        report_errno(errno, "%s: cannot create a file in %s; left as it is", r.name,
                     directory_of(path).c_str());
        r.reported = true;
        // No file was made, so the destructor must find no name to unlink.
        r.temporary_path.clear();
        return false;
    }
    for (off_t at = 0; at < r.compared;) {
        std::size_t want = static_cast<std::size_t>(std::min<off_t>(buffer_size, r.compared - at));
        // Read at an explicit offset: the document is read through this same descriptor, whose
        // position must not move.
        ssize_t got = pread(r.file->fd, r.buffer.get(), want, at);
        if (got <= 0 || !write_all(r.temporary, r.buffer.get(), static_cast<std::size_t>(got))) {
            // A read of 0 bytes means the file is now shorter than what was compared, and sets no
            // errno.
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
        // At the old file's end this gives 0, so output that runs past it counts as different.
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
        // With an old file of 10 bytes and a write of 12 whose first 10 agree, compared goes from
        // 0 to 10: those 10 are copied from the old file and only the last 2 are written from
        // here. A block that differs anywhere is not counted, and is written whole.
        std::size_t matched = static_cast<std::size_t>(r.compared - before);
        bytes += matched;
        left -= matched;
        if (!start_temporary(r)) {
            errno = r.error != 0 ? r.error : EIO;
            return -1;
        }
    }
    // The first error is kept and given again to later writes, as the temporary file then lacks
    // bytes.
    if (r.error != 0 || !write_all(r.temporary, bytes, left)) {
        if (r.error == 0) {
            r.error = errno;
        }
        errno = r.error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// The old file's owner and group (where this process may give them), mode
// bits and extended attributes, which hold its ACLs.
bool copy_attributes(replacement &r) {
    const struct stat &old = r.file->status;
    if (fchown(r.temporary, old.st_uid, old.st_gid) != 0) {
        // Not permitted: the group alone, when this user is in it.
        [[maybe_unused]] int ignored = fchown(r.temporary, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the change of owner, which can clear the set-user-ID and set-group-ID bits. The mask
    // drops the file type: 0100644 becomes 0644.
    if (fchmod(r.temporary, old.st_mode & 07777) != 0) {
        report_errno(errno, "%s: cannot set the mode of the new file; left as it is", r.name);
        return false;
    }
    ssize_t size = flistxattr(r.file->fd, nullptr, 0);
    if (size <= 0) {
        return true;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = flistxattr(r.file->fd, names.data(), names.size());
    // The names lie end to end, each closed by a NUL: for "user.a" and "user.bc", at is 0, then 7,
    // and the loop ends at 15.
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char *name = &names[static_cast<std::size_t>(at)];
        ssize_t length = fgetxattr(r.file->fd, name, nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        if (length < 0 || (length = fgetxattr(r.file->fd, name, value.data(), value.size())) < 0 ||
            fsetxattr(r.temporary, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
            report_errno(errno, "%s: cannot copy the extended attribute %s; left as it is", r.name,
                         name);
            return false;
        }
    }
    return true;
}

// The file at the path is still the one that was read and locked.
bool still_the_file(const replacement &r) {
    // Device and inode together identify the file. A second hard link is refused because rename
    // changes one name only, and the other would keep the old content.
    struct stat now {};
    return stat(r.file->path.c_str(), &now) == 0 && now.st_dev == r.file->status.st_dev &&
           now.st_ino == r.file->status.st_ino && now.st_nlink == 1;
}

cookie_io_functions_t cookie_functions() {
    cookie_io_functions_t functions{};
    functions.write = write_cookie;
    return functions;
}

} // namespace

// Only the address of original is kept, so it must outlive the replacement.
replacement::replacement(const char *given, const opened_file &original)
    : name(given), file(&original) {}

replacement::~replacement() {
    // Set before fclose, which flushes what the stream still holds: those bytes are then swallowed
    // instead of being compared or starting a temporary file.
    discarding = true;
    if (out) {
        std::fclose(out);
    }
    if (temporary >= 0) {
        close(temporary);
    }
    if (!temporary_path.empty()) {
        unlink(temporary_path.c_str());
    }
}

std::FILE *open_replacement(replacement &r) {
    r.buffer.reset(new unsigned char[buffer_size]);
    // The stream keeps the address of r, which must therefore stay where it is until the stream is
    // closed.
    r.out = fopencookie(&r, "w", cookie_functions());
    if (!r.out) {
        report_errno(errno, "%s: cannot write", r.name);
        return nullptr;
    }
    setvbuf(r.out, nullptr, _IOFBF, buffer_size);
    return r.out;
}

replaced prepare_replacement(replacement &r) {
    // The last bytes may still be in the stream's buffer; until they are flushed, neither compared
    // nor the temporary file is complete.
    bool flushed = std::fflush(r.out) == 0 && !std::ferror(r.out);
    if (flushed && r.temporary < 0) {
        // Every byte written matched. If 80 were written and the old file has 100, compared is 80
        // and the file must still be replaced, by its own first 80 bytes.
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

replaced finish_replacement(replacement &r, bool already_flushed) {
    // Synced before the rename, or a crash could leave the name on a file whose content never
    // reached the disk.
    if (!already_flushed && fsync(r.temporary) != 0) {
        report_errno(errno, "%s: cannot flush the new content to disk; left as it is", r.name);
        return replaced::failed;
    }
    if (stop_requested()) {
        return replaced::failed; // the file in progress stays as it was
    }
    if (!still_the_file(r)) {
        report("%s: was replaced or linked while it was trimmed; left as it is", r.name);
        return replaced::failed;
    }
    if (rename(r.temporary_path.c_str(), r.file->path.c_str()) != 0) {
        report_errno(errno, "%s: cannot replace it; left as it is", r.name);
        return replaced::failed;
    }
    // The temporary name is gone now, and the destructor must not unlink it.
    r.temporary_path.clear();
    return replaced::replaced;
}

// Both steps for a file committed alone; an unchanged file or a failure ends after the first.
replaced commit_replacement(replacement &r) {
    replaced prepared = prepare_replacement(r);
    return prepared == replaced::ready ? finish_replacement(r, false) : prepared;
}

// Speaks only of a write error not yet reported; the temporary file is left to the destructor.
void abandon_replacement(replacement &r) {
    if (r.error != 0 && !r.reported) {
        report_errno(r.error, "%s: cannot write the new content; left as it is", r.name);
        r.reported = true;
    }
}
