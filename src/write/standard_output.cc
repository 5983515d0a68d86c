#include "standard_output.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <cstdio>

#include "report.h"

namespace {

// The reason of the first write that failed; 0 while none has.
int write_failure = 0;
// Kept apart from write_failure because a failure may be recorded with error 0, as
// finish_standard_output does.
bool write_failed = false;

void note_failure(int error) {
    if (!write_failed) {
        write_failed = true;
        write_failure = error;
    }
}

// A failure is taken as written: libxml2 would say it a second way, and
// the sink says it once, when it commits.
int write_for_libxml2(void *sink, const char *bytes, int length) {
    static_cast<document_sink *>(sink)->write(bytes, static_cast<std::size_t>(length));
    return length;
}

} // namespace

bool write_standard_output(const void *bytes, std::size_t size) {
    if (write_failed) {
        return false;
    }
    // A stale errno would otherwise be recorded as the reason for this failure.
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

// As xmlSaveFile saves it (its encoding the document's, its declaration,
// no formatting), to the sink.
bool save_document(xmlDoc *doc, document_sink &sink) {
    xmlCharEncodingHandler *encoder = nullptr;
    if (doc->encoding) {
        encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char *>(doc->encoding));
        if (!encoder) {
            return false;
        }
    }
    xmlOutputBuffer *out = xmlOutputBufferCreateIO(write_for_libxml2, nullptr, &sink, encoder);
    if (!out) {
        xmlCharEncCloseFunc(encoder);
        return false;
    }
    // The buffer is closed (and the encoder with it) by the save.
    return xmlSaveFormatFileTo(out, doc, reinterpret_cast<const char *>(doc->encoding), 0) >= 0;
}

bool finish_standard_output() {
    // Catches an error flagged on the stream but not noted here; its errno is no longer known,
    // hence 0.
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
