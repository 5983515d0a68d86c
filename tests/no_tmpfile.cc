// Preloaded by the files test: a file system without O_TMPFILE, as the
// kernel says it (EOPNOTSUPP), so that the named temporary file is made.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using openat_function = int (*)(int, const char *, int, ...);

int refuse_tmpfile(const char *name, int directory, const char *path, int flags,
                   std::va_list rest) {
    bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    mode_t mode = has_mode ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    auto real = reinterpret_cast<openat_function>(dlsym(RTLD_NEXT, name));
    return real(directory, path, flags, mode);
}

} // namespace

extern "C" int openat(int directory, const char *path, int flags, ...) {
    std::va_list rest;
    va_start(rest, flags);
    int fd = refuse_tmpfile("openat", directory, path, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int openat64(int directory, const char *path, int flags, ...) {
    std::va_list rest;
    va_start(rest, flags);
    int fd = refuse_tmpfile("openat64", directory, path, flags, rest);
    va_end(rest);
    return fd;
}
