// The two sinks of the runs over files: a file's new content, put in its
// place once the document is good, and --check's report, which is told
// the edits and writes nothing.
#pragma once

#include <cstdio>
#include <memory>

#include "check_report.h"
#include "commit_queue.h"
#include "document_sink.h"
#include "file_decision.h"
#include "replacement.h"

class replacement_sink final : public stream_sink {
  public:
    // out is edit's new content's stream; with commits, the replacement is
    // flushed and renamed there, together with other files'.
    replacement_sink(std::unique_ptr<file_edit> edit, std::FILE *out, commit_queue *commits)
        : stream_sink(out), edit_(std::move(edit)), commits_(commits) {}

    const char *mode_name() const override { return "--in-place"; }
    const char *when_not_edited() const override { return "; left as it is"; }
    bool commit(const kept_source &source, bool whole) override;
    void abandon() override;

    // unchanged or changes once committed; failed until then.
    file_verdict verdict = file_verdict::failed;

  private:
    std::unique_ptr<file_edit> edit_;
    commit_queue *commits_;
};

class check_sink final : public document_sink {
  public:
    explicit check_sink(check_report &report) : report_(report), observer_(observe_into(report)) {}

    bool write(const void *, std::size_t) override { return true; }
    bool flush() override { return true; }
    const edit_observer *edits() const override { return &observer_; }
    const char *mode_name() const override { return "--check"; }
    bool commit(const kept_source &source, bool whole) override;

  private:
    check_report &report_;
    edit_observer observer_;
};
