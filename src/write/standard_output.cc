#include "standard_output.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report.h"

namespace {

// The reason of the first write that failed; 0 while none has.
int write_failure = 0;
bool write_failed = false;

void note_failure(int error) {
    if (!write_failed) {
        write_failed = true;
        write_failure = error;
    }
}

// The sink of the save in progress on this thread.
thread_local document_sink *saving_to = nullptr;

int match_save(const char *name) {
    return saving_to && name && std::strcmp(name, "-") == 0;
}

void *open_save(const char *) {
    return saving_to;
}

// A failure is taken as written: libxml2 would say it a second way.
int write_for_libxml2(void *sink, const char *bytes, int length) {
    static_cast<document_sink *>(sink)->write(bytes, static_cast<std::size_t>(length));
    return length;
}

int close_for_libxml2(void *) {
    return 0;
}

} // namespace

bool write_standard_output(const void *bytes, std::size_t size) {
    if (write_failed) {
        return false;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) != size) {
        note_failure(errno);
        return false;
    }
    return true;
}

bool flush_standard_output() {
    errno = 0;
    if (!write_failed && std::fflush(stdout) != 0) {
        note_failure(errno);
    }
    return !write_failed;
}

void route_saves_to_sinks() {
    xmlRegisterOutputCallbacks(match_save, open_save, write_for_libxml2, close_for_libxml2);
}

bool save_document(xmlDoc *doc, document_sink &sink) {
    saving_to = &sink;
    bool saved = xmlSaveFile("-", doc) >= 0;
    saving_to = nullptr;
    return saved;
}

bool finish_standard_output() {
    if (flush_standard_output() && std::ferror(stdout)) {
        note_failure(0);
    }
    if (!write_failed) {
        return true;
    }
    report_errno(write_failure, "write error on standard output");
    return false;
}

int standard_output_sink::descriptor() const {
    return fileno(stdout);
}
