// Every line the program writes about itself on standard error: one
// function makes them all, so that one failure reads the same way in every
// mode and on every path.
#pragma once

#include <cstddef>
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

// The same at once, outside the lines gathered for a file: for what the
// user must see while the run waits on that file.
[[gnu::format(printf, 1, 2)]] void report_note_now(const char *format, ...);

// Whether warnings and notes are kept off standard error (-q); errors
// never are.
void set_quiet(bool quiet);
bool is_quiet();

// From now on in this thread, every line is about the file name and in the
// form compilers use: "NAME: error: ", or "NAME:LINE:COLUMN: warning: "
// where the text begins with NAME and its place (the name is not repeated;
// "fenwisk: " is not written). With a sink, the lines are added to it
// instead of being written, so that a file's messages go out together.
// The lines show the name as printable_name has it (quoting.h): a name
// holding a line end cannot forge a line. A null name ends it.
void begin_file_messages(const char *name, std::string *sink);
void end_file_messages();

// Text that belongs to the message just made (libxml2's line of context and
// its caret), as it is: to the file's sink, or to standard error.
void report_text(const char *text, std::size_t size);

// Whether a write to standard error has failed.
bool standard_error_failed();

// "fenwisk: out of memory", with nothing allocated on the way: safe to
// call where any allocation may fail. Then the note set for this thread,
// if any, on a line of its own.
void report_out_of_memory();

// The line that follows "out of memory" in this thread while it is set
// (null: none); made beforehand, since nothing can be made then.
void set_out_of_memory_note(const std::string *line);
