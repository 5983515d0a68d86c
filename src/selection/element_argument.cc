#include "element_argument.h"

#include "spelling.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

bool is_name_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool is_name_character(unsigned char c) {
    return is_name_start(c) || std::isdigit(c) || c == '-' || c == '.';
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What the lexer found: the places of the element name tests, and the
// prefixes.
struct xpath_reading {
    std::vector<std::size_t> element_tests;
    std::vector<std::string> prefixes;
    bool whole = true;       // every byte was a token
    bool own_prefix = false; // an element name test has a prefix
};

// A name, p:name or p:* at c, as one token; what follows it tells what it is.
const char *read_name(const char *start, xpath_reading &reading, bool &prefixed) {
    const char *c = start;
    while (is_name_character(static_cast<unsigned char>(*c))) {
        ++c;
    }
    prefixed = c[0] == ':' && c[1] != ':';
    if (prefixed) {
        if (c[1] != '\0') {
            reading.prefixes.emplace_back(start, c);
        }
        ++c;
        if (*c == '*') {
            ++c;
        } else {
            while (is_name_character(static_cast<unsigned char>(*c))) {
                ++c;
            }
        }
    }
    return c;
}

// What the last token allows next: after none of these, a name is an
// operator (and, or, mod, div) and "*" multiplies.
enum class last_token { nothing, opening, other };

struct xpath_lexer {
    const char *expression;
    const char *c;
    last_token before = last_token::nothing;
    bool attribute_next = false; // after @, attribute:: or namespace::
    xpath_reading reading;

    explicit xpath_lexer(const char *text) : expression(text), c(text) {}
};

// A variable's name, $name or $p:name.
void read_variable(xpath_lexer &lexer) {
    const char *c = ++lexer.c;
    while (is_name_character(static_cast<unsigned char>(*c))) {
        ++c;
    }
    if (c[0] == ':' && c[1] != ':' && c[1] != '\0') {
        lexer.reading.prefixes.emplace_back(lexer.c, c);
    }
    while (is_name_character(static_cast<unsigned char>(*c)) || *c == ':') {
        ++c;
    }
    lexer.c = c;
    lexer.before = last_token::other;
}

// A name: an operator, a function or node type, an axis, or a name test.
void read_name_token(xpath_lexer &lexer) {
    const char *start = lexer.c;
    bool prefixed = false;
    const char *c = read_name(start, lexer.reading, prefixed);
    std::string_view name(start, static_cast<std::size_t>(c - start));
    const char *next = c;
    while (is_space(*next)) {
        ++next;
    }
    lexer.c = c;
    if (lexer.before == last_token::other) {
        lexer.before = last_token::opening; // an operator name
    } else if (*next == '(') {
        lexer.before = last_token::other; // a function or a node type
    } else if (next[0] == ':' && next[1] == ':') {
        lexer.attribute_next = name == "attribute" || name == "namespace";
        lexer.c = next + 2;
        lexer.before = last_token::opening;
        return;
    } else {
        if (prefixed) {
            lexer.reading.own_prefix = true;
        } else if (!lexer.attribute_next) {
            lexer.reading.element_tests.push_back(
                static_cast<std::size_t>(start - lexer.expression));
        }
        lexer.before = last_token::other;
    }
    lexer.attribute_next = false;
}

// One XPath 1.0 token reader for every use of the argument's text. An
// unknown byte is passed over (the text is then not whole); an unfinished
// literal ends the reading.
xpath_reading read_xpath(const char *expression) {
    xpath_lexer lexer(expression);
    const char *&c = lexer.c;
    while (*c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        last_token after = last_token::other;
        if (is_space(*c)) {
            ++c;
            continue;
        } else if (ch == '"' || ch == '\'') {
            const char *close = std::strchr(c + 1, *c);
            if (!close) {
                lexer.reading.whole = false;
                break;
            }
            c = close + 1;
        } else if (ch == '$') {
            read_variable(lexer);
            continue;
        } else if (std::isdigit(ch) ||
                   (ch == '.' && std::isdigit(static_cast<unsigned char>(c[1])))) {
            while (std::isdigit(static_cast<unsigned char>(*c)) || *c == '.') {
                ++c;
            }
        } else if (is_name_start(ch)) {
            read_name_token(lexer);
            continue;
        } else if (ch == '@') {
            ++c;
            lexer.attribute_next = true;
            after = last_token::opening;
        } else if (ch == '*') {
            ++c;
            // A name test when an operand may come; else multiplication.
            after = lexer.before == last_token::other ? last_token::opening : last_token::other;
            lexer.attribute_next = false;
        } else if (ch == '.') {
            c += c[1] == '.' ? 2 : 1;
        } else if (ch == ')' || ch == ']') {
            ++c;
        } else {
            // "(", "[", ",", "/", "//", "|", "+", "-", "=", "!=", "<", "<=", ">", ">=".
            lexer.reading.whole = lexer.reading.whole && std::strchr("([,/|+-=!<>", ch) != nullptr;
            ++c;
            after = last_token::opening;
        }
        lexer.before = after;
    }
    return std::move(lexer.reading);
}

std::string expanded(const std::string &text) {
    return text.find('/') != std::string::npos ? text : "//" + text;
}

std::string name_of_plain(const std::string &text) {
    const char *name = text.compare(0, 2, "//") == 0 ? text.c_str() + 2 : text.c_str();
    return xmlValidateNCName(BAD_CAST name, 0) == 0 ? std::string(name) : std::string();
}

std::string last_local_name(std::string_view argument) {
    std::size_t slash = argument.rfind('/');
    std::string_view step = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
    std::size_t colon = step.find(':');
    if (colon != std::string_view::npos) {
        step.remove_prefix(colon + 1);
    }
    bool name = !step.empty() && std::all_of(step.begin(), step.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return std::isalnum(byte) || c == '_' || c == '-' || c == '.' || byte >= 0x80;
    });
    return name ? std::string(step) : std::string();
}

} // namespace

namespace {

// Whether text[from, to) is a name as the split below takes one.
bool is_simple_name(const std::string &text, std::size_t from, std::size_t to) {
    if (from >= to ||
        !(std::isalpha(static_cast<unsigned char>(text[from])) || text[from] == '_')) {
        return false;
    }
    for (std::size_t at = from + 1; at < to; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (!std::isalnum(byte) && byte != '_' && byte != '.' && byte != '-') {
            return false;
        }
    }
    return true;
}

// The split of expression as P/axis::N, where P holds no union (which binds
// looser than the slash) and ends in no slash, and N is a name, a prefixed
// name, * or prefix:*; anything else stays whole.
element_argument::sibling_step sibling_step_of(const std::string &expression) {
    element_argument::sibling_step step;
    if (expression.find('|') != std::string::npos) {
        return step;
    }
    std::size_t following = expression.rfind("/following-sibling::");
    std::size_t preceding = expression.rfind("/preceding-sibling::");
    std::size_t slash = following == std::string::npos   ? preceding
                        : preceding == std::string::npos ? following
                                                         : std::max(following, preceding);
    if (slash == std::string::npos || slash == 0 || expression[slash - 1] == '/') {
        return step;
    }
    std::size_t test = slash + std::strlen("/following-sibling::");
    std::size_t colon = expression.find(':', test);
    std::size_t local = colon == std::string::npos ? test : colon + 1;
    if ((colon != std::string::npos && !is_simple_name(expression, test, colon)) ||
        !(expression.compare(local, std::string::npos, "*") == 0 ||
          is_simple_name(expression, local, expression.size()))) {
        return step;
    }
    step.context = expression.substr(0, slash);
    step.following = slash == following;
    step.prefix = colon == std::string::npos ? "" : expression.substr(test, colon - test);
    step.local = expression.substr(local);
    return step;
}

} // namespace

element_argument::element_argument(std::string given)
    : text(std::move(given)), expression(expanded(text)), plainer(plainer_form(text.c_str())),
      plain_name(name_of_plain(text)), last_name(last_local_name(text)),
      needs_document_order(text.find_first_of("[(|") != std::string::npos) {
    xpath_reading reading = read_xpath(text.c_str());
    prefixes = std::move(reading.prefixes);
    if (reading.whole && !reading.own_prefix) {
        element_tests = std::move(reading.element_tests);
    }
    sibling = sibling_step_of(expression);
}

std::string with_prefix(const element_argument &argument, const std::string &prefix) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at : argument.element_tests) {
        out.append(argument.text, from, at - from);
        out += prefix;
        out += ':';
        from = at;
    }
    if (out.empty()) {
        return out;
    }
    out.append(argument.text, from);
    return out;
}

std::vector<element_argument> read_element_arguments(char *const *texts, int count) {
    std::vector<element_argument> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.emplace_back(texts[i]);
    }
    return arguments;
}
