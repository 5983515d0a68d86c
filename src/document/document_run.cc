/*
 * Takes one document from its input to its sink. A path chosen by the plan adds its listeners, the
 * parse runs with them, and the path then trims and writes, recording what happened in the
 * outcome. That record alone decides whether the sink commits or abandons, and the messages and
 * exit status are drawn from it afterwards. Standard input takes the same route as a file, but
 * without a subject, which changes how the messages begin and which notes are said.
 */
#include "document_run.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "argument_plan.h"
#include "document_outcome.h"
#include "document_paths.h"
#include "document_reader.h"
#include "notes.h"
#include "prefaulting.h"
#include "report.h"
#include "source_positions.h"
#include "standard_output.h"

namespace {

read_document read_input(const document_options &options, const document_input &from,
                         located_source &source, document_path &path);
void report_outcome(const document_options &options, const argument_plan &plan,
                    const document_input &from, const document_mode &mode,
                    const document_outcome &outcome);

} // namespace

// One document from its input to its output: the same for standard input
// and for every file.
int trim_document(const document_options &options, const document_input &from,
                  const document_mode &mode, document_sink &sink, teardown at_exit) {
    // Holds the plan when the options bring none. The path keeps references to the plan and to
    // source, so both are declared before it and destroyed after it.
    std::optional<argument_plan> made_here;
    const argument_plan &plan = options.plan ? *options.plan : made_here.emplace(options);
    located_source source;
    std::unique_ptr<document_path> path =
        choose_path({options, plan, mode, sink, from.subject, source});
    document_outcome outcome(options.arguments.size());
    read_document input = read_input(options, from, source, *path);
    path->finish(input, outcome);
    if (output_complete(outcome)) {
        if (mode.edits) {
            const kept_source &kept = source.kept;
            mode.edits->end({kept.bytes.get(), kept.base, kept.size});
        }
        // A document that some argument failed on still gets here, marked as not whole; its exit
        // status is a failure whatever the sink answers.
        outcome.written = sink.commit({.whole = every_argument_applied(outcome)});
    } else {
        sink.abandon();
    }
    report_outcome(options, plan, from, mode, outcome);

    // The process ends now; freeing the tree node by node would cost a tenth
    // of the run. Builds whose leak checks need it still free everything.
    if (at_exit == teardown::skip) {
        [[maybe_unused]] xmlDoc *left_to_the_exit = input.doc.release();
    }
    return exit_status_of(outcome);
}

int trim_standard_input(const document_options &options, teardown at_exit) {
    if (isatty(STDIN_FILENO)) {
        command_for_notes command{options.preserve_formatting, options.relax_limits,
                                  options.namespace_values};
        // Said before the parse, which would otherwise sit waiting for typed input with no
        // explanation.
        note_terminal_input(command, options.arguments, options.normalize);
    }
    standard_output_sink out;
    return trim_document(options, document_input{}, filter_mode, out, at_exit);
}

namespace {

read_document read_input(const document_options &options, const document_input &from,
                         located_source &source, document_path &path) {
    parse_listeners listeners;
    // The positions are noted before the path looks at them.
    if (options.preserve_formatting) {
        // With the stream path's own listener this makes two, all that parse_listeners has room
        // for; a third would need a larger list.
        listeners.add(source_keeper(source));
    }
    path.listen(listeners);
    read_request reading{options.relax_limits ? XML_PARSE_HUGE : 0, listeners.list,
                         listeners.count};
    reading.fd = from.fd;
    reading.size = from.size;
    if (from.subject) {
        reading.name = reading.parse_name = from.subject;
        reading.compiler_form = true;
    }
    return parse_document(reading);
}

// After the output, so that a cut-back of a file that is also standard
// error cannot take the diagnostics with it.
void report_outcome(const document_options &options, const argument_plan &plan,
                    const document_input &from, const document_mode &mode,
                    const document_outcome &outcome) {
    for (const std::string &error : outcome.errors) {
        // The text goes through "%s" because it can hold a file name, whose percent signs must not
        // be read as a format.
        report("%s", error.c_str());
    }
    const char *subject = from.subject ? from.subject : "";
    const char *separator = from.subject ? ": " : "";
    if (outcome.edit_failed) {
        // With subject a.xml, mode --in-place, no description and offset 120, this says "a.xml:
        // --in-place: cannot edit the text, at byte 120 of the input; left as it is".
        report("%s%s%s: cannot edit %s, at byte %zu of the input%s", subject, separator, mode.name,
               outcome.not_editable ? outcome.not_editable : "the text", outcome.not_editable_at,
               mode.when_not_edited);
    }
    if (outcome.sent_before_failure > 0 && mode.reaches_reader) {
        report("the output is incomplete: the document failed after its first %llu bytes had "
               "been written%s",
               outcome.sent_before_failure,
               outcome.left_in_file ? "; standard output is a file that held other data past "
                                      "where they began, so it is left as it is"
                                    : "");
    }
    // A document that was not good gets no notes on what its arguments selected, since they may
    // not have been evaluated. An edit that fails on the tree path leaves document_good true, so
    // its notes are still said.
    if (!outcome.document_good) {
        if (outcome.input_empty && !from.subject) {
            note_file_arguments(plan.command, options.arguments, options.normalize, {});
        }
        return;
    }
    note_nothing_selected(from.subject, options.arguments, outcome.results, options.namespaces,
                          options.notes, from.place);
    if (from.subject) {
        return; // the files are named as files
    }
    note_file_arguments(plan.command, options.arguments, options.normalize, outcome.results);
}

} // namespace

// The loader is global to libxml2, so it has to be set before the parse it is meant to govern.
// Only the name "-" is opened; any other URL, such as an external entity's, gets null and is not
// fetched.
void open_standard_input_only() {
    xmlSetExternalEntityLoader([](const char *url, const char *, xmlParserCtxt *context) {
        return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
    });
}
