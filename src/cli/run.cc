#include "run.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "document_reader.h"
#include "document_stream.h"
#include "hints.h"
#include "namespace_bindings.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "options.h"
#include "output.h"
#include "prefaulting.h"
#include "preserving_writer.h"
#include "selection.h"
#include "stream_selection.h"
#include "texts.h"
#include "xml_handles.h"

namespace {

struct run_request {
    char **arguments;
    int count;
    bool normalize;
    bool relax_limits;
    bool preserve_formatting;
    const xmlNode *namespace_holder;
    teardown at_exit;
};

argument_outcome trim_element_argument(xmlXPathContext *context, const char *argument,
                                       bool normalize) {
    XPathObjectPtr result = select_nodes(context, argument);
    if (!result) {
        return argument_outcome::failed;
    }
    const xmlNodeSet *nodes = result->nodesetval;
    if (!nodes || nodes->nodeNr <= 0 || !nodes->nodeTab) {
        return argument_outcome::selected_nothing;
    }
    trim_node_set(nodes, normalize);
    return argument_outcome::selected;
}

int out_of_memory() {
    report_error("out of memory");
    return exit_failure;
}

// Every element argument in command-line order, each on the document as the
// ones before it left it. Returns false when the XPath context cannot be made.
bool apply_element_arguments(xmlDoc *doc, const document_facts &facts, const run_request &request,
                             std::vector<argument_outcome> &outcomes) {
    if (std::any_of(request.arguments, request.arguments + request.count, needs_document_order)) {
        number_elements_in_document_order(doc);
    }
    declarations_unlinked unlinked(doc, facts.entity_references);
    XPathContextPtr context(xmlXPathNewContext(doc));
    if (!context || !register_namespaces(context.get(), request.namespace_holder)) {
        return false;
    }
    // A predicate is evaluated once per node, each time making and freeing
    // its small node sets and values; libxml2 can keep them for reuse.
    if (xmlXPathContextSetCache(context.get(), 1, -1, 0) != 0) {
        return false;
    }
    outcomes.assign(static_cast<std::size_t>(request.count), argument_outcome::selected);
    for (int i = 0; i < request.count; ++i) {
        outcomes[i] = trim_element_argument(context.get(), request.arguments[i], request.normalize);
        // The notes' searches are made for an argument that selected
        // nothing, and for no other.
        if (outcomes[i] == argument_outcome::selected_nothing) {
            note_selected_nothing(context.get(), doc, facts.elements_in_a_namespace,
                                  request.arguments[i]);
        }
    }
    return true;
}

// Whether every element argument is a name test, which the document can
// be trimmed by as it is read.
bool streamable(const run_request &request, stream_selection &selection) {
    XPathContextPtr bindings(xmlXPathNewContext(nullptr));
    return bindings && register_namespaces(bindings.get(), request.namespace_holder) &&
           make_stream_selection(request.arguments, request.count, bindings.get(), selection);
}

// The end of a run that wrote the document as it read it: the same notes,
// statuses and diagnostics as the tree path, but for a failure found
// after part of the output had to go out.
int finish_streamed(const run_request &request, document_stream &stream,
                    const read_document &input) {
    stream_end end = finish_stream(stream, input.doc != nullptr);
    if (end != stream_end::written) {
        if (input.error[0] != '\0') {
            report_error(input.error);
        }
        if (stream.edit_failed) {
            std::fprintf(stderr,
                         "fenwisk: --preserve-formatting: cannot edit the text at byte %zu of the "
                         "input\n",
                         stream.failed_at);
        }
        if (end == stream_end::partly_written) {
            std::fprintf(stderr,
                         "fenwisk: the output is incomplete: the document failed after its "
                         "first %llu bytes had been written\n",
                         stream.out.sent);
        }
        return exit_failure;
    }
    std::vector<argument_outcome> outcomes;
    for (int i = 0; i < request.count; ++i) {
        bool selected = stream.selected[static_cast<std::size_t>(i)] != 0;
        outcomes.push_back(selected ? argument_outcome::selected
                                    : argument_outcome::selected_nothing);
        if (!selected) {
            note_streamed_nothing(request.arguments[i],
                                  stream.namespace_notes[static_cast<std::size_t>(i)],
                                  request.namespace_holder);
        }
    }
    note_file_arguments(request.arguments, request.count, request.normalize, outcomes.data());
    return finish_standard_output() ? exit_success : exit_failure;
}

int trim_document(const run_request &request) {
    if (isatty(STDIN_FILENO)) {
        note_terminal_input(request.arguments, request.count, request.normalize);
    }
    // libxml2 opens nothing itself: the document is read here.
    open_standard_input_only();
    kept_source source;
    read_request reading{request.relax_limits ? XML_PARSE_HUGE : 0,
                         request.preserve_formatting ? &source : nullptr};
    // A run whose arguments are all name tests writes the document as it
    // reads it, unless the document turns out to need the tree path.
    stream_selection selection;
    std::optional<document_stream> stream;
    parse_listener listener{};
    if (streamable(request, selection)) {
        stream.emplace(selection, request.normalize, request.arguments, request.count,
                       request.preserve_formatting ? &source : nullptr);
        listener = stream->listener();
        reading.listener = &listener;
    }
    // The tree path holds the whole document: its memory is made present
    // ahead of the parse (where the allocator allows it).
    if (!stream) {
        begin_prefaulting();
    }
    read_document input = read_standard_input_document(reading);
    end_prefaulting();
    if (stream && stream->streaming) {
        int status = finish_streamed(request, *stream, input);
        if (request.at_exit == teardown::skip) {
            [[maybe_unused]] xmlDoc *left_to_the_exit = input.doc.release();
        }
        return status;
    }
    if (!input.doc) {
        if (input.error[0] != '\0') {
            report_error(input.error);
        }
        if (input.empty) {
            note_file_arguments(request.arguments, request.count, request.normalize, nullptr);
        }
        return exit_failure;
    }
    xmlDoc *doc = input.doc.get();
    // A compressed input would otherwise be saved compressed, or not at all.
    xmlSetDocCompressMode(doc, 0);
    source_encoding encoding;
    if (request.preserve_formatting && !describe_source_encoding(source.encoder_name, encoding)) {
        std::fprintf(stderr, "fenwisk: --preserve-formatting: %s input is not supported\n",
                     source.encoder_name);
        return exit_failure;
    }

    std::vector<argument_outcome> outcomes;
    if (!apply_element_arguments(doc, input.facts, request, outcomes)) {
        return out_of_memory();
    }
    note_file_arguments(request.arguments, request.count, request.normalize, outcomes.data());

    bool saved = true;
    if (request.preserve_formatting) {
        char error[160];
        if (!write_preserving(doc, {source.bytes.get(), source.size, &encoding}, stdout, error,
                              sizeof error)) {
            report_error(error);
            return exit_failure;
        }
    } else {
        if (input.facts.namespace_names_to_escape) {
            escape_namespace_names_for_saving(doc);
        }
        saved = xmlSaveFile("-", doc) >= 0;
    }
    if (!finish_standard_output()) {
        return exit_failure;
    }
    // The process ends now; freeing the tree node by node would cost a tenth
    // of the run. Builds whose leak checks need it still free everything.
    if (request.at_exit == teardown::skip) {
        [[maybe_unused]] xmlDoc *left_to_the_exit = input.doc.release();
    }
    if (!saved) {
        report_error("cannot write the document");
        return exit_failure;
    }
    bool all_evaluated =
        std::find(outcomes.begin(), outcomes.end(), argument_outcome::failed) == outcomes.end();
    return all_evaluated ? exit_success : exit_failure;
}

int show_text(void (*show)(std::FILE *), int status) {
    show(stdout);
    return finish_standard_output() || status != exit_success ? status : exit_failure;
}

int run_with_holder(int argc, char **argv, teardown at_exit) {
    NodePtr namespace_holder = make_namespace_holder();
    if (!namespace_holder) {
        return out_of_memory();
    }
    parsed_options options = parse_options(argc, argv, namespace_holder.get());
    switch (options.outcome) {
    case option_outcome::usage:
        return show_text(show_usage, exit_success);
    case option_outcome::help:
        return show_text(show_help, exit_success);
    case option_outcome::version:
        return show_text(show_version, exit_success);
    case option_outcome::error:
        // Nothing but the document belongs on standard output.
        show_usage_after_error(stderr);
        return exit_usage;
    case option_outcome::invalid_value:
        return exit_usage;
    case option_outcome::out_of_memory:
        return out_of_memory();
    case option_outcome::run:
        break;
    }
    keep_options_for_notes(options);
    int first = options.first_element_argument;
    return trim_document({argv + first, argc - first, options.normalize, options.relax_limits,
                          options.preserve_formatting, namespace_holder.get(), at_exit});
}

} // namespace

void open_standard_input_only() {
    xmlSetExternalEntityLoader([](const char *url, const char *, xmlParserCtxt *context) {
        return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
    });
}

int run_fenwisk(int argc, char **argv, teardown at_exit) {
    int status = run_with_holder(argc, argv, at_exit);
    if (at_exit == teardown::full) {
        xmlCleanupParser();
    }
    return status;
}
