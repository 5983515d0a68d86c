#include "document_run.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check_report.h"
#include "document_reader.h"
#include "document_stream.h"
#include "entity_expansion.h"
#include "namespace_bindings.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "notes.h"
#include "options.h"
#include "output_encoding.h"
#include "prefaulting.h"
#include "source_edits.h"
#include "report.h"
#include "selection.h"
#include "source_positions.h"
#include "standard_output.h"
#include "stream_selection.h"
#include "texts.h"
#include "xml_handles.h"

namespace {

constexpr std::size_t no_edit_failure = static_cast<std::size_t>(-1);

// Everything one run came to, complete before any output is released, so
// that the notes and the exit status are decided once, for either path.
struct run_result {
    std::vector<argument_outcome> outcomes; // one an element argument
    std::vector<std::string> notes;         // one an argument that selected nothing
    bool document_good = false;             // read whole, trimmed, and ready to write
    bool input_empty = false;
    std::vector<std::string> errors; // why the run failed, where ours to say
    std::size_t not_editable_at = no_edit_failure;
    const char *not_editable = nullptr; // what could not be edited there
    // Which argument holds the whole document in memory, and what streams
    // instead: said when that runs out (empty: the run streams).
    std::string whole_document;
    unsigned long long sent_before_failure = 0;
    bool left_in_file = false; // a regular file that held more than the run wrote
    bool written = false;
};

} // namespace

namespace {

// What the parse needs for the chosen path: the kept bytes for the
// preserving writer, and the stream when the document is trimmed as read.
struct run_path {
    kept_source source;
    source_encoding encoding;
    std::optional<document_stream> stream;
    parse_listener listeners[2]{};
};

void add_error(run_result &result, std::string error) {
    if (!error.empty()) {
        result.errors.push_back(std::move(error));
    }
}

// The mode the user typed, for the messages about what it cannot do.
const char *mode_name(const run_options &options) {
    return options.in_place ? "--in-place" : options.check ? "--check" : "--preserve-formatting";
}

// An encoding the preserving writer cannot edit: what the user ran cannot,
// and how to make the file one that it can.
std::string encoding_refusal(const run_options &options, const document_io &io,
                             const char *encoding) {
    std::string from = std::strncmp(encoding, "UTF-16", 6) == 0 ? "UTF-16" : encoding;
    std::string refusal = io.subject ? std::string(io.subject) + ": " : std::string();
    refusal += std::string(encoding) + " input cannot be edited by " + mode_name(options) +
               ", which writes the document's own bytes; convert it to UTF-8 first (iconv -f " +
               from + " -t UTF-8)";
    return refusal;
}

argument_outcome trim_selected_nodes(xmlXPathContext *context, const char *argument, bool normalize,
                                     const std::string &whole_document) {
    bool past_limit = false;
    XPathObjectPtr result = select_nodes(context, argument, &past_limit);
    if (!result) {
        if (past_limit && !whole_document.empty()) {
            report("%s", whole_document.c_str());
        }
        return argument_outcome::failed;
    }
    const xmlNodeSet *nodes = result->nodesetval;
    if (!nodes || nodes->nodeNr <= 0 || !nodes->nodeTab) {
        return argument_outcome::selected_nothing;
    }
    trim_node_set(nodes, normalize);
    return argument_outcome::selected;
}

bool streamable(const run_options &options, stream_selection &selection,
                stream_selection *shadow = nullptr, stream_refusal *refusal = nullptr);
read_document read_input(const run_options &options, const document_io &io, run_path &path);
void settle_stream(const run_options &options, document_stream &stream, const read_document &input,
                   run_result &result);
void trim_tree(const run_options &options, const document_io &io, read_document &input,
               run_path &path, run_result &result);
void write_tree(const run_options &options, const document_io &io, read_document &input,
                run_path &path, run_result &result);
void release_stream(const document_io &io, document_stream &stream, run_result &result);
void refuse_tree_path(const document_io &io, const document_stream &stream, run_result &result);
std::string whole_document_line(const run_options &options, const stream_refusal &refusal);
void report_result(const run_options &options, const argument_plan &plan, const document_io &io,
                   const run_result &result);

} // namespace

// One document from its input to its output: the same for standard input
// and for every file.
int trim_document(const run_options &options, const document_io &io, teardown at_exit) {
    run_result result;
    result.outcomes.assign(static_cast<std::size_t>(options.count),
                           argument_outcome::selected_nothing);
    result.notes.resize(static_cast<std::size_t>(options.count));

    // A run whose arguments are all paths of name tests writes the document
    // as it reads it, unless the document turns out to need the tree path.
    std::optional<argument_plan> made_here;
    const argument_plan &plan = options.plan ? *options.plan : made_here.emplace(options);
    run_path path;
    if (plan.streams) {
        path.stream.emplace(plan.selection, options.normalize, options.arguments, options.count,
                            options.preserve_formatting ? &path.source : nullptr, io.out);
        path.stream->shadow = plan.shadow.steps.empty() ? nullptr : &plan.shadow;
        path.stream->required = options.stream;
        if (io.check) {
            path.stream->observer = observe_into(*io.check);
        }
    } else {
        result.whole_document = plan.whole_document;
        set_out_of_memory_note(&result.whole_document);
    }
    read_document input = read_input(options, io, path);
    if (path.stream && path.stream->required && path.stream->declined) {
        // --stream: a document that the stream declined is not read on.
        refuse_tree_path(io, *path.stream, result);
    } else if (path.stream && path.stream->streaming) {
        settle_stream(options, *path.stream, input, result);
        release_stream(io, *path.stream, result);
    } else {
        trim_tree(options, io, input, path, result);
        write_tree(options, io, input, path, result);
    }
    if (io.check && result.written) {
        finish_check_report(*io.check, path.source.bytes.get(), path.source.base, path.source.size);
    }
    report_result(options, plan, io, result);
    set_out_of_memory_note(nullptr);

    // The process ends now; freeing the tree node by node would cost a tenth
    // of the run. Builds whose leak checks need it still free everything.
    if (at_exit == teardown::skip) {
        [[maybe_unused]] xmlDoc *left_to_the_exit = input.doc.release();
    }
    bool all_evaluated = std::find(result.outcomes.begin(), result.outcomes.end(),
                                   argument_outcome::failed) == result.outcomes.end();
    return result.written && all_evaluated ? exit_success : exit_failure;
}

int trim_standard_input(const run_options &options, teardown at_exit) {
    if (isatty(STDIN_FILENO)) {
        command_for_notes command{options.preserve_formatting, options.relax_limits,
                                  options.namespace_values};
        note_terminal_input(command, options.arguments, options.count, options.normalize);
    }
    return trim_document(options, document_io{}, at_exit);
}

namespace {

// Whether every element argument is a path of name tests, which the
// document can be trimmed by as it is read.
bool streamable(const run_options &options, stream_selection &selection, stream_selection *shadow,
                stream_refusal *refusal) {
    XPathContextPtr bindings(xmlXPathNewContext(nullptr));
    if (!bindings) {
        die_out_of_memory();
    }
    register_namespaces(bindings.get(), options.namespaces);
    if (!make_stream_selection(options.arguments, options.count, bindings.get(), selection,
                               refusal)) {
        return false;
    }
    if (shadow) {
        make_namespace_shadow(options.arguments, options.count, bindings.get(), *shadow);
    }
    return true;
}

// The line for a tree path run that runs out of memory or past libxml2's
// node-set limit: the argument that took it there, and a spelling of it that
// streams, when there is one.
std::string whole_document_line(const run_options &options, const stream_refusal &refusal) {
    if (refusal.argument < 0) {
        return {};
    }
    const char *argument = options.arguments[refusal.argument];
    std::string form = plainer_form(argument);
    if (!form.empty()) {
        char *forms[] = {form.data()};
        stream_selection selection;
        run_options alone = options;
        alone.arguments = forms;
        alone.count = 1;
        if (!streamable(alone, selection)) {
            form.clear();
        }
    }
    return whole_document_note(argument, refusal.reason.c_str(), form);
}

} // namespace

argument_plan::argument_plan(const run_options &options) {
    // Made before any document is read, so that no allocation after the
    // output is written can fail the run.
    command = {options.preserve_formatting, options.relax_limits, options.namespace_values};
    streams = streamable(options, selection, &shadow, &refusal);
    if (!streams) {
        whole_document = whole_document_line(options, refusal);
    }
}

namespace {

// --stream, and the document would have taken the tree path: the run fails
// with why, and writes nothing.
void refuse_tree_path(const document_io &io, const document_stream &stream, run_result &result) {
    std::string subject = io.subject ? std::string(io.subject) + ": " : std::string();
    add_error(result, subject + "--stream: " +
                          (stream.declined_why.empty() ? std::string("the document cannot stream")
                                                       : stream.declined_why));
    result.document_good = false;
}

read_document read_input(const run_options &options, const document_io &io, run_path &path) {
    read_request reading{options.relax_limits ? XML_PARSE_HUGE : 0, path.listeners, 0};
    reading.fd = io.fd;
    if (io.subject) {
        reading.name = reading.parse_name = io.subject;
        reading.compiler_form = true;
    }
    // The positions are noted before the stream looks at them.
    if (options.preserve_formatting) {
        path.listeners[reading.listener_count++] = source_keeper(path.source);
    }
    if (path.stream) {
        path.listeners[reading.listener_count++] = path.stream->listener();
    } else if (io.out == stdout && !io.check) {
        // The tree path holds the whole document: its memory is made
        // present ahead of the parse (where the allocator allows it).
        begin_prefaulting();
    }
    read_document input = parse_document(reading);
    end_prefaulting();
    return input;
}

// The stream has trimmed and written (or held) the document already; what
// each argument came to is taken before anything held is sent.
void settle_stream(const run_options &options, document_stream &stream, const read_document &input,
                   run_result &result) {
    result.document_good = input.doc != nullptr;
    settle_notes(stream);
    add_error(result, input.error);
    for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
        if (stream.selected[i] != 0) {
            result.outcomes[i] = argument_outcome::selected;
        } else {
            result.notes[i] = streamed_nothing_note(options.arguments[i], stream.namespace_notes[i],
                                                    options.namespaces);
        }
    }
}

void release_stream(const document_io &io, document_stream &stream, run_result &result) {
    stream_end end = finish_stream(stream, result.document_good);
    if (end == stream_end::written) {
        result.written = finish_output(io.out);
        return;
    }
    if (stream.failure.failed && result.document_good) {
        result.not_editable_at = stream.failure.at;
        result.not_editable = stream.failure.what;
    }
    if (end == stream_end::partly_written || end == stream_end::left_over) {
        result.sent_before_failure = stream.out.sent;
        result.left_in_file = end == stream_end::left_over;
    }
    result.document_good = false;
}

// Every element argument in command-line order, each on the document as the
// ones before it left it.
void trim_tree(const run_options &options, const document_io &io, read_document &input,
               run_path &path, run_result &result) {
    result.input_empty = input.empty;
    add_error(result, input.error);
    xmlDoc *doc = input.doc.get();
    if (!doc) {
        return;
    }
    if (options.preserve_formatting &&
        !describe_source_encoding(input.facts.encoder_name, path.encoding)) {
        add_error(result, encoding_refusal(options, io, input.facts.encoder_name));
        return;
    }
    // XPath's string values expand the references, which a few bytes of
    // declarations can make gigabytes of.
    char refusal[256];
    if (!entity_expansion_within_bound(doc, input.facts.size, refusal, sizeof refusal)) {
        add_error(result, refusal);
        return;
    }
    if (std::any_of(options.arguments, options.arguments + options.count, needs_document_order)) {
        number_elements_in_document_order(doc);
    }
    declarations_unlinked unlinked(doc, input.facts.entity_references);
    XPathContextPtr context(xmlXPathNewContext(doc));
    if (!context) {
        die_out_of_memory();
    }
    register_namespaces(context.get(), options.namespaces);
    // A predicate is evaluated once per node, each time making and freeing
    // its small node sets and values; libxml2 can keep them for reuse.
    if (xmlXPathContextSetCache(context.get(), 1, -1, 0) != 0) {
        die_out_of_memory();
    }
    for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
        const char *argument = options.arguments[i];
        result.outcomes[i] =
            trim_selected_nodes(context.get(), argument, options.normalize, result.whole_document);
        // The notes' searches are made for an argument that selected
        // nothing, and for no other.
        if (result.outcomes[i] == argument_outcome::selected_nothing) {
            result.notes[i] = selected_nothing_note(context.get(), doc,
                                                    input.facts.elements_in_a_namespace, argument);
        }
    }
    result.document_good = true;
}

void write_tree(const run_options &options, const document_io &io, read_document &input,
                run_path &path, run_result &result) {
    if (!result.document_good) {
        return;
    }
    xmlDoc *doc = input.doc.get();
    bool saved = true;
    source_document source{path.source.bytes.get(), path.source.size, &path.encoding};
    if (io.check) {
        saved = observe_edits(doc, source, observe_into(*io.check), result.not_editable_at,
                              result.not_editable);
    } else if (options.preserve_formatting) {
        std::size_t length = 0;
        if (!make_preserved_output(doc, source, length, result.not_editable_at,
                                   result.not_editable)) {
            return;
        }
        write_output(io.out, path.source.bytes.get(), length);
    } else if (const char *why = why_not_saved_whole(doc)) {
        add_error(result, std::string(io.subject ? io.subject : "") + (io.subject ? ": " : "") +
                              "cannot write the document in " +
                              reinterpret_cast<const char *>(doc->encoding) + ": " + why);
        return;
    } else {
        // A compressed input would otherwise be saved compressed, or not at all.
        xmlSetDocCompressMode(doc, 0);
        if (input.facts.namespace_names_to_escape) {
            escape_namespace_names_for_saving(doc);
        }
        saved = xmlSaveFile("-", doc) >= 0;
    }
    result.written = finish_output(io.out) && saved;
    if (!saved) {
        add_error(result, "cannot write the document");
    }
}

// The local name an argument's last step names (x for x, //x, /a/p:x),
// or empty when it ends in anything else.
std::string_view last_local_name(std::string_view argument) {
    std::size_t slash = argument.rfind('/');
    std::string_view step = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
    std::size_t colon = step.find(':');
    if (colon != std::string_view::npos) {
        step.remove_prefix(colon + 1);
    }
    bool name = !step.empty() && std::all_of(step.begin(), step.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return std::isalnum(byte) || c == '_' || c == '-' || c == '.' || byte >= 0x80;
    });
    return name ? step : std::string_view();
}

// Whether another argument of the run selected elements of the name that
// argument i found none of: a mixed set of files needs both spellings, and
// the note would tell the user to do what they did.
bool named_by_another(const run_options &options, const run_result &result, std::size_t i) {
    std::string_view name = last_local_name(options.arguments[i]);
    if (name.empty()) {
        return false;
    }
    for (std::size_t j = 0; j < result.outcomes.size(); ++j) {
        if (j != i && result.outcomes[j] == argument_outcome::selected &&
            last_local_name(options.arguments[j]) == name) {
            return true;
        }
    }
    return false;
}

// After the output, so that a cut-back of a file that is also standard
// error cannot take the diagnostics with it.
void report_result(const run_options &options, const argument_plan &plan, const document_io &io,
                   const run_result &result) {
    for (const std::string &error : result.errors) {
        report("%s", error.c_str());
    }
    const char *subject = io.subject ? io.subject : "";
    const char *separator = io.subject ? ": " : "";
    if (result.not_editable_at != no_edit_failure) {
        report("%s%s%s: cannot edit %s, at byte %zu of the input%s", subject, separator,
               mode_name(options), result.not_editable ? result.not_editable : "the text",
               result.not_editable_at, io.out != stdout && !io.check ? "; left as it is" : "");
    }
    if (result.sent_before_failure > 0 && io.out == stdout) {
        report("the output is incomplete: the document failed after its first %llu bytes had "
               "been written%s",
               result.sent_before_failure,
               result.left_in_file ? "; standard output is a file that held other data past "
                                     "where they began, so it is left as it is"
                                   : "");
    }
    if (!result.document_good) {
        if (result.input_empty && !io.subject) {
            note_file_arguments(plan.command, options.arguments, options.count, options.normalize,
                                nullptr);
        }
        return;
    }
    for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
        if (!result.notes[i].empty() && !named_by_another(options, result, i)) {
            report_note("%s%s%s", subject, separator, result.notes[i].c_str());
        }
    }
    if (io.subject) {
        return; // the files are named as files
    }
    note_file_arguments(plan.command, options.arguments, options.count, options.normalize,
                        result.outcomes.data());
}

} // namespace

void open_standard_input_only() {
    xmlSetExternalEntityLoader([](const char *url, const char *, xmlParserCtxt *context) {
        return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
    });
}
