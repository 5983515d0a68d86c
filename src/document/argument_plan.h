// What the element arguments come to, made once for a run, before any
// document is read, and read by every document of it: the selection a
// document streams by, or why none does and the line to say when the tree
// that takes the document runs out.
#pragma once

#include <libxml/xpath.h>

#include <mutex>
#include <string>
#include <vector>

#include "document_options.h"
#include "notes.h"
#include "stream_selection.h"

class xpath_context_pool {
  public:
    xpath_context_pool() = default;
    xpath_context_pool(const xpath_context_pool &) = delete;
    xpath_context_pool &operator=(const xpath_context_pool &) = delete;
    ~xpath_context_pool();
    // One kept, or null when none is.
    xmlXPathContext *take();
    void give_back(xmlXPathContext *context);

  private:
    std::mutex lock_;
    std::vector<xmlXPathContext *> kept_;
};

struct argument_plan {
    bool streams = false;
    stream_selection selection;
    stream_selection shadow; // for the notes on paths that select nothing
    stream_refusal refusal;
    std::string whole_document;
    command_for_notes command; // the options the notes' commands repeat
    // The tree path's XPath contexts, with the run's bindings, kept from
    // one document to the next: making and freeing one is much of a small
    // file's work.
    mutable xpath_context_pool contexts;

    explicit argument_plan(const document_options &options);
};
