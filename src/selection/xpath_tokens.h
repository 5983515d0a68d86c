// The one XPath 1.0 token reader for an element argument's text: the
// prefixed spelling, the unbound-prefix message, the plainer spelling and
// the stream's parser all read its tokens, so that the argument is lexed
// once and every use agrees on where a literal or a name ends.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class token_kind : unsigned char {
    name_test,     // name, p:name or p:*, where a node test may stand
    star,          // * where a node test may stand
    function_name, // a name before "(": a function or a node type
    axis_name,     // a name before "::"
    axis_colons,   // the "::" after an axis name
    operator_name, // and, or, mod, div
    multiply,      // * after an operand
    variable,      // $name or $p:name
    literal,       // '...' or "...", the quotes included
    number,
    punctuation, // / // @ [ ] ( ) , | + - = ! < > . ..
    unknown,     // a byte no XPath token starts with: the text is not whole
    unfinished,  // a literal with no closing quote: the rest of the text
};

struct xpath_token {
    token_kind kind;
    bool spaced = false;    // white space before it
    bool attribute = false; // a name test after @, attribute:: or namespace::
    bool prefixed = false;  // a name with a prefix of its own
    std::size_t begin = 0;
    std::size_t end = 0;
    // The prefix a message on an unbound one names, [prefix_begin,
    // prefix_end) of the text; empty when none.
    std::size_t prefix_begin = 0;
    std::size_t prefix_end = 0;
};

// The tokens of text, in order. White space is no token; every other byte
// is in one. The reading ends at an unfinished literal.
std::vector<xpath_token> read_xpath_tokens(std::string_view text);

inline std::string_view token_text(std::string_view text, const xpath_token &token) {
    return text.substr(token.begin, token.end - token.begin);
}
