// Other spellings of an element argument, for the notes: the argument with
// a prefix on its element names, and a plainer form that may stream.
#pragma once

#include <string>

// The expression with prefix: written before every element name test, the
// way an XPath 1.0 lexer tells name tests from function, axis, node type,
// variable and operator names. Empty when a name test has a prefix of its
// own, when none is an element name test, or when the expression cannot be
// read.
std::string with_prefix(const char *expression, const std::string &prefix);

// The argument in a shorter spelling that may stream: spaces beside
// punctuation dropped, the child axis left implicit, attribute:: written @,
// /descendant:: written //, [count(*)=0] written [not(*)], [true()] and
// outer parentheses dropped. Empty when nothing changes. Whether the result
// streams is the stream selection's to say.
std::string plainer_form(const char *argument);
