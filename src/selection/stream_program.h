// What an element argument comes to as the stream selects by it, read once
// from its tokens when the argument is read: its paths of name tests, with
// the prefixes still unbound (the bindings are the run's), or why it cannot
// stream. The stream selection (stream_selection.h) binds and lays out the
// programs of a run's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xpath_tokens.h"

// A test of a predicate, decided at the element's start tag.
enum class test_kind : unsigned char {
    all,             // and
    any,             // or
    negation,        // not()
    attribute,       // @a: an attribute passes the name test
    attribute_value, // @a='v': one of them has the value
    local_name,      // local-name()='v'
    namespace_uri,   // namespace-uri()='v'
};

// One predicate of a step: a position among the siblings that pass the
// step's name test and the predicates before it ([N]), or a test.
struct step_predicate {
    std::uint32_t position = 0; // [N]; 0: a test
    int counter = -1;           // the position's count, in each parent
    int test = -1;              // the test: in its step's, then in the selection's
};

// name, p:name, * or p:*, as written.
struct program_name_test {
    bool attribute = false;     // @...
    bool any_namespace = false; // * alone
    std::string prefix;         // empty: none
    std::string local;          // empty: any local name
};

struct program_test {
    test_kind kind = test_kind::attribute;
    program_name_test attribute; // the attribute kinds' name test
    std::string literal;         // the value compared with
    std::vector<int> operands;   // the connectives' tests, in the step
};

struct program_step {
    program_name_test test;
    bool descendant = false; // after //
    bool following = false;  // following-sibling::
    std::vector<step_predicate> predicates;
    std::vector<program_test> tests; // the predicates' tests
};

// A path as the tree path's XPath reads it; a relative one selects nothing.
struct program_path {
    std::vector<program_step> steps;
    bool absolute = false;
    bool leaf = false; // [not(*)] on its last step
};

struct stream_program {
    std::vector<program_path> paths; // the union's, in order
    // Each prefix of a name test, in the order read (up to where a refusal
    // stopped the reading): the first one unbound is the reason it cannot
    // stream, when it comes before the refusal.
    std::vector<std::string> prefixes;
    std::string refusal; // empty: it streams once its prefixes are bound

    // One name test anywhere: //name, //@name and the like.
    bool is_name_test() const;
};

extern const char generic_stream_reason[];

// The program of an expression from its tokens; text is the argument as
// given, which the reasons are worded from.
stream_program read_stream_program(std::string_view expression,
                                   const std::vector<xpath_token> &tokens, std::string_view text);
