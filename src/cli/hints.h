// Notes on standard error for runs that do what they were told but perhaps
// not what was meant. Each is printed only in its own case, so that a run
// that works prints nothing.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <string_view>
#include <vector>

#include "namespace_names.h"
#include "options.h"

// What an element argument came to, as far as the notes care.
enum class argument_outcome { selected, selected_nothing, failed };

// The options of this run that the commands the notes suggest must repeat
// (all but -n, which each note is given): kept until the next call.
void keep_options_for_notes(const run_options &options);

// A word as the shell needs it written, in the commands the messages
// suggest: as it is when plain, else between single quotes.
std::string shell_word(std::string_view word);

// Before reading: the document is expected on a terminal.
void note_terminal_input(char **arguments, int count, bool normalize);

// The note on an element argument that selected nothing in the tree, or
// none (empty). When its names have no prefix and the document's elements
// are in a namespace in which the same argument would select something:
// how to bind a prefix, with the argument rewritten. Else, for a plain name
// (or //name) that the document has nearly: the name it has. context is the
// run's, with its bindings.
std::string selected_nothing_note(xmlXPathContext *context, const xmlDoc *doc,
                                  bool elements_in_a_namespace, const char *argument);
// The same note for an argument that selected nothing as the document
// streamed, from what the stream saw.
std::string streamed_nothing_note(const char *argument, const namespace_note &note,
                                  const std::vector<namespace_binding> &bindings);

// Element arguments that name existing files (or are "-"), when they came to
// nothing or the document was empty: the document is read from standard
// input. outcomes may be null: every argument is looked at.
void note_file_arguments(char **arguments, int count, bool normalize,
                         const argument_outcome *outcomes);

// The argument in a shorter spelling that may stream: spaces beside
// punctuation dropped, the child axis left implicit, attribute:: written @,
// /descendant:: written //, [count(*)=0] written [not(*)], [true()] and
// outer parentheses dropped. Empty when nothing changes. Whether the result
// streams is the stream selection's to say.
std::string plainer_form(const char *argument);

// The line that says why the tree path took the whole document: the
// argument, the reason it cannot stream, and the form that streams when
// there is one (empty: none).
std::string whole_document_note(const char *argument, const char *reason,
                                const std::string &streaming_form);
