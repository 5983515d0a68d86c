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

// While it lives, every line of this thread is about the file name and in
// the form compilers use: "NAME: error: ", or "NAME:LINE:COLUMN: warning: "
// where the text begins with NAME and its place (the name is not repeated;
// "fenwisk: " is not written). With a sink, the lines are added to it
// instead of being written, so that a file's messages go out together.
// The lines show the name as printable_name has it (quoting.h): a name
// holding a line end cannot forge a line. A null name: lines as before.
class file_messages {
  public:
    file_messages(const char *name, std::string *sink);
    ~file_messages();
    file_messages(const file_messages &) = delete;
    file_messages &operator=(const file_messages &) = delete;
};

// Text that belongs to the message just made (libxml2's line of context and
// its caret), as it is: to the file's sink, or to standard error.
void report_text(const char *text, std::size_t size);

// "fenwisk: out of memory", with nothing allocated on the way: safe to
// call where any allocation may fail. Then the note set for this thread,
// if any, on a line of its own.
void report_out_of_memory();

// The line that follows "out of memory" in this thread while this lives;
// made beforehand, since nothing can be made then.
class out_of_memory_note {
  public:
    explicit out_of_memory_note(const std::string &line);
    ~out_of_memory_note();
    out_of_memory_note(const out_of_memory_note &) = delete;
    out_of_memory_note &operator=(const out_of_memory_note &) = delete;
};
