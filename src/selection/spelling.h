// The plainer spelling of an element argument offered by the notes: one
// that may stream.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "xpath_tokens.h"

// The argument in a shorter spelling that may stream: spaces beside
// punctuation dropped, the child axis left implicit, attribute:: written @,
// /descendant:: written //, [count(*)=0] written [not(*)], [true()] and
// outer parentheses dropped. Empty when nothing changes. Whether the result
// streams is the stream selection's to say.
std::string plainer_form(const char *argument);
// The same from the argument's tokens, read from source (the argument, or
// its expression with the tokens of the expansion left out).
std::string plainer_form(std::string_view source, std::span<const xpath_token> tokens,
                         std::string_view argument);
