#include "run.h"

#include <libxml/parser.h>

#include <optional>

#include "argument_plan.h"
#include "document_run.h"
#include "file_run.h"
#include "options.h"
#include "report.h"
#include "standard_output.h"

namespace {

// --stream: every element argument must stream, which is known before any
// input is read.
int check_streamable(const run_options &options, const argument_plan &plan) {
    if (!options.stream || plan.streams) {
        return -1;
    }
    report("'%s': cannot be trimmed as the document streams (%s)",
           options.arguments[static_cast<std::size_t>(plan.refusal.argument)].text.c_str(),
           plan.refusal.reason.c_str());
    return exit_usage;
}

// With -e: the files named (standard input when none is), one to standard
// output, or each in place, or each checked.
int trim_files(const run_options &options, teardown at_exit) {
    file_operands operands = gather_operands(options);
    if (options.in_place || options.check) {
        return trim_operands(options, operands);
    }
    if (operands.failures > 0) {
        return exit_failure;
    }
    if (operands.files.size() > 1) {
        report("several files are trimmed with --in-place or checked with --check; without "
               "them, give one file");
        return usage_error(true);
    }
    // Without a file named at all, standard input, as a filter.
    if (operands.files.empty() && operands.given) {
        return exit_success;
    }
    return trim_one_file(options,
                         operands.files.empty() ? file_entry{"-", nullptr, {}} : operands.files[0],
                         operands.tree, at_exit);
}

} // namespace

int run_fenwisk(int argc, char **argv, teardown at_exit) {
    run_options options;
    int status = read_options(argc, argv, options);
    // The arguments are compiled once, for every document of the run.
    std::optional<argument_plan> plan;
    if (status < 0) {
        options.plan = &plan.emplace(options);
        status = check_streamable(options, *plan);
    }
    if (status < 0) {
        // libxml2 opens nothing itself: every document is read here, and
        // written through our own sinks.
        open_standard_input_only();
        if (!options.elements.empty() || options.editorconfig) {
            status = trim_files(options, at_exit);
        } else if (options.check) {
            status = check_standard_input(options);
        } else {
            status = trim_standard_input(options, at_exit);
        }
    }
    if (at_exit == teardown::full) {
        plan.reset(); // its XPath contexts, before libxml2 is done
        xmlCleanupParser();
    }
    return status;
}
