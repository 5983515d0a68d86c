/*
 * Decides, once a document has ended, whether its file stays, is replaced at once or waits for a
 * batch.
 */
#include "file_sinks.h"

#include <utility>

bool replacement_sink::commit(const committed_document &document) {
    if (!document.whole) {
        abandon();
        return false;
    }
    replacement &replacing = edit_->replacing;
    switch (prepare_replacement(replacing)) {
    case replaced::unchanged:
        verdict = file_verdict::unchanged;
        return true;
    case replaced::ready:
        break;
    default:
        return false;
    }
    if (batched_) {
        // Nothing is renamed yet, though verdict will say changes: the edit must be taken and
        // committed, or its temporary file is removed with it.
        ready_ = true;
    } else if (finish_replacement(replacing, content_flushed::not_yet) == replaced::failed) {
        return false;
    }
    verdict = file_verdict::changes;
    return true;
}

std::unique_ptr<file_edit> replacement_sink::take_ready() {
    return ready_ ? std::move(edit_) : nullptr;
}

void replacement_sink::abandon() {
    abandon_replacement(edit_->replacing);
}
