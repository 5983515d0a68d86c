// Standard output, which holds the document and nothing else. Every write
// to it goes through here, so that a failure is said once, with its reason.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>

#include "document_sink.h"

// Writes the bytes (buffered); false once any write has failed.
bool write_standard_output(const void *bytes, std::size_t size);

// Sends what is buffered on; false once any write has failed.
bool flush_standard_output();

// Flushes standard output and reports a failure of any write made to it so
// far. Returns whether everything written reached its destination.
bool finish_standard_output();

// libxml2's own save of the whole document, to the sink; a failed write is
// said once, when the sink commits.
bool save_document(xmlDoc *doc, document_sink &sink);

class standard_output_sink final : public document_sink {
  public:
    bool write(const void *bytes, std::size_t size) override {
        return write_standard_output(bytes, size);
    }
    bool flush() override { return flush_standard_output(); }
    int descriptor() const override;
    bool commit(const committed_document &) override { return finish_standard_output(); }
};
