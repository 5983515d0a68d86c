/*
 * Lays the element arguments out as numbered positions held in 64-bit masks, then matches them as
 * elements open and close. make_stream_selection or make_namespace_shadow binds the prefixes and
 * builds a stream_selection; matching then only reads it, and what changes lives in
 * selection_state. enter_paths pushes a frame worked out from the parent's frame,
 * attribute_selected reads the top frame and leave_paths pops it, so entries and leaves must pair
 * up in document order. Results go to selected, indexed by argument, where entries are set and
 * never cleared.
 */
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

// A position is a bit of a std::uint64_t, so the highest is 63. Each path also takes an end
// position: with 60 taken, a path of 3 steps just fits (60 + 3 + 1 = 64); with 61 taken it is
// turned down.
constexpr std::size_t position_bound = 64;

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

// An empty text gives an empty string, not null, so bound_test has to skip empty parts itself: in
// a name_test, null means no namespace or any name.
XmlString held(const std::string &text) {
    XmlString copy(xmlStrndup(BAD_CAST text.data(), static_cast<int>(text.size())));
    if (!copy) {
        die_out_of_memory();
    }
    return copy;
}

// A name test of the program with its prefix bound, which the program's
// prefixes were checked for.
name_test bound_test(const program_name_test &test, int argument, xmlXPathContext *namespaces,
                     bool in_document_namespace) {
    name_test bound{argument, test.attribute, test.any_namespace, nullptr, nullptr};
    if (!test.prefix.empty()) {
        // The lookup gives null for an unbound prefix and xmlStrdup passes that null on, which
        // would be taken for exhausted memory below. refusal_of must therefore have turned such
        // arguments away before this runs.
        bound.uri.reset(xmlStrdup(xmlXPathNsLookup(namespaces, BAD_CAST test.prefix.c_str())));
        if (!bound.uri) {
            die_out_of_memory();
        }
    }
    if (!test.local.empty()) {
        bound.name = held(test.local);
    }
    // Unprefixed attributes are in no namespace whatever their element's is, and a test without a
    // name has nothing to move. A prefixed element name is not excluded here:
    // rewritten_by_the_note keeps arguments with one out of the shadow.
    bound.in_document_namespace = in_document_namespace && !test.attribute && bound.name;
    return bound;
}

// Why the argument cannot stream with these bindings; empty when it can.
std::string refusal_of(const element_argument &argument, xmlXPathContext *namespaces) {
    std::string reason = argument.stream.refusal;
    // An unbound prefix read before the refusal is the first reason.
    for (const std::string &prefix : argument.stream.prefixes) {
        if (!xmlXPathNsLookup(namespaces, BAD_CAST prefix.c_str())) {
            reason = "the prefix " + prefix + " is not bound; bind it with -N " + prefix + "=URI";
            break;
        }
    }
    return reason;
}

std::uint64_t bit(std::size_t position) {
    return std::uint64_t{1} << position;
}

// Whether the note on the argument, when it selects nothing, would rewrite
// its element names with a prefix: a path (not a plain name) with an
// unprefixed element name and no prefixed name.
bool rewritten_by_the_note(const element_argument &argument) {
    if (!argument.plain_name.empty()) {
        return false;
    }
    bool unprefixed = false;
    for (const program_path &path : argument.stream.paths) {
        for (const program_step &step : path.steps) {
            // One prefixed step settles the answer, even after an unprefixed name was seen: //a/@b
            // gives true, //a/p:b false, and //@b false because an attribute's name does not
            // count.
            if (!step.test.prefix.empty()) {
                return false;
            }
            unprefixed = unprefixed || (!step.test.attribute && !step.test.local.empty());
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
    // enter_paths records the namespace before it tries any step, so the first element that is in
    // a namespace can itself match.
    return uri && state.namespace_seen &&
           xmlStrEqual(uri, BAD_CAST state.document_namespace.c_str()) &&
           xmlStrEqual(name, test.name.get());
}

// Whether an attribute, by its name as given, passes the test: one whose
// prefix is bound to nothing is held by its prefixed name, in no namespace.
bool attribute_passes(const name_test &test, const xmlChar *local, const xmlChar *prefix,
                      const xmlChar *uri) {
    // Comparing the local name alone would let an undeclared p:a pass as @a.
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
    // With an entity e standing for x, the value &e;y has only y as its own text: taken is 1 and
    // wanted is 2, so it does not equal the literal xy, although its full content does.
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
    // A value with a nonzero byte at its end is not terminated there, so it is compared by length.
    // Only a value ended by a zero byte goes on to xmlNewDocProp, which reads up to the
    // terminator.
    if (*end != 0 || attributes.values_as_given) {
        auto length = static_cast<std::size_t>(end - value);
        return length == literal.size() && std::memcmp(value, literal.data(), length) == 0;
    }
    // References kept: the value as SAX2's nodes for it hold it.
    std::unique_ptr<xmlAttr, decltype(&xmlFreeProp)> node(
        xmlNewDocProp(attributes.document, BAD_CAST "a", value), xmlFreeProp);
    // The node is scratch: its name is never compared, it joins no element, and it is freed on
    // return.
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
    // A source left at its default, given or properties, adds nothing. A node already carries its
    // name as held, so the plain name test does here without attribute_passes.
    for (const xmlAttr *node = attributes.properties; node; node = node->next) {
        if (!name_test_passes_name(test, node->name, node->ns ? node->ns->href : nullptr)) {
            continue;
        }
        // A different value moves on to the next attribute instead of failing, since a test like
        // @* can pass several and one equal value is enough.
        if (!literal || attribute_node_is(node, *literal)) {
            return true;
        }
    }
    return false;
}

bool test_passes(const std::vector<predicate_test> &tests, int index, const xmlChar *name,
                 const xmlChar *uri, const element_attributes &attributes) {
    // Operands are indices into the same list, which add_paths ensures by renumbering them. With
    // no operands, all holds and any fails; a negation must have one.
    const predicate_test &test = tests[static_cast<std::size_t>(index)];
    switch (test.kind) {
    case test_kind::all:
        for (int operand : test.operands) {
            if (!test_passes(tests, operand, name, uri, attributes)) {
                return false;
            }
        }
        return true;
    case test_kind::any:
        for (int operand : test.operands) {
            if (test_passes(tests, operand, name, uri, attributes)) {
                return true;
            }
        }
        return false;
    case test_kind::negation:
        return !test_passes(tests, test.operands[0], name, uri, attributes);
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
bool predicates_pass(const std::vector<predicate_test> &tests, const path_step &step,
                     const xmlChar *name, const xmlChar *uri, const element_attributes &attributes,
                     std::uint32_t *counts) {
    // Stopping at the first failure leaves the later counters untouched, which makes the order
    // matter: among the siblings a, a with @x, a with @x, [@x][2] passes on the third and [2][@x]
    // on the second.
    for (const step_predicate &predicate : step.predicates) {
        if (predicate.position != 0) {
            std::uint32_t &count = counts[predicate.counter];
            // The count stops one past the wanted position, so a long run of siblings cannot wrap
            // it round to a second match: for [2] it goes 1, 2, 3, 3.
            count += count <= predicate.position ? 1 : 0;
            if (count != predicate.position) {
                return false;
            }
        } else if (!test_passes(tests, predicate.test, name, uri, attributes)) {
            return false;
        }
    }
    return true;
}

void mark(const std::vector<int> &argument_at, std::uint64_t positions,
          std::vector<unsigned char> &selected) {
    // Each round clears the lowest set bit: 0b10100 gives positions 2 and 4. The loop condition
    // also keeps zero from __builtin_ctzll, which is undefined for it. Several ends of one union
    // set the same entry.
    for (; positions; positions &= positions - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(positions));
        selected[static_cast<std::size_t>(argument_at[position])] = 1;
    }
}

} // namespace

// The program's paths, bound, in positions after the ones taken.
bool stream_selection::add_paths(int argument, const stream_program &program,
                                 xmlXPathContext *namespaces, bool in_document_namespace,
                                 stream_refusal *refusal) {
    // A false return leaves the paths added so far in place, so the callers empty the selection.
    for (const program_path &path : program.paths) {
        if (!path.absolute) {
            continue; // no context node: it selects nothing
        }
        if (steps_.size() + path.steps.size() + 1 > position_bound) {
            if (refusal) {
                refusal->argument = argument;
                refusal->reason = "more than 63 steps in all are left to XPath";
            }
            return false;
        }
        // For a path without steps this is also its end position, which is in none of the other
        // masks, so the path selects nothing.
        starts_ |= bit(steps_.size());
        for (const program_step &step : path.steps) {
            std::size_t position = steps_.size();
            // A step joins either attribute_steps_ or stepping_; an end position joins neither, so
            // no step is tried from it.
            descendant_ |= step.descendant ? bit(position) : 0;
            (step.test.attribute ? attribute_steps_ : stepping_) |= bit(position);
            attributes_ = attributes_ || step.test.attribute;
            following_ |= step.following ? bit(position) : 0;
            filtered_ |= step.predicates.empty() ? 0 : bit(position);
            // The step's tests, renumbered into the selection's.
            int base = static_cast<int>(predicate_tests_.size());
            // With 4 tests already held, a step's tests 0, 1 and 2, the last joining 0 and 1,
            // become 4, 5 and 6, the last joining 4 and 5.
            for (const program_test &test : step.tests) {
                std::vector<int> operands = test.operands;
                for (int &operand : operands) {
                    operand += base;
                }
                predicate_tests_.push_back({test.kind,
                                            bound_test(test.attribute, argument, namespaces, false),
                                            test.literal, std::move(operands)});
            }
            std::vector<step_predicate> predicates = step.predicates;
            for (step_predicate &predicate : predicates) {
                if (predicate.position != 0) {
                    // Counters are numbered across the whole selection, so the final counters_ is
                    // the size of one block in selection_state::counts.
                    predicate.counter = counters_++;
                } else {
                    predicate.test += base;
                }
            }
            steps_.push_back({bound_test(step.test, argument, namespaces, in_document_namespace),
                              step.descendant, std::move(predicates)});
            argument_at_.push_back(argument);
        }
        std::size_t end = steps_.size();
        // A path ending in an attribute gets no end bit; attribute_selected marks it from the
        // step's own position. The emptiness check comes first because steps_.back() would
        // otherwise not be this path's step.
        if (!path.steps.empty() && !steps_.back().test.attribute) {
            (path.leaf ? leaf_ends_ : ends_) |= bit(end);
        }
        // The placeholder keeps steps_ and argument_at_ equally long, and lets mark find the
        // argument from an end bit.
        steps_.push_back({{argument, false, false, nullptr, nullptr}, false, {}});
        argument_at_.push_back(argument);
    }
    return true;
}

bool select_by_tests(const stream_selection &selection, bool attribute, const xmlChar *name,
                     const xmlChar *uri, std::vector<unsigned char> &selected) {
    bool any = false;
    // The loop goes on after a match, since several arguments can select the same name and each
    // has to be marked.
    for (const name_test &test : selection.tests_) {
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
    selection = stream_selection{};
    selection.tests_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const element_argument &argument = arguments[static_cast<std::size_t>(i)];
        std::string reason = refusal_of(argument, namespaces);
        if (!reason.empty()) {
            if (refusal) {
                refusal->argument = i;
                // The expression is compiled only once it has been refused and the caller wants a
                // reason, so that a malformed one is reported as such.
                refusal->reason = compiles(argument) ? reason : "not a valid expression";
            }
            selection = stream_selection{};
            return false;
        }
        // A lone name test takes no position, so it does not count towards position_bound.
        if (argument.stream.is_name_test()) {
            selection.tests_.push_back(
                bound_test(argument.stream.paths[0].steps[0].test, i, namespaces, false));
            selection.attributes_ = selection.attributes_ || selection.tests_.back().attribute;
        } else if (!selection.add_paths(i, argument.stream, namespaces, false, refusal)) {
            selection = stream_selection{};
            return false;
        }
    }
    return true;
}

bool make_namespace_shadow(std::span<const element_argument> arguments, xmlXPathContext *namespaces,
                           stream_selection &shadow) {
    int count = static_cast<int>(arguments.size());
    shadow = stream_selection{};
    for (int i = 0; i < count; ++i) {
        const element_argument &argument = arguments[static_cast<std::size_t>(i)];
        // Skipping an argument is not a failure, and i stays its index among all the arguments, so
        // the shadow marks the same entries as the main selection.
        if (!refusal_of(argument, namespaces).empty() || argument.stream.is_name_test() ||
            !rewritten_by_the_note(argument)) {
            continue;
        }
        if (!shadow.add_paths(i, argument.stream, namespaces, true, nullptr)) {
            shadow = stream_selection{};
            return false;
        }
    }
    return shadow.has_paths();
}

element_match enter_paths(const stream_selection &selection, selection_state &state,
                          const xmlChar *name, const xmlChar *uri, const xmlChar *prefix,
                          const element_attributes &attributes,
                          std::vector<unsigned char> &selected, bool by_tests) {
    // Starting from by_tests keeps an element that a name test already selected from being
    // reported as undecided.
    element_match match{by_tests, false};
    if (uri && !state.namespace_seen) {
        state.namespace_seen = true;
        state.document_namespace = reinterpret_cast<const char *>(uri);
        state.document_prefix = prefix ? reinterpret_cast<const char *>(prefix) : "";
    }
    std::uint64_t active = selection.starts_;
    match_frame *parent = nullptr;
    if (!state.frames.empty()) {
        parent = &state.frames.back();
        // For /a//b, a is position 0, b is 1 and the end is 2. Entering a reaches 1; a child c
        // inherits 1 as active and, as the step is //, hands it on to its own child b, which
        // reaches 2. Positions for following siblings are masked out of reached, since they
        // concern the parent's later children and not its descendants.
        active = (parent->reached & ~selection.following_) |
                 (parent->active & selection.descendant_) | parent->later;
        parent->leaf = 0;
    }
    auto counters = static_cast<std::size_t>(selection.counters_);
    std::uint32_t *counts = nullptr;
    if (counters != 0) {
        // The parent's block, and a cleared one for the element's children.
        std::size_t depth = state.frames.size();
        // With 2 counters at depth 1, the siblings' counts are entries 2 and 3, and entries 4 and
        // 5 are cleared for the children. The vector never shrinks, and counts is taken after the
        // resize because that may move the storage.
        state.counts.resize(std::max(state.counts.size(), (depth + 2) * counters));
        std::fill_n(state.counts.begin() + static_cast<std::ptrdiff_t>((depth + 1) * counters),
                    counters, 0);
        if (depth == 0) {
            std::fill_n(state.counts.begin(), counters, 0);
        }
        counts = state.counts.data() + depth * counters;
    }
    std::uint64_t reached = 0;
    for (std::uint64_t open = active & selection.stepping_; open; open &= open - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(open));
        const path_step &step = selection.steps_[position];
        // The name is tested before the predicates because predicates_pass advances the counters,
        // and a position must count only elements that pass the name test.
        if (step_passes(step.test, state, name, uri) &&
            ((selection.filtered_ & bit(position)) == 0 ||
             predicates_pass(selection.predicate_tests_, step, name, uri, attributes, counts))) {
            reached |= bit(position + 1);
        }
    }
    if (parent) {
        // This follows the computing of active, so an element is not its own following sibling. It
        // also precedes the push below, which may move the frames and leave parent dangling.
        parent->later |= reached & selection.following_;
    }
    if (std::uint64_t ends = reached & selection.ends_) {
        mark(selection.argument_at_, ends, selected);
        match.selected = true;
    }
    std::uint64_t leaf = reached & selection.leaf_ends_;
    match.undecided = !match.selected && leaf != 0;
    state.frames.push_back({active, reached, leaf, 0});
    return match;
}

bool attribute_selected(const stream_selection &selection, const selection_state &state,
                        const xmlChar *name, const xmlChar *uri,
                        std::vector<unsigned char> &selected) {
    bool any = select_by_tests(selection, true, name, uri, selected);
    if (selection.attribute_steps_ == 0 || state.frames.empty()) {
        return any;
    }
    const match_frame &frame = state.frames.back();
    // For /a//@x the attribute step is in reached at a itself, and in active at its descendants,
    // so both masks are needed. An attribute ends its path, so its argument is marked without
    // reaching a further position.
    std::uint64_t open =
        ((frame.reached & ~selection.following_) | (frame.active & selection.descendant_)) &
        selection.attribute_steps_;
    for (; open; open &= open - 1) {
        auto position = static_cast<std::size_t>(__builtin_ctzll(open));
        if (step_passes(selection.steps_[position].test, state, name, uri)) {
            selected[static_cast<std::size_t>(selection.argument_at_[position])] = 1;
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
    // Any child element has set this to zero by now, so what remains are the [not(*)] ends of an
    // element without one.
    std::uint64_t leaf = state.frames.back().leaf;
    state.frames.pop_back();
    mark(selection.argument_at_, leaf, selected);
    return leaf != 0;
}
