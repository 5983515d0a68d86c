// A document's edits as a value: what trimming changes in the document's
// own bytes, made by the paths and taken by the mode that runs. The filter
// and --in-place have them made (edit_maker), --check reads them
// (check_report).
//
// One shape for both paths: a chunk is a stretch of the edits in the order
// of the input, over the window of the input that holds them. The tree
// path hands over the whole document's edits a bounded list at a time; the
// stream path each edit as it is made, since a document of gigabytes is
// never held whole, and its window slides.
#pragma once

#include <libxml/xmlstring.h>

#include <cstddef>
#include <cstring>
#include <span>

#include "source_text.h"

// The input's bytes the edits are made to: bytes[0] is byte base of the
// input.
struct edit_window {
    const unsigned char *bytes = nullptr;
    std::size_t base = 0;
    std::size_t size = 0;
};

// What an edit is for, as the check report names it: a text of the
// element, or (name not null) its attribute. Plain, so that a list of
// edits costs nothing to set up: value-initialize one ({}) to have none.
struct edit_place {
    const xmlChar *element_prefix;
    const xmlChar *element_name;
    const xmlChar *prefix;
    const xmlChar *name;
};

// One edit, its offsets in the window of its chunk.
struct document_edit {
    source_edit edit;
    edit_place place;
};

struct edit_chunk {
    edit_window window;
    std::span<const document_edit> edits;
    // The window's bytes before this offset of the input are about to be
    // dropped (0: none are): what a reader takes from them it takes now.
    std::size_t dropping_to = 0;
};

// What a mode does with the edits besides having them made.
class edit_reader {
  public:
    virtual ~edit_reader() = default;
    virtual void read(const edit_chunk &chunk) = 0;
    // The document is good and complete: the window holds its last bytes.
    virtual void end(const edit_window &window) = 0;
};

// Makes the edits to the source's own bytes. The output is the source
// with some whitespace deleted and some runs replaced by one space, never
// longer: it is made in the source's own buffer, each edit moving down what
// lies between it and the one before. What is still to be read lies at or
// after the last edit's end, which no move reaches. The edits come in
// order, from the list that checked them (edits_into).
class edit_maker final : public edit_reader {
  public:
    explicit edit_maker(unsigned char *source) : bytes_(source) {}
    void read(const edit_chunk &chunk) override;
    // The rest of the window is kept as it is.
    void end(const edit_window &window) override;
    // The output's length, once ended: it is the source's first bytes.
    std::size_t length() const { return written_; }

  private:
    void make(source_edit edit) {
        std::size_t kept = edit.begin - read_from_;
        std::memmove(bytes_ + written_, bytes_ + read_from_, kept);
        written_ += kept;
        if (edit.space) {
            bytes_[written_++] = ' ';
        }
        read_from_ = edit.end;
    }
    unsigned char *bytes_;
    std::size_t read_from_ = 0; // the source up to here is done
    std::size_t written_ = 0;   // the output so far is bytes_[0, written_)
};
