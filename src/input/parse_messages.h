// libxml2's messages about the document, as the user reads them: a failure
// in libxml2's own words, as it has always been written; a warning or an
// error the parse recovered from as one line of ours, since the run may
// still succeed; and after a limit that stopped the parse, how to lift it.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "error_handlers.h"

// Takes over libxml2's messages for the parse on this thread, until the
// object goes. name is the input's name in messages ("-" for standard
// input).
class parse_messages {
  public:
    explicit parse_messages(const char *name);
    ~parse_messages();
    parse_messages(const parse_messages &) = delete;
    parse_messages &operator=(const parse_messages &) = delete;

    // Adds the line naming the way out of the limits the parse ran into.
    void finish();

    const char *name;
    bool in_our_words = false; // the message under way is said as a warning
    unsigned limits_met = 0;   // the limits met, as bits of the table in the .cc
    // An error that ends libxml2's parse was raised: a fatal one, or one of
    // memory (which is how SAX2 says a limit was crossed, at a lower level
    // that leaves the document well-formed in the parser's own account).
    bool stopped = false;

  private:
    error_handlers_taken handlers; // the structured one stays as it is
    parse_messages *outer;
};

// Told of every libxml2 error of the parse under way on this thread,
// whichever handler writes it.
void note_parse_error(const xmlError &error);
