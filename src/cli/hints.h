// Notes on standard error for runs that do what they were told but perhaps
// not what was meant. Each is printed only in its own case, so that a run
// that works prints nothing.
#pragma once

#include <libxml/tree.h>

#include "options.h"

// What an element argument came to, as far as the notes care.
enum class argument_outcome { selected, selected_nothing, failed };

// The options of this run that the commands the notes suggest must repeat
// (all but -n, which each note is given): kept until the next call.
void keep_options_for_notes(const parsed_options &options);

// Before reading: the document is expected on a terminal.
void note_terminal_input(char **arguments, int count, bool normalize);

// A plain name that selected nothing while the document has elements of that
// local name in a namespace: how to bind a prefix for them.
void note_name_in_a_namespace(const xmlDoc *doc, const char *argument);
// The same note, for the namespace of the first such element.
void note_name_in_a_namespace(const char *argument, const xmlNs *ns);

// Element arguments that name existing files (or are "-"), when they came to
// nothing or the document was empty: the document is read from standard
// input. outcomes may be null: every argument is looked at.
void note_file_arguments(char **arguments, int count, bool normalize,
                         const argument_outcome *outcomes);
