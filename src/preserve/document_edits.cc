#include "document_edits.h"

#include <cstring>

// The edits come in order, from the list that checked them (edits_into).
void edit_maker::make(source_edit edit) {
    std::size_t kept = edit.begin - read_from_;
    std::memmove(bytes_ + written_, bytes_ + read_from_, kept);
    written_ += kept;
    if (edit.space) {
        bytes_[written_++] = ' ';
    }
    read_from_ = edit.end;
}

void edit_maker::read(const edit_chunk &chunk) {
    for (const document_edit &edit : chunk.edits) {
        make(edit.edit);
    }
}

void edit_maker::end(const edit_window &window) {
    make({window.size, window.size, false});
}
