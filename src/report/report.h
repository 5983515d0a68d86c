// Every line the program writes about itself on standard error: one
// function makes them all, so that one failure reads the same way in every
// mode and on every path.
#pragma once

#include <string>

// Writes "fenwisk: ", the formatted text and a line end, in one write.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// The same, followed by ": " and strerror(error) when error is not 0.
[[gnu::format(printf, 2, 3)]] void report_errno(int error, const char *format, ...);

// "fenwisk: warning: " and the text: a message about the document that
// did not stop the run. Silenced by set_quiet.
[[gnu::format(printf, 1, 2)]] void report_warning(const char *format, ...);

// A note on a run that did what it was told but perhaps not what was
// meant. Silenced by set_quiet.
[[gnu::format(printf, 1, 2)]] void report_note(const char *format, ...);

// Whether warnings and notes are kept off standard error (-q); errors
// never are.
void set_quiet(bool quiet);

// "fenwisk: out of memory", with nothing allocated on the way: safe to
// call where any allocation may fail. Then the note set for this thread,
// if any, on a line of its own.
void report_out_of_memory();

// The line that follows "out of memory" in this thread while it is set
// (null: none); made beforehand, since nothing can be made then.
void set_out_of_memory_note(const std::string *line);
