/*
 * Decides from an already open file whether it can be replaced, and turns a finished run into a
 * verdict. The checks go from the stored link count to the inode flags to the first bytes, and the
 * first refusal is reported and ends them. The flags read on the way stay in the opened_file for
 * its later users.
 */
#include "file_decision.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "input_stream.h"
#include "report.h"

namespace {

const char *compression(int fd) {
    unsigned char head[13];
    // pread leaves the descriptor's offset alone, so a later read still starts where it would
    // have. An empty file or a failed read gives null, which may_replace takes as not compressed.
    ssize_t got = pread(fd, head, sizeof head, 0);
    if (got <= 0) {
        return nullptr;
    }
    switch (recognise_format(head, static_cast<std::size_t>(got))) {
    case input_format::gzip:
        return "gzip";
    case input_format::xz:
        return "xz";
    case input_format::lzma_alone:
        return "lzma";
    default:
        return nullptr;
    }
}

} // namespace

bool may_replace(const char *name, opened_file &file) {
    if (file.status.st_nlink > 1) {
        report("%s: has %lu hard links, which replacing it would split; left as it is", name,
               static_cast<unsigned long>(file.status.st_nlink));
        return false;
    }
    // The rename would fail on them only once the new file is written.
    int flags = 0;
    // When the ioctl fails, flags stays 0 and neither test below refuses; inode_flags_read tells
    // that apart from flags read as 0.
    file.inode_flags_read = ioctl(file.fd, FS_IOC_GETFLAGS, &flags) == 0;
    file.inode_flags = flags;
    if ((flags & FS_IMMUTABLE_FL) != 0) {
        report("%s: is immutable (chattr +i); left as it is", name);
        return false;
    }
    if ((flags & FS_APPEND_FL) != 0) {
        report("%s: is append-only (chattr +a); left as it is", name);
        return false;
    }
    if (const char *format = compression(file.fd)) {
        report("%s: is %s-compressed, which --in-place does not write; left as it is", name,
               format);
        return false;
    }
    return true;
}

file_verdict verdict_of(int status, std::size_t edits) {
    // Status outranks the count: status 1 with 5 edits is failed, not changes.
    if (status != 0) {
        return file_verdict::failed;
    }
    return edits > 0 ? file_verdict::changes : file_verdict::unchanged;
}
