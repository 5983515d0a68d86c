// Notes on standard error for runs that do what they were told but perhaps
// not what was meant. Each is printed only in its own case, so that a run
// that works prints nothing.
#pragma once

#include <libxml/tree.h>

#include "namespace_names.h"

// What an element argument came to, as far as the notes care.
enum class argument_outcome { selected, selected_nothing, failed };

// Before reading: the document is expected on a terminal.
void note_terminal_input(char **arguments, int count, bool normalize);

// For a plain name that selected nothing: the namespace of the document's
// first element of that local name in one, if any.
namespace_note name_in_a_namespace(const xmlDoc *doc, const char *argument);
// How to bind a prefix for that namespace; subject, when not null, names
// the file the note is about.
void note_name_in_a_namespace(const char *subject, const char *argument,
                              const namespace_note &note);

// Element arguments that name existing files (or are "-"), when they came to
// nothing or the document was empty: the document is read from standard
// input. outcomes may be null: every argument is looked at.
void note_file_arguments(char **arguments, int count, bool normalize,
                         const argument_outcome *outcomes);
