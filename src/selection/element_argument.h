// One element argument, read once: from the command line now, and from any
// other place that gives one as a command-line argument is given. Every
// room that needs more than its text reads it here, so that the argument is
// expanded once and lexed once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stream_program.h"

struct element_argument {
    std::string text; // as it was given
    // The expression the tree path evaluates: a plain name is looked for
    // anywhere in the document (//name); anything with a slash is taken as
    // the user's own path.
    std::string expression;
    // A shorter spelling that may stream (spelling.h); empty: none.
    std::string plainer;
    // The names it reaches, for the notes: the name of a plain name or of
    // //name (else empty), and the local name its last step names (x for x,
    // //x, /a/p:x; empty when it ends in anything else).
    std::string plain_name;
    std::string last_name;
    // Every prefix its names are written with (name tests, functions and
    // variables), in the order written, for the message on an unbound one.
    std::vector<std::string> prefixes;
    // Where each element name test begins in text, when every one can be
    // given a prefix (none has its own and the whole text was read); else
    // empty.
    std::vector<std::size_t> element_tests;
    // A predicate, a union or a function call: libxml2 may sort large node
    // sets by document order.
    bool needs_document_order = false;
    // An expression P/following-sibling::N or P/preceding-sibling::N, N a
    // name test: the tree path takes the last step itself (libxml2 merges
    // each context node's siblings into the set, quadratic in their number).
    struct sibling_step {
        std::string context; // P; empty when the expression is not of this form
        bool following = true;
        std::string prefix; // of N, empty for none
        std::string local;  // of N, "*" for any
    } sibling;
    // What the stream selects by, or why it cannot (stream_program.h).
    stream_program stream;

    explicit element_argument(std::string given);
};

// The expression the tree path evaluates for an argument's text (above).
std::string element_expression(const std::string &text);

// The argument with prefix written before every element name test, the way
// an XPath 1.0 lexer tells name tests from function, axis, node type,
// variable and operator names. Empty when a name test has a prefix of its
// own, when none is an element name test, or when the text cannot be read.
std::string with_prefix(const element_argument &argument, const std::string &prefix);

// The arguments as given, each read.
std::vector<element_argument> read_element_arguments(char *const *texts, int count);
