#include "run.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <cstring>

#include "namespace_bindings.h"
#include "node_trimming.h"
#include "options.h"
#include "output.h"
#include "texts.h"
#include "xml_handles.h"

namespace {

// Returns false when the argument does not evaluate.
bool trim_element_argument(xmlXPathContext *context, const char *argument, bool normalize) {
    XmlString expression = make_element_expression(argument);
    if (!expression) {
        return false;
    }
    XPathObjectPtr result(xmlXPathEvalExpression(expression.get(), context));
    expression.reset();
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
    // libxml2 says nothing when there is no standard input at all.
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
        report_error("cannot read standard input: Bad file descriptor");
        return exit_failure;
    }
    open_standard_input_only();
    DocPtr doc(xmlReadFile("-", nullptr, 0));
    if (!doc) {
        return exit_failure;
    }
    // A compressed input would otherwise be saved compressed, or not at all.
    xmlSetDocCompressMode(doc.get(), 0);

    bool all_evaluated = true;
    {
        XPathContextPtr context(xmlXPathNewContext(doc.get()));
        if (!context || !register_namespaces(context.get(), namespace_holder)) {
            return out_of_memory();
        }
        for (int i = 0; i < count; ++i) {
            all_evaluated &= trim_element_argument(context.get(), arguments[i], normalize);
        }
    }

    int saved = xmlSaveFile("-", doc.get());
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
    case option_outcome::out_of_memory:
        return out_of_memory();
    case option_outcome::run:
        break;
    }
    int first = options.first_element_argument;
    return trim_document(argv + first, argc - first, options.normalize, namespace_holder.get());
}

} // namespace

XmlString make_element_expression(const char *argument) {
    if (std::strchr(argument, '/')) {
        return XmlString(xmlStrdup(BAD_CAST argument));
    }
    return XmlString(xmlStrncatNew(BAD_CAST "//", BAD_CAST argument, -1));
}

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
