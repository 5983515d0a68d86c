// The two sinks of the runs over files: a file's new content, put in its
// place once the document is good, and --check's, which takes nothing
// (its mode reads the edits).
#pragma once

#include <cstdio>
#include <memory>

#include "commit_queue.h"
#include "document_sink.h"
#include "file_decision.h"
#include "replacement.h"
#include "stream_sink.h"

class replacement_sink final : public stream_sink {
  public:
    // out is edit's new content's stream. Batched, a replacement ready to
    // be put in place is left to be queued (take_ready) and flushed and
    // renamed together with other files'; else it is put in place at once.
    replacement_sink(std::unique_ptr<file_edit> edit, std::FILE *out, bool batched)
        : stream_sink(out), edit_(std::move(edit)), batched_(batched) {}

    bool commit(const committed_document &document) override;
    void abandon() override;

    // unchanged or changes once committed (or ready, when batched); failed
    // until then.
    file_verdict verdict = file_verdict::failed;
    // Batched: the edit, ready to be queued (null when there is none).
    std::unique_ptr<file_edit> take_ready();

  private:
    std::unique_ptr<file_edit> edit_;
    bool batched_;
    bool ready_ = false;
};

// Takes no bytes: --check's mode reads the edits into its report
// (check_mode(check_edits)).
class check_sink final : public document_sink {
  public:
    bool write(const void *, std::size_t) override { return true; }
    bool flush() override { return true; }
    bool commit(const committed_document &) override { return true; }
};
