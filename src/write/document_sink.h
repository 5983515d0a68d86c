// Where one document's run sends what it makes: standard output, a file's
// new content, or --check's report (which is told the edits, not the
// bytes). The run writes to it, and at the end either commits or abandons.
#pragma once

#include <cstddef>
#include <cstdio>

#include "source_edits.h"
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
    // Told of every edit instead of being written to, when set (--check).
    virtual const edit_observer *edits() const { return nullptr; }
    // Whether what is written reaches its reader at once, so that a failed
    // document may be partly out already (standard output).
    virtual bool reaches_reader() const { return false; }
    // The option the user typed for the mode that writes the document's own
    // bytes, for the messages about what it cannot do.
    virtual const char *mode_name() const { return "--preserve-formatting"; }
    // Said after an edit that could not be made.
    virtual const char *when_not_edited() const { return ""; }

    // The document is complete and good: sent, reported, or put in the
    // file's place. whole: every argument was applied, which a file is not
    // replaced without. source: the input's last bytes, kept (for --check's
    // diff). False, and reported, when that fails.
    virtual bool commit(const kept_source &source, bool whole) = 0;
    // The document failed: nothing more of it goes anywhere.
    virtual void abandon() {}
};

// Any other stream, as it is: its failures are said by whoever owns it.
class stream_sink : public document_sink {
  public:
    explicit stream_sink(std::FILE *stream) : out(stream) {}
    bool write(const void *bytes, std::size_t size) override;
    bool flush() override;
    int descriptor() const override;
    bool commit(const kept_source &, bool) override;

  protected:
    std::FILE *out;
};
