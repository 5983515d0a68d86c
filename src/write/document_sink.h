// Where one document's run sends its bytes: standard output, or a file's
// new content (--check's sink takes none: its mode reads the edits
// instead, document_mode.h). The run writes to it, and at the end either
// commits or abandons; what the mode does besides is none of its business.
#pragma once

#include <cstddef>
#include <cstdio>

// What the run hands the sink with the commit.
struct committed_document {
    // Every argument was applied, which a file is not replaced without.
    bool whole = true;
};

class document_sink {
  public:
    virtual ~document_sink() = default;

    // Buffered; false once a write has failed (said when it commits).
    virtual bool write(const void *bytes, std::size_t size) = 0;
    virtual bool flush() = 0;
    // The descriptor a failed document's first bytes can be cut back on
    // when it is a regular file, or -1.
    virtual int descriptor() const { return -1; }

    // The document is complete and good: sent, reported, or put in the
    // file's place. False, and reported, when that fails.
    virtual bool commit(const committed_document &document) = 0;
    // The document failed: nothing more of it goes anywhere.
    virtual void abandon() {}
};
