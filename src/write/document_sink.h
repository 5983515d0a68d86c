// Where one document's run sends its bytes: standard output, a file's new
// content, or --check's report (which is told the edits instead, by its
// mode: document_mode.h). The run writes to it, and at the end either
// commits or abandons; what the mode does besides is none of its business.
#pragma once

#include <cstddef>
#include <cstdio>

#include "source_positions.h"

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
    // file's place. whole: every argument was applied, which a file is not
    // replaced without. source: the input's last bytes, kept (for --check's
    // diff). False, and reported, when that fails.
    virtual bool commit(const kept_source &source, bool whole) = 0;
    // The document failed: nothing more of it goes anywhere.
    virtual void abandon() {}
};
