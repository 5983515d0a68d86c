#include "stream_selection.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <string_view>

#include "error_handlers.h"

namespace {

constexpr std::size_t position_bound = 64;

const char generic_reason[] = "only paths of name tests stream, with an attribute step or "
                              "[not(*)] last";

// Whether libxml2 compiles the argument as the tree path would evaluate it;
// its messages are the tree path's to show.
bool compiles(const element_argument &argument) {
    xmlXPathCompExprPtr compiled = nullptr;
    {
        libxml2_messages_dropped quiet;
        compiled = xmlXPathCompile(BAD_CAST argument.expression.c_str());
    }
    xmlXPathFreeCompExpr(compiled);
    return compiled != nullptr;
}

bool is_ncname(std::string_view text) {
    XmlString name(xmlStrndup(BAD_CAST text.data(), static_cast<int>(text.size())));
    return name && xmlValidateNCName(name.get(), 0) == 0;
}

struct parsed_step {
    name_test test;
    bool descendant;
};

// A path as the tree path's XPath reads it; relative ones select nothing.
struct parsed_path {
    std::vector<parsed_step> steps;
    bool absolute = false;
    bool leaf = false; // [not(*)] on its last step
};

// A name test: name, p:name, * or p:*; the prefix bound in namespaces.
bool parse_name_test(std::string_view text, xmlXPathContext *namespaces, name_test &test,
                     std::string &reason) {
    if (text == "*") {
        test.any_namespace = true;
        return true;
    }
    std::size_t colon = text.find(':');
    std::string_view local = colon == std::string_view::npos ? text : text.substr(colon + 1);
    if (local != "*") {
        if (!is_ncname(local)) {
            reason = generic_reason;
            return false;
        }
        test.name.reset(xmlStrndup(BAD_CAST local.data(), static_cast<int>(local.size())));
    }
    if (colon == std::string_view::npos) {
        if (!test.name) {
            reason = generic_reason;
            return false;
        }
        return true;
    }
    std::string_view prefix_text = text.substr(0, colon);
    if (!is_ncname(prefix_text)) {
        reason = generic_reason;
        return false;
    }
    std::string prefix(prefix_text);
    // An unbound prefix is XPath's error to report.
    const xmlChar *uri = xmlXPathNsLookup(namespaces, BAD_CAST prefix.c_str());
    if (!uri) {
        reason = "the prefix " + prefix + " is not bound; bind it with -N " + prefix + "=URI";
        return false;
    }
    test.uri.reset(xmlStrdup(uri));
    return true;
}

// Why a path with these bytes is not one of ours, once it is known not to be.
std::string refusal_reason(std::string_view text) {
    if (text.find_first_of(" \t\r\n") != std::string_view::npos) {
        return "spaces in a path are left to XPath; write it without them to stream it";
    }
    if (text.find('[') != std::string_view::npos) {
        std::size_t leaf = text.find("[not(*)]");
        std::size_t other = text.find('[');
        if (leaf == other && text.find('[', leaf + 1) == std::string_view::npos) {
            return "[not(*)] streams only on the last step, and not on an attribute";
        }
        return "predicates other than [not(*)] need the whole document";
    }
    if (text.find("::") != std::string_view::npos) {
        return "axes written out with :: are left to XPath; only /, // and @ stream";
    }
    if (text.find("..") != std::string_view::npos || text == "." || text.substr(0, 2) == "./" ||
        text.find("/.") != std::string_view::npos || text.find("|.") != std::string_view::npos) {
        return "the steps . and .. need the whole document";
    }
    if (text.find('(') != std::string_view::npos) {
        return "functions and node tests other than names need the whole document";
    }
    return generic_reason;
}

bool parse_path(std::string_view text, xmlXPathContext *namespaces, parsed_path &path,
                std::string &reason) {
    if (text.find_first_of(" \t\r\n[]().:$'\"=<>!+,-") != std::string_view::npos) {
        // Only names, prefixes and the leaf predicate may hold these.
        bool plain = true;
        for (std::size_t i = 0; i < text.size() && plain; ++i) {
            char c = text[i];
            if (std::strchr(" \t\r\n[]()$'\"=<>!+,", c)) {
                plain = text.compare(i, 8, "[not(*)]") == 0 && i + 8 == text.size();
                i += 7;
            }
        }
        if (!plain) {
            reason = refusal_reason(text);
            return false;
        }
    }
    path.absolute = !text.empty() && text[0] == '/';
    std::size_t at = 0;
    bool first = true;
    while (at < text.size() || first) {
        parsed_step step{{-1, false, false, nullptr, nullptr}, false};
        if (at < text.size() && text[at] == '/') {
            step.descendant = text.compare(at, 2, "//") == 0;
            at += step.descendant ? 2 : 1;
        } else if (!first || path.absolute) {
            reason = generic_reason;
            return false;
        }
        first = false;
        if (!path.steps.empty() && path.steps.back().test.attribute) {
            reason = generic_reason; // a step after an attribute
            return false;
        }
        if (at < text.size() && text[at] == '@') {
            step.test.attribute = true;
            ++at;
        }
        std::size_t end = text.find_first_of("/[", at);
        end = end == std::string_view::npos ? text.size() : end;
        if (!parse_name_test(text.substr(at, end - at), namespaces, step.test, reason)) {
            return false;
        }
        at = end;
        path.steps.push_back(std::move(step));
        if (at < text.size() && text[at] == '[') {
            if (path.steps.back().test.attribute || at + 8 != text.size()) {
                reason = refusal_reason(text);
                return false;
            }
            path.leaf = true;
            at = text.size();
        }
    }
    return true;
}

// The argument's paths, as the tree path's expression for it has them.
bool parse_argument(const element_argument &argument, xmlXPathContext *namespaces,
                    std::vector<parsed_path> &paths, std::string &reason) {
    std::string_view text(argument.expression);
    for (;;) {
        std::size_t bar = text.find('|');
        parsed_path &path = paths.emplace_back();
        if (!parse_path(text.substr(0, bar), namespaces, path, reason)) {
            if (reason == generic_reason) {
                reason = refusal_reason(argument.text);
            }
            return false;
        }
        if (bar == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(bar + 1);
    }
}

// One name test anywhere: //name, //@name and the like.
bool is_name_test(const std::vector<parsed_path> &paths) {
    return paths.size() == 1 && paths[0].absolute && !paths[0].leaf && paths[0].steps.size() == 1 &&
           paths[0].steps[0].descendant;
}

std::uint64_t bit(std::size_t position) {
    return std::uint64_t{1} << position;
}

bool add_paths(stream_selection &selection, int argument, std::vector<parsed_path> &paths,
               stream_refusal *refusal) {
    for (parsed_path &path : paths) {
        if (!path.absolute) {
            continue; // no context node: it selects nothing
        }
        if (selection.steps.size() + path.steps.size() + 1 > position_bound) {
            if (refusal) {
                refusal->argument = argument;
                refusal->reason = "more than 63 steps in all are left to XPath";
            }
            return false;
        }
        selection.starts |= bit(selection.steps.size());
        for (parsed_step &step : path.steps) {
            std::size_t position = selection.steps.size();
            if (step.descendant) {
                selection.descendant |= bit(position);
            }
            if (step.test.attribute) {
                selection.attribute_steps |= bit(position);
                selection.attributes = true;
            } else {
                selection.stepping |= bit(position);
            }
            step.test.argument = argument;
            selection.steps.push_back({std::move(step.test), step.descendant});
            selection.argument_at.push_back(argument);
        }
        std::size_t end = selection.steps.size();
        if (!path.steps.empty() && !selection.steps.back().test.attribute) {
            (path.leaf ? selection.leaf_ends : selection.ends) |= bit(end);
        }
        selection.steps.push_back({{argument, false, false, nullptr, nullptr}, false});
        selection.argument_at.push_back(argument);
    }
    return true;
}

void clear(stream_selection &selection) {
    selection = stream_selection{};
}

// Whether the note on the argument, when it selects nothing, would rewrite
// its element names with a prefix: a path (not a plain name) with an
// unprefixed element name and no prefixed name.
bool rewritten_by_the_note(const element_argument &argument,
                           const std::vector<parsed_path> &paths) {
    if (!argument.plain_name.empty()) {
        return false;
    }
    bool unprefixed = false;
    for (const parsed_path &path : paths) {
        for (const parsed_step &step : path.steps) {
            if (step.test.uri) {
                return false;
            }
            unprefixed = unprefixed || (!step.test.attribute && step.test.name);
        }
    }
    return unprefixed;
}

// Whether the element or attribute, by its name as held, passes the step.
bool step_passes(const name_test &test, const selection_state &state, const xmlChar *name,
                 const xmlChar *uri) {
    if (!test.in_document_namespace) {
        return name_test_passes_name(test, name, uri);
    }
    return uri && state.namespace_seen &&
           xmlStrEqual(uri, BAD_CAST state.document_namespace.c_str()) &&
           xmlStrEqual(name, test.name.get());
}

void mark(const stream_selection &selection, std::uint64_t positions,
          std::vector<unsigned char> &selected) {
    for (; positions; positions &= positions - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(positions));
        selected[static_cast<std::size_t>(selection.argument_at[position])] = 1;
    }
}

} // namespace

bool select_by_tests(const stream_selection &selection, bool attribute, const xmlChar *name,
                     const xmlChar *uri, std::vector<unsigned char> &selected) {
    bool any = false;
    for (const name_test &test : selection.tests) {
        if (test.attribute == attribute && name_test_passes_name(test, name, uri)) {
            selected[static_cast<std::size_t>(test.argument)] = 1;
            any = true;
        }
    }
    return any;
}

bool make_stream_selection(std::span<const element_argument> arguments, xmlXPathContext *namespaces,
                           stream_selection &selection, stream_refusal *refusal) {
    int count = static_cast<int>(arguments.size());
    clear(selection);
    selection.tests.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::vector<parsed_path> paths;
        std::string reason;
        const element_argument &argument = arguments[static_cast<std::size_t>(i)];
        if (!parse_argument(argument, namespaces, paths, reason)) {
            if (refusal) {
                refusal->argument = i;
                refusal->reason = compiles(argument) ? reason : "not a valid expression";
            }
            clear(selection);
            return false;
        }
        if (is_name_test(paths)) {
            name_test &test = paths[0].steps[0].test;
            test.argument = i;
            selection.attributes = selection.attributes || test.attribute;
            selection.tests.push_back(std::move(test));
        } else if (!add_paths(selection, i, paths, refusal)) {
            clear(selection);
            return false;
        }
    }
    return true;
}

bool make_namespace_shadow(std::span<const element_argument> arguments, xmlXPathContext *namespaces,
                           stream_selection &shadow) {
    int count = static_cast<int>(arguments.size());
    clear(shadow);
    for (int i = 0; i < count; ++i) {
        std::vector<parsed_path> paths;
        std::string reason;
        const element_argument &argument = arguments[static_cast<std::size_t>(i)];
        if (!parse_argument(argument, namespaces, paths, reason) || is_name_test(paths) ||
            !rewritten_by_the_note(argument, paths)) {
            continue;
        }
        for (parsed_path &path : paths) {
            for (parsed_step &step : path.steps) {
                step.test.in_document_namespace = !step.test.attribute && step.test.name;
            }
        }
        if (!add_paths(shadow, i, paths, nullptr)) {
            clear(shadow);
            return false;
        }
    }
    return !shadow.steps.empty();
}

element_match enter_paths(const stream_selection &selection, selection_state &state,
                          const xmlChar *name, const xmlChar *uri, const xmlChar *prefix,
                          std::vector<unsigned char> &selected, bool by_tests) {
    element_match match{by_tests, false};
    if (uri && !state.namespace_seen) {
        state.namespace_seen = true;
        state.document_namespace = reinterpret_cast<const char *>(uri);
        state.document_prefix = prefix ? reinterpret_cast<const char *>(prefix) : "";
    }
    std::uint64_t active = selection.starts;
    if (!state.frames.empty()) {
        match_frame &parent = state.frames.back();
        active = parent.reached | (parent.active & selection.descendant);
        parent.leaf = 0;
    }
    std::uint64_t reached = 0;
    for (std::uint64_t open = active & selection.stepping; open; open &= open - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(open));
        if (step_passes(selection.steps[position].test, state, name, uri)) {
            reached |= bit(position + 1);
        }
    }
    if (std::uint64_t ends = reached & selection.ends) {
        mark(selection, ends, selected);
        match.selected = true;
    }
    std::uint64_t leaf = reached & selection.leaf_ends;
    match.undecided = !match.selected && leaf != 0;
    state.frames.push_back({active, reached, leaf});
    return match;
}

bool attribute_selected(const stream_selection &selection, const selection_state &state,
                        const xmlChar *name, const xmlChar *uri,
                        std::vector<unsigned char> &selected) {
    bool any = select_by_tests(selection, true, name, uri, selected);
    if (selection.attribute_steps == 0 || state.frames.empty()) {
        return any;
    }
    const match_frame &frame = state.frames.back();
    std::uint64_t open =
        (frame.reached | (frame.active & selection.descendant)) & selection.attribute_steps;
    for (; open; open &= open - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(open));
        if (step_passes(selection.steps[position].test, state, name, uri)) {
            selected[static_cast<std::size_t>(selection.argument_at[position])] = 1;
            any = true;
        }
    }
    return any;
}

bool leave_paths(const stream_selection &selection, selection_state &state,
                 std::vector<unsigned char> &selected) {
    if (state.frames.empty()) {
        return false;
    }
    std::uint64_t leaf = state.frames.back().leaf;
    state.frames.pop_back();
    mark(selection, leaf, selected);
    return leaf != 0;
}
