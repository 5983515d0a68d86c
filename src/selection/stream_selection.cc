#include "stream_selection.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "checked_allocator.h"
#include "error_handlers.h"

namespace {

constexpr std::size_t position_bound = 64;

const char generic_reason[] = "only paths of name tests stream, with an attribute step or "
                              "[not(*)] last";
const char predicate_reason[] =
    "only predicates decided at the start tag stream (@a, @a='v', a position [N], "
    "local-name()='x', namespace-uri()='u', and, or, not() of these), and [not(*)] last";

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
    bool following = false; // following-sibling::
    std::vector<step_predicate> predicates;
    std::vector<predicate_test> tests; // the predicates' tests, numbered here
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
        if (leaf != std::string_view::npos && leaf + 8 != text.size()) {
            return "[not(*)] streams only on the last step, and not on an attribute";
        }
        return predicate_reason;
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

// The bytes a name test may hold: NCName characters, ':' and '*'.
bool in_name(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || std::strchr("_-.:*", c);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads one predicate's tests, from after its [ to its ].
struct predicate_reader {
    std::string_view text;
    std::size_t at;
    xmlXPathContext *namespaces;
    std::vector<predicate_test> &tests;
    std::string reason;

    void skip_space() {
        while (at < text.size() && is_space(text[at])) {
            ++at;
        }
    }
    bool take(std::string_view word) {
        skip_space();
        if (text.compare(at, word.size(), word) != 0) {
            return false;
        }
        at += word.size();
        return true;
    }
    // A keyword (and, or) as a whole word.
    bool take_word(std::string_view word) {
        skip_space();
        std::size_t after = at + word.size();
        if (text.compare(at, word.size(), word) != 0 ||
            (after < text.size() && in_name(text[after]))) {
            return false;
        }
        at = after;
        return true;
    }
    bool literal(std::string &value) {
        skip_space();
        if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) {
            return false;
        }
        std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        value = text.substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    }
    int add(predicate_test test) {
        tests.push_back(std::move(test));
        return static_cast<int>(tests.size()) - 1;
    }
    // @name, local-name() or namespace-uri(): what a literal is compared with.
    bool operand(predicate_test &test) {
        if (take("@")) {
            std::size_t end = at;
            while (end < text.size() && in_name(text[end])) {
                ++end;
            }
            test.kind = test_kind::attribute;
            test.attribute.attribute = true;
            bool named = end > at && parse_name_test(text.substr(at, end - at), namespaces,
                                                     test.attribute, reason);
            at = end;
            return named;
        }
        for (auto [function, kind] : {std::pair{"local-name", test_kind::local_name},
                                      std::pair{"namespace-uri", test_kind::namespace_uri}}) {
            std::size_t from = at;
            if (take_word(function) && take("(") && take(")")) {
                test.kind = kind;
                return true;
            }
            at = from;
        }
        return false;
    }
    int primary() {
        std::size_t from = at;
        if (take_word("not") && take("(")) {
            int inner = disjunction();
            if (inner < 0 || !take(")")) {
                return -1;
            }
            return add({test_kind::negation, {}, {}, {inner}});
        }
        at = from;
        if (take("(")) {
            int inner = disjunction();
            return inner >= 0 && take(")") ? inner : -1;
        }
        predicate_test test{test_kind::attribute, {}, {}, {}};
        std::string value;
        if (literal(value)) {
            // 'v'=@a and the like: = is symmetric.
            if (!take("=") || !operand(test)) {
                return -1;
            }
            if (test.kind == test_kind::attribute) {
                test.kind = test_kind::attribute_value;
            }
            test.literal = value;
            return add(std::move(test));
        }
        if (!operand(test)) {
            return -1;
        }
        from = at;
        if (take("=")) {
            if (!literal(test.literal)) {
                return -1;
            }
            if (test.kind == test_kind::attribute) {
                test.kind = test_kind::attribute_value;
            }
        } else if (test.kind != test_kind::attribute) {
            return -1; // a function's string alone
        } else {
            at = from;
        }
        return add(std::move(test));
    }
    int connected(test_kind kind, std::string_view word, int (predicate_reader::*part)()) {
        int first = (this->*part)();
        if (first < 0) {
            return -1;
        }
        std::vector<int> operands{first};
        while (take_word(word)) {
            int next = (this->*part)();
            if (next < 0) {
                return -1;
            }
            operands.push_back(next);
        }
        if (operands.size() == 1) {
            return first;
        }
        return add({kind, {}, {}, std::move(operands)});
    }
    int conjunction() { return connected(test_kind::all, "and", &predicate_reader::primary); }
    int disjunction() { return connected(test_kind::any, "or", &predicate_reader::conjunction); }
};

// A predicate, from its [ on: a position or a test. Returns where it ends,
// or npos when it is not one of these.
std::size_t parse_predicate(std::string_view text, std::size_t at, xmlXPathContext *namespaces,
                            parsed_step &step, std::string &reason) {
    predicate_reader reader{text, at + 1, namespaces, step.tests, {}};
    reader.skip_space();
    std::size_t digits = reader.at;
    while (reader.at < text.size() && std::isdigit(static_cast<unsigned char>(text[reader.at]))) {
        ++reader.at;
    }
    if (reader.at > digits && reader.at - digits < 9) {
        auto position = static_cast<std::uint32_t>(
            std::stoul(std::string(text.substr(digits, reader.at - digits))));
        if (position > 0 && reader.take("]")) {
            step.predicates.push_back({position, -1, -1});
            return reader.at;
        }
        return std::string_view::npos;
    }
    reader.at = digits;
    int test = reader.disjunction();
    if (test < 0 || !reader.take("]")) {
        if (!reader.reason.empty()) {
            reason = reader.reason;
        }
        return std::string_view::npos;
    }
    step.predicates.push_back({0, -1, test});
    return reader.at;
}

// A step's predicates, from its first [: false when one is not ours.
bool parse_predicates(std::string_view text, std::size_t &at, xmlXPathContext *namespaces,
                      parsed_path &path, std::string &reason) {
    parsed_step &step = path.steps.back();
    while (at < text.size() && text[at] == '[') {
        if (step.test.attribute) {
            return false;
        }
        if (text.compare(at, 8, "[not(*)]") == 0) {
            if (at + 8 != text.size()) {
                reason = "[not(*)] streams only on the last step, and not on an attribute";
                return false;
            }
            path.leaf = true;
            at = text.size();
            return true;
        }
        at = parse_predicate(text, at, namespaces, step, reason);
        if (at == std::string_view::npos ||
            (step.following && step.predicates.back().position != 0)) {
            return false;
        }
    }
    return true;
}

bool parse_path(std::string_view text, xmlXPathContext *namespaces, parsed_path &path,
                std::string &reason) {
    static constexpr std::string_view following = "following-sibling::";
    path.absolute = !text.empty() && text[0] == '/';
    std::size_t at = 0;
    bool first = true;
    while (at < text.size() || first) {
        parsed_step step{{-1, false, false, nullptr, nullptr}, false, false, {}, {}};
        if (at < text.size() && text[at] == '/') {
            step.descendant = text.compare(at, 2, "//") == 0;
            at += step.descendant ? 2 : 1;
        } else if (!first || path.absolute) {
            return false;
        }
        first = false;
        if (!path.steps.empty() && path.steps.back().test.attribute) {
            return false; // a step after an attribute
        }
        if (text.compare(at, following.size(), following) == 0) {
            // Only after a name step: before it, the siblings of other nodes.
            if (step.descendant || path.steps.empty()) {
                return false;
            }
            step.following = true;
            at += following.size();
        } else if (at < text.size() && text[at] == '@') {
            step.test.attribute = true;
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && in_name(text[end])) {
            ++end;
        }
        if (!parse_name_test(text.substr(at, end - at), namespaces, step.test, reason)) {
            return false;
        }
        at = end;
        path.steps.push_back(std::move(step));
        if (!parse_predicates(text, at, namespaces, path, reason)) {
            return false;
        }
        if (at < text.size() && text[at] != '/') {
            return false;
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
            if (reason.empty() || reason == generic_reason) {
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
           paths[0].steps[0].descendant && paths[0].steps[0].predicates.empty();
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
            if (step.following) {
                selection.following |= bit(position);
            }
            if (!step.predicates.empty()) {
                selection.filtered |= bit(position);
            }
            // The step's tests, renumbered into the selection's.
            int base = static_cast<int>(selection.predicate_tests.size());
            for (predicate_test &test : step.tests) {
                for (int &operand : test.operands) {
                    operand += base;
                }
                selection.predicate_tests.push_back(std::move(test));
            }
            for (step_predicate &predicate : step.predicates) {
                if (predicate.position != 0) {
                    predicate.counter = selection.counters++;
                } else {
                    predicate.test += base;
                }
            }
            step.test.argument = argument;
            selection.steps.push_back(
                {std::move(step.test), step.descendant, std::move(step.predicates)});
            selection.argument_at.push_back(argument);
        }
        std::size_t end = selection.steps.size();
        if (!path.steps.empty() && !selection.steps.back().test.attribute) {
            (path.leaf ? selection.leaf_ends : selection.ends) |= bit(end);
        }
        selection.steps.push_back({{argument, false, false, nullptr, nullptr}, false, {}});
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

// Whether an attribute, by its name as given, passes the test: one whose
// prefix is bound to nothing is held by its prefixed name, in no namespace.
bool attribute_passes(const name_test &test, const xmlChar *local, const xmlChar *prefix,
                      const xmlChar *uri) {
    if (prefix && !uri) {
        return test.any_namespace;
    }
    return name_test_passes_name(test, local, uri);
}

// Whether an attribute node's value is the literal, as XPath's = finds it:
// libxml2 first compares the first two bytes of the node's own text nodes
// (an entity reference's text is not among them) with the literal's, then
// the value with the references' text in it.
bool attribute_node_is(const xmlAttr *attribute, const std::string &literal) {
    char start[2] = {0, 0};
    std::size_t taken = 0;
    for (const xmlNode *child = attribute->children; child && taken < 2; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
            child->content) {
            for (const xmlChar *byte = child->content; *byte && taken < 2; ++byte) {
                start[taken++] = static_cast<char>(*byte);
            }
        }
    }
    std::size_t wanted = std::min<std::size_t>(literal.size(), 2);
    if (taken != wanted || std::memcmp(start, literal.data(), taken) != 0) {
        return false;
    }
    XmlString content(xmlNodeGetContent(reinterpret_cast<const xmlNode *>(attribute)));
    return xmlStrEqual(content ? content.get() : BAD_CAST "", BAD_CAST literal.c_str());
}

bool given_value_is(const element_attributes &attributes, const xmlChar *const *attribute,
                    const std::string &literal) {
    const xmlChar *value = attribute[3];
    const xmlChar *end = attribute[4];
    if (*end != 0 || attributes.values_as_given) {
        auto length = static_cast<std::size_t>(end - value);
        return length == literal.size() && std::memcmp(value, literal.data(), length) == 0;
    }
    // References kept: the value as SAX2's nodes for it hold it.
    std::unique_ptr<xmlAttr, decltype(&xmlFreeProp)> node(
        xmlNewDocProp(attributes.document, BAD_CAST "a", value), xmlFreeProp);
    if (!node) {
        die_out_of_memory();
    }
    return attribute_node_is(node.get(), literal);
}

// Whether some attribute passes the test, with the value when one is given.
bool has_attribute(const element_attributes &attributes, const name_test &test,
                   const std::string *literal) {
    for (int i = 0; i < attributes.count; ++i) {
        const xmlChar *const *attribute = attributes.given + 5 * i;
        if (attribute_passes(test, attribute[0], attribute[1], attribute[2]) &&
            (!literal || given_value_is(attributes, attribute, *literal))) {
            return true;
        }
    }
    for (const xmlAttr *node = attributes.properties; node; node = node->next) {
        if (!name_test_passes_name(test, node->name, node->ns ? node->ns->href : nullptr)) {
            continue;
        }
        if (!literal || attribute_node_is(node, *literal)) {
            return true;
        }
    }
    return false;
}

bool test_passes(const stream_selection &selection, int index, const xmlChar *name,
                 const xmlChar *uri, const element_attributes &attributes) {
    const predicate_test &test = selection.predicate_tests[static_cast<std::size_t>(index)];
    switch (test.kind) {
    case test_kind::all:
        for (int operand : test.operands) {
            if (!test_passes(selection, operand, name, uri, attributes)) {
                return false;
            }
        }
        return true;
    case test_kind::any:
        for (int operand : test.operands) {
            if (test_passes(selection, operand, name, uri, attributes)) {
                return true;
            }
        }
        return false;
    case test_kind::negation:
        return !test_passes(selection, test.operands[0], name, uri, attributes);
    case test_kind::attribute:
        return has_attribute(attributes, test.attribute, nullptr);
    case test_kind::attribute_value:
        return has_attribute(attributes, test.attribute, &test.literal);
    case test_kind::local_name:
        return xmlStrEqual(name, BAD_CAST test.literal.c_str());
    case test_kind::namespace_uri:
        return xmlStrEqual(uri ? uri : BAD_CAST "", BAD_CAST test.literal.c_str());
    }
    return false;
}

// The step's predicates, in order: a position counts the siblings that
// pass the name test and the predicates before it.
bool predicates_pass(const stream_selection &selection, const path_step &step, const xmlChar *name,
                     const xmlChar *uri, const element_attributes &attributes,
                     std::uint32_t *counts) {
    for (const step_predicate &predicate : step.predicates) {
        if (predicate.position != 0) {
            std::uint32_t &count = counts[predicate.counter];
            count += count <= predicate.position ? 1 : 0;
            if (count != predicate.position) {
                return false;
            }
        } else if (!test_passes(selection, predicate.test, name, uri, attributes)) {
            return false;
        }
    }
    return true;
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
                          const element_attributes &attributes,
                          std::vector<unsigned char> &selected, bool by_tests) {
    element_match match{by_tests, false};
    if (uri && !state.namespace_seen) {
        state.namespace_seen = true;
        state.document_namespace = reinterpret_cast<const char *>(uri);
        state.document_prefix = prefix ? reinterpret_cast<const char *>(prefix) : "";
    }
    std::uint64_t active = selection.starts;
    match_frame *parent = nullptr;
    if (!state.frames.empty()) {
        parent = &state.frames.back();
        active = (parent->reached & ~selection.following) |
                 (parent->active & selection.descendant) | parent->later;
        parent->leaf = 0;
    }
    auto counters = static_cast<std::size_t>(selection.counters);
    std::uint32_t *counts = nullptr;
    if (counters != 0) {
        // The parent's block, and a cleared one for the element's children.
        std::size_t depth = state.frames.size();
        state.counts.resize(std::max(state.counts.size(), (depth + 2) * counters));
        std::fill_n(state.counts.begin() + static_cast<std::ptrdiff_t>((depth + 1) * counters),
                    counters, 0);
        if (depth == 0) {
            std::fill_n(state.counts.begin(), counters, 0);
        }
        counts = state.counts.data() + depth * counters;
    }
    std::uint64_t reached = 0;
    for (std::uint64_t open = active & selection.stepping; open; open &= open - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(open));
        const path_step &step = selection.steps[position];
        if (step_passes(step.test, state, name, uri) &&
            ((selection.filtered & bit(position)) == 0 ||
             predicates_pass(selection, step, name, uri, attributes, counts))) {
            reached |= bit(position + 1);
        }
    }
    if (parent) {
        parent->later |= reached & selection.following;
    }
    if (std::uint64_t ends = reached & selection.ends) {
        mark(selection, ends, selected);
        match.selected = true;
    }
    std::uint64_t leaf = reached & selection.leaf_ends;
    match.undecided = !match.selected && leaf != 0;
    state.frames.push_back({active, reached, leaf, 0});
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
        ((frame.reached & ~selection.following) | (frame.active & selection.descendant)) &
        selection.attribute_steps;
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
