/*
 * Splits an XPath expression into tokens in one pass from left to right, without checking its
 * grammar. The loop at the end picks a reader by the byte at the cursor; the reader appends its
 * token, moves the cursor past it and records in the shared lexer what may come next. That record
 * settles whether a name or "*" is an operand or an operator. Tokens hold offsets into the
 * caller's text, not copies.
 */
#include "xpath_tokens.h"

#include <cctype>
#include <cstring>

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays whole without being decoded.
bool is_name_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool is_name_character(unsigned char c) {
    return is_name_start(c) || std::isdigit(c) || c == '-' || c == '.';
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What the last token allows next: after none of these, a name is an
// operator (and, or, mod, div) and "*" multiplies.
enum class last_token { nothing, opening, other };

struct xpath_lexer {
    std::string_view text;
    std::size_t at = 0;
    last_token before = last_token::nothing;
    bool attribute_next = false; // after @, attribute:: or namespace::
    bool spaced = false;
    std::vector<xpath_token> tokens;

    // Past the end this gives a zero, which is no name byte, digit or space, so lookahead needs no
    // bounds check and the scanning loops stop there.
    char byte(std::size_t offset) const { return offset < text.size() ? text[offset] : '\0'; }
    bool name_byte(std::size_t offset) const {
        return is_name_character(static_cast<unsigned char>(byte(offset)));
    }
    // Uses up the pending spaced flag. The reference holds only until the next add, which may move
    // the vector.
    xpath_token &add(token_kind kind, std::size_t begin, std::size_t end) {
        xpath_token &token = tokens.emplace_back();
        token.kind = kind;
        token.spaced = spaced;
        token.begin = begin;
        token.end = end;
        spaced = false;
        return token;
    }
};

// A name, p:name or p:* at the lexer, as one token; what follows it tells
// what it is.
void read_name_token(xpath_lexer &lexer) {
    std::size_t start = lexer.at;
    std::size_t c = start;
    while (lexer.name_byte(c)) {
        ++c;
    }
    // A single colon joins a prefix; a double one is left for the axis test, so "child::a" stops
    // after "child".
    bool prefixed = lexer.byte(c) == ':' && lexer.byte(c + 1) != ':';
    std::size_t colon = c;
    if (prefixed) {
        ++c;
        if (lexer.byte(c) == '*') {
            ++c;
        } else {
            while (lexer.name_byte(c)) {
                ++c;
            }
        }
    }
    // Looks past white space without consuming it: the token still ends at c.
    std::size_t next = c;
    while (is_space(lexer.byte(next))) {
        ++next;
    }
    token_kind kind = token_kind::name_test;
    // Tested first, so in "a and (b)" the "and" is an operator despite the parenthesis. The
    // spelling is not checked.
    if (lexer.before == last_token::other) {
        kind = token_kind::operator_name;
    } else if (lexer.byte(next) == '(') {
        kind = token_kind::function_name;
    } else if (lexer.byte(next) == ':' && lexer.byte(next + 1) == ':') {
        kind = token_kind::axis_name;
    }
    xpath_token &token = lexer.add(kind, start, c);
    token.prefixed = prefixed;
    // "p:" at the very end of the text is marked prefixed but gets no prefix range.
    if (prefixed && colon + 1 < lexer.text.size()) {
        token.prefix_begin = start;
        token.prefix_end = colon;
    }
    lexer.at = c;
    if (kind == token_kind::axis_name) {
        std::string_view name = lexer.text.substr(start, c - start);
        lexer.attribute_next = name == "attribute" || name == "namespace";
        // For "attribute :: id" the name is [0, 9) and the colons [10, 12), marked spaced.
        lexer.spaced = next != c;
        lexer.add(token_kind::axis_colons, next, next + 2);
        lexer.at = next + 2;
        lexer.before = last_token::opening;
        return;
    }
    if (kind == token_kind::name_test) {
        token.attribute = lexer.attribute_next;
        lexer.before = last_token::other;
    } else {
        lexer.before = kind == token_kind::operator_name ? last_token::opening : last_token::other;
    }
    lexer.attribute_next = false;
}

// A variable's name, $name or $p:name.
void read_variable(xpath_lexer &lexer) {
    std::size_t start = lexer.at;
    std::size_t c = start + 1;
    while (lexer.name_byte(c)) {
        ++c;
    }
    std::size_t colon = c;
    bool prefix = lexer.byte(c) == ':' && lexer.byte(c + 1) != ':' && lexer.byte(c + 1) != '\0';
    // Takes every further colon too, so "$a::b" is one token, with no prefix range.
    while (lexer.name_byte(c) || lexer.byte(c) == ':') {
        ++c;
    }
    xpath_token &token = lexer.add(token_kind::variable, start, c);
    if (prefix) {
        token.prefix_begin = start + 1;
        token.prefix_end = colon;
    }
    lexer.at = c;
    lexer.before = last_token::other;
}

// One token that is not a name or a variable, at the lexer; false at an
// unfinished literal, which ends the reading.
bool read_other_token(xpath_lexer &lexer) {
    std::size_t c = lexer.at;
    unsigned char ch = static_cast<unsigned char>(lexer.text[c]);
    last_token after = last_token::other;
    token_kind kind = token_kind::punctuation;
    std::size_t end = c + 1;
    if (ch == '"' || ch == '\'') {
        std::size_t close = lexer.text.find(static_cast<char>(ch), c + 1);
        if (close == std::string_view::npos) {
            // The cursor stays put here, so the caller must stop on false.
            lexer.add(token_kind::unfinished, c, lexer.text.size());
            return false;
        }
        kind = token_kind::literal;
        end = close + 1;
    } else if (std::isdigit(ch) ||
               (ch == '.' && std::isdigit(static_cast<unsigned char>(lexer.byte(c + 1))))) {
        kind = token_kind::number;
        end = c;
        // Dots are not counted: "1.2.3" is one number.
        while (std::isdigit(static_cast<unsigned char>(lexer.byte(end))) ||
               lexer.byte(end) == '.') {
            ++end;
        }
    } else if (ch == '@') {
        // Stays set until a name or "*" clears it.
        lexer.attribute_next = true;
        after = last_token::opening;
    } else if (ch == '*') {
        // A name test when an operand may come; else multiplication.
        bool operand = lexer.before != last_token::other;
        // "* * *" reads as star, multiply, star, since each one flips what may follow.
        kind = operand ? token_kind::star : token_kind::multiply;
        after = operand ? last_token::other : last_token::opening;
    } else if (ch == '.') {
        end = lexer.byte(c + 1) == '.' ? c + 2 : c + 1;
    } else if (ch != ')' && ch != ']') {
        // "(", "[", ",", "/", "//", "|", "+", "-", "=", "!=", "<", "<=", ">", ">=".
        kind = std::strchr("([,/|+-=!<>", ch) != nullptr ? token_kind::punctuation
                                                         : token_kind::unknown;
        // Only "//" is paired; "<=" comes out as "<" and "=", and an operand may still follow.
        end = ch == '/' && lexer.byte(c + 1) == '/' ? c + 2 : c + 1;
        after = last_token::opening;
    }
    lexer.add(kind, c, end).attribute = kind == token_kind::star && lexer.attribute_next;
    if (ch == '*') {
        lexer.attribute_next = false;
    }
    lexer.at = end;
    lexer.before = after;
    return true;
}

} // namespace

std::vector<xpath_token> read_xpath_tokens(std::string_view text) {
    xpath_lexer lexer;
    lexer.text = text;
    while (lexer.at < text.size()) {
        char c = text[lexer.at];
        if (is_space(c)) {
            lexer.spaced = true;
            ++lexer.at;
        } else if (c == '$') {
            read_variable(lexer);
        } else if (is_name_start(static_cast<unsigned char>(c))) {
            read_name_token(lexer);
        } else if (!read_other_token(lexer)) {
            break;
        }
    }
    // A member of a local is not moved implicitly; without std::move the vector would be copied.
    return std::move(lexer.tokens);
}
