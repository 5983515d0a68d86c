/*
 * Forwards each call to a C stream it never closes; commit also catches errors left by earlier
 * writes.
 */
#include "stream_sink.h"

bool stream_sink::write(const void *bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, out) == size;
}

bool stream_sink::flush() {
    return std::fflush(out) == 0;
}

int stream_sink::descriptor() const {
    return fileno(out);
}

bool stream_sink::commit(const committed_document &) {
    return std::fflush(out) == 0 && !std::ferror(out);
}
