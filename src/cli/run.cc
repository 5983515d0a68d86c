#include "run.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <optional>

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
           options.arguments[plan.refusal.argument], plan.refusal.reason.c_str());
    return exit_usage;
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
        // written through our own output.
        open_standard_input_only();
        route_saves_to_standard_output();
        status = !options.elements.empty() ? trim_files(options, at_exit)
                 : options.check           ? check_standard_input(options)
                                           : trim_standard_input(options, at_exit);
    }
    if (at_exit == teardown::full) {
        xmlCleanupParser();
    }
    return status;
}
