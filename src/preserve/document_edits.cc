/*
 * Feeds each edit to make in order; end completes the output.
 */
#include "document_edits.h"

void edit_maker::read(const edit_chunk &chunk) {
    for (const document_edit &edit : chunk.edits) {
        make(edit.edit);
    }
}

void edit_maker::end(const edit_window &window) {
    // An empty edit at the end moves down the unedited tail.
    make({window.size, window.size, false});
}
