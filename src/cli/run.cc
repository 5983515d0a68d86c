#include "run.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <cstring>

#include "document_reader.h"
#include "namespace_bindings.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "options.h"
#include "output.h"
#include "selection.h"
#include "texts.h"
#include "xml_handles.h"

namespace {

// Returns false when the argument does not evaluate.
bool trim_element_argument(xmlXPathContext *context, const char *argument, bool normalize) {
    XPathObjectPtr result = select_nodes(context, argument);
    if (!result) {
        return false;
    }
    const xmlNodeSet *nodes = result->nodesetval;
    if (nodes && nodes->nodeNr > 0 && nodes->nodeTab) {
        trim_node_set(nodes, normalize);
    }
    return true;
}

int out_of_memory() {
    report_error("out of memory");
    return exit_failure;
}

int trim_document(char **arguments, int count, bool normalize, const xmlNode *namespace_holder) {
    // libxml2 opens nothing itself: the document is read here, whole.
    open_standard_input_only();
    read_document input = read_standard_input_document();
    if (!input.doc) {
        return exit_failure;
    }
    xmlDoc *doc = input.doc.get();
    // A compressed input would otherwise be saved compressed, or not at all.
    xmlSetDocCompressMode(doc, 0);

    bool all_evaluated = true;
    {
        declarations_unlinked unlinked(doc, input.facts.entity_references);
        XPathContextPtr context(xmlXPathNewContext(doc));
        if (!context || !register_namespaces(context.get(), namespace_holder)) {
            return out_of_memory();
        }
        for (int i = 0; i < count; ++i) {
            all_evaluated &= trim_element_argument(context.get(), arguments[i], normalize);
        }
    }

    if (input.facts.namespace_names_to_escape) {
        escape_namespace_names_for_saving(doc);
    }
    int saved = xmlSaveFile("-", doc);
    if (!finish_standard_output()) {
        return exit_failure;
    }
    if (saved < 0) {
        report_error("cannot write the document");
        return exit_failure;
    }
    return all_evaluated ? exit_success : exit_failure;
}

int show_text(void (*show)(), int status) {
    show();
    return finish_standard_output() || status != exit_success ? status : exit_failure;
}

int run_with_holder(int argc, char **argv) {
    NodePtr namespace_holder = make_namespace_holder();
    if (!namespace_holder) {
        return out_of_memory();
    }
    parsed_options options = parse_options(argc, argv, namespace_holder.get());
    switch (options.outcome) {
    case option_outcome::usage:
        return show_text(show_usage, exit_success);
    case option_outcome::version:
        return show_text(show_version, exit_success);
    case option_outcome::error:
        return show_text(show_usage, exit_usage);
    case option_outcome::invalid_value:
        return exit_usage;
    case option_outcome::out_of_memory:
        return out_of_memory();
    case option_outcome::run:
        break;
    }
    int first = options.first_element_argument;
    return trim_document(argv + first, argc - first, options.normalize, namespace_holder.get());
}

} // namespace

void open_standard_input_only() {
    xmlSetExternalEntityLoader([](const char *url, const char *, xmlParserCtxt *context) {
        return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
    });
}

int run_fenwisk(int argc, char **argv) {
    int status = run_with_holder(argc, argv);
    xmlCleanupParser();
    return status;
}
