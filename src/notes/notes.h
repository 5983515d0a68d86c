// Notes on standard error for runs that do what they were told but perhaps
// not what was meant. Each is printed only in its own case, so that a run
// that works prints nothing.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "argument_outcome.h"
#include "element_argument.h"
#include "namespace_bindings.h"
#include "namespace_names.h"
#include "sightings.h"

// What one element argument came to in one document: its outcome, and
// what was seen of it when it selected nothing, for its note.
struct argument_result {
    argument_outcome outcome = argument_outcome::selected_nothing;
    argument_sighting sighting;
};

// The options of the run that the commands the notes suggest must repeat
// (all but -n, which each note is given).
struct command_for_notes {
    bool preserve_formatting = false;
    bool relax_limits = false;
    std::vector<const char *> namespace_values;
};

// Before reading: the document is expected on a terminal.
void note_terminal_input(const command_for_notes &command,
                         std::span<const element_argument> arguments, bool normalize);

// What the tree shows of an element argument that selected nothing in it:
// when its names have no prefix and the document's elements are in a
// namespace in which the same argument would select something, that
// namespace; else, for a plain name (or //name) that the document has
// nearly, the name it has. context is the run's, with its bindings.
argument_sighting sight_in_tree(xmlXPathContext *context, const xmlDoc *doc,
                                bool elements_in_a_namespace, const element_argument &argument);

// Where the run's element arguments were given, which the notes' advice
// is written for.
enum class note_form {
    filter,        // operands: -N m=URI m:name
    file_elements, // -e values: -N 'm=URI' -e m:name
    editorconfig,  // the fenwisk_* properties of .editorconfig
};

// The notes of a run over files, each said once for the run however many
// files it is about, naming how many and one of them.
struct run_notes {
    note_form form = note_form::file_elements;
    struct gathered {
        std::string head;  // "'x' selects nothing"
        std::string tail;  // what follows, from ": " or "; "
        std::string first; // the file of the note that sorts first by name
        std::size_t files = 0;
        // Said in the order of the earliest file in the run's list that
        // has the note, and of the note among that file's: as one job
        // would have met them, whichever job met them first.
        std::size_t place = 0;
        std::size_t ordinal = 0;
    };
    std::mutex lock;
    std::vector<gathered> notes;
};

// Every note gathered, once each, as a note about the first of its files.
void say_run_notes(run_notes &notes);

// After the run: the note on every element argument that selected nothing,
// from what was seen of it (how to bind a prefix, with the argument
// rewritten, or the name the document has), each beginning with subject
// when there is one. None on a name that another argument of the run
// selected elements of: a mixed set of files needs both spellings, and the
// note would tell the user to do what they did.
// With gathered, the notes are gathered there instead of said, in its form,
// as notes of the file at place in the run's list.
void note_nothing_selected(const char *subject, std::span<const element_argument> arguments,
                           std::span<const argument_result> results,
                           const std::vector<namespace_binding> &bindings,
                           run_notes *gathered = nullptr, std::size_t place = 0);

// Element arguments that name existing files (or are "-"), when they came to
// nothing or the document was empty: the document is read from standard
// input. results may be empty: every argument is looked at.
void note_file_arguments(const command_for_notes &command,
                         std::span<const element_argument> arguments, bool normalize,
                         std::span<const argument_result> results);

// The line that says why the tree path took the whole document: the
// argument, the reason it cannot stream, and the form that streams when
// there is one (empty: none).
std::string whole_document_note(const element_argument &argument, const char *reason,
                                const std::string &streaming_form);
