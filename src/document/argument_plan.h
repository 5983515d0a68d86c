// What the element arguments come to, made once for a run, before any
// document is read, and read by every document of it: the selection a
// document streams by, or why none does and the line to say when the tree
// that takes the document runs out.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document_options.h"
#include "notes.h"
#include "stream_selection.h"
#include "xml_handles.h"

// The tree path's XPath context, with the run's bindings and the element
// arguments compiled for it, kept from one document to the next: making
// and freeing them is much of a small file's work.
struct tree_selection {
    XPathContextPtr context;
    std::vector<XPathCompiledPtr> arguments; // null: does not compile
};

class tree_selection_pool {
  public:
    // One kept, or one made now: the context with options' bindings and
    // each of its element arguments compiled.
    std::unique_ptr<tree_selection> take(const document_options &options);
    void give_back(std::unique_ptr<tree_selection> selection);

  private:
    std::mutex lock_;
    std::vector<std::unique_ptr<tree_selection>> kept_;
};

struct argument_plan {
    bool streams = false;
    stream_selection selection;
    stream_selection shadow; // for the notes on paths that select nothing
    stream_refusal refusal;
    std::string whole_document;
    command_for_notes command; // the options the notes' commands repeat
    // For the documents of the run that take the tree path.
    mutable tree_selection_pool tree_selections;

    explicit argument_plan(const document_options &options);
};
