#include "argument_plan.h"

#include <libxml/xpath.h>

#include "checked_allocator.h"
#include "namespace_bindings.h"
#include "selection.h"
#include "xml_handles.h"

namespace {

// Whether every element argument is a path of name tests, which the
// document can be trimmed by as it is read.
bool streamable(std::span<const element_argument> arguments,
                const std::vector<namespace_binding> &namespaces, stream_selection &selection,
                stream_selection *shadow = nullptr, stream_refusal *refusal = nullptr) {
    XPathContextPtr bindings(xmlXPathNewContext(nullptr));
    if (!bindings) {
        die_out_of_memory();
    }
    register_namespaces(bindings.get(), namespaces);
    if (!make_stream_selection(arguments, bindings.get(), selection, refusal)) {
        return false;
    }
    if (shadow) {
        make_namespace_shadow(arguments, bindings.get(), *shadow);
    }
    return true;
}

// The line for a tree path run that runs out of memory or past libxml2's
// node-set limit: the argument that took it there, and a spelling of it that
// streams, when there is one.
std::string whole_document_line(const document_options &options, const stream_refusal &refusal) {
    if (refusal.argument < 0) {
        return {};
    }
    const element_argument &argument =
        options.arguments[static_cast<std::size_t>(refusal.argument)];
    std::string form = argument.plainer;
    if (!form.empty()) {
        const element_argument alone[] = {element_argument(form)};
        stream_selection selection;
        if (!streamable(alone, options.namespaces, selection)) {
            form.clear();
        }
    }
    return whole_document_note(argument, refusal.reason.c_str(), form);
}

} // namespace

argument_plan::argument_plan(const document_options &options) {
    // Made before any document is read, so that no allocation after the
    // output is written can fail the run.
    command = {options.preserve_formatting, options.relax_limits, options.namespace_values};
    streams = streamable(options.arguments, options.namespaces, selection, &shadow, &refusal);
    if (!streams) {
        whole_document = whole_document_line(options, refusal);
    }
}

std::unique_ptr<tree_selection> tree_selection_pool::take(const document_options &options) {
    {
        std::lock_guard<std::mutex> held(lock_);
        if (!kept_.empty()) {
            std::unique_ptr<tree_selection> selection = std::move(kept_.back());
            kept_.pop_back();
            return selection;
        }
    }
    auto made = std::make_unique<tree_selection>();
    made->context.reset(xmlXPathNewContext(nullptr));
    if (!made->context) {
        die_out_of_memory();
    }
    register_namespaces(made->context.get(), options.namespaces);
    // A predicate is evaluated once per node, each time making and freeing
    // its small node sets and values; libxml2 can keep them.
    if (xmlXPathContextSetCache(made->context.get(), 1, -1, 0) != 0) {
        die_out_of_memory();
    }
    for (const element_argument &argument : options.arguments) {
        made->arguments.push_back(compile_element_argument(made->context.get(), argument));
    }
    return made;
}

void tree_selection_pool::give_back(std::unique_ptr<tree_selection> selection) {
    std::lock_guard<std::mutex> held(lock_);
    kept_.push_back(std::move(selection));
}
