// Any other stream, as it is: its failures are said by whoever owns it.
#pragma once

#include <cstdio>

#include "document_sink.h"

class stream_sink : public document_sink {
  public:
    explicit stream_sink(std::FILE *stream) : out(stream) {}
    bool write(const void *bytes, std::size_t size) override;
    bool flush() override;
    int descriptor() const override;
    bool commit(const committed_document &) override;

  protected:
    std::FILE *out;
};
