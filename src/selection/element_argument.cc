#include "element_argument.h"

#include "spelling.h"
#include "xpath_tokens.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// What the tokens tell the notes: the places of the element name tests
// (in the argument's text, offset bytes before it in the expression), and
// the prefixes.
struct xpath_reading {
    std::vector<std::size_t> element_tests;
    std::vector<std::string> prefixes;
    bool whole = true;       // every byte was a token
    bool own_prefix = false; // an element name test has a prefix
};

xpath_reading read_tokens(std::string_view expression, const std::vector<xpath_token> &tokens,
                          std::size_t offset) {
    xpath_reading reading;
    for (const xpath_token &token : tokens) {
        if (token.prefix_end > token.prefix_begin) {
            reading.prefixes.emplace_back(
                expression.substr(token.prefix_begin, token.prefix_end - token.prefix_begin));
        }
        if (token.kind == token_kind::unknown || token.kind == token_kind::unfinished) {
            reading.whole = false;
        } else if (token.kind == token_kind::name_test) {
            if (token.prefixed) {
                reading.own_prefix = true;
            } else if (!token.attribute) {
                reading.element_tests.push_back(token.begin - offset);
            }
        }
    }
    return reading;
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

// Whether the expression is a union at its top: a "|" outside literals,
// brackets and parentheses.
bool is_union(std::string_view expression, const std::vector<xpath_token> &tokens) {
    int depth = 0;
    for (const xpath_token &token : tokens) {
        if (token.kind != token_kind::punctuation) {
            continue;
        }
        char c = expression[token.begin];
        depth += c == '(' || c == '[' ? 1 : c == ')' || c == ']' ? -1 : 0;
        if (c == '|' && depth == 0) {
            return true;
        }
    }
    return false;
}

// The split of expression as P/axis::N, where P holds no union (which binds
// looser than the slash) and ends in no slash, and N is a name, a prefixed
// name, * or prefix:*: the last four tokens; anything else stays whole.
element_argument::sibling_step sibling_step_of(const std::string &expression,
                                               const std::vector<xpath_token> &tokens) {
    element_argument::sibling_step step;
    std::size_t count = tokens.size();
    if (count < 4 || is_union(expression, tokens)) {
        return step;
    }
    const xpath_token &slash = tokens[count - 4];
    const xpath_token &axis = tokens[count - 3];
    const xpath_token &name = tokens[count - 1];
    std::string_view axis_name = token_text(expression, axis);
    if (token_text(expression, slash) != "/" || slash.begin == 0 ||
        expression[slash.begin - 1] == '/' || axis.spaced || tokens[count - 2].spaced ||
        tokens[count - 2].kind != token_kind::axis_colons || name.spaced ||
        name.end != expression.size() ||
        (axis_name != "following-sibling" && axis_name != "preceding-sibling")) {
        return step;
    }
    std::size_t test = name.begin;
    std::size_t colon = expression.find(':', test);
    std::size_t local = colon == std::string::npos ? test : colon + 1;
    if ((colon != std::string::npos && !is_simple_name(expression, test, colon)) ||
        !(expression.compare(local, std::string::npos, "*") == 0 ||
          is_simple_name(expression, local, expression.size()))) {
        return step;
    }
    step.context = expression.substr(0, slash.begin);
    step.following = axis_name == "following-sibling";
    step.prefix = colon == std::string::npos ? "" : expression.substr(test, colon - test);
    step.local = expression.substr(local);
    return step;
}

} // namespace

namespace {

// Whether the token ends a step or an operand, so that a "/" after it
// divides steps rather than opening a path of its own.
bool ends_operand(const std::string &expression, const xpath_token &token) {
    switch (token.kind) {
    case token_kind::name_test:
    case token_kind::star:
    case token_kind::literal:
    case token_kind::number:
    case token_kind::variable:
        return true;
    case token_kind::punctuation: {
        std::string_view text(expression.data() + token.begin, token.end - token.begin);
        return text == "]" || text == ")" || text == "." || text == "..";
    }
    default:
        return false;
    }
}

// libxml2 (2.9.14) reads a step after a path's opening "/" only when it
// begins with an ASCII letter, "_", ".", "@" or "*": "/中" does not compile,
// though it is the path /child::中. Each such step gets its axis written
// out, which is the same path; nothing else changes.
std::string with_child_axis(const std::string &expression) {
    std::vector<xpath_token> tokens = read_xpath_tokens(expression);
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const xpath_token &step = tokens[i];
        const xpath_token &slash = tokens[i - 1];
        bool opens_path = slash.kind == token_kind::punctuation && slash.end - slash.begin == 1 &&
                          expression[slash.begin] == '/' &&
                          (i == 1 || !ends_operand(expression, tokens[i - 2]));
        if (opens_path && step.kind == token_kind::name_test && !step.attribute &&
            static_cast<unsigned char>(expression[step.begin]) >= 0x80) {
            out.append(expression, from, step.begin - from);
            out += "child::";
            from = step.begin;
        }
    }
    if (from == 0) {
        return expression;
    }
    out.append(expression, from);
    return out;
}

} // namespace

element_argument::element_argument(std::string given)
    : text(std::move(given)), expression(element_expression(text)), plain_name(name_of_plain(text)),
      last_name(last_local_name(text)),
      needs_document_order(text.find_first_of("[(|") != std::string::npos) {
    std::vector<xpath_token> tokens = read_xpath_tokens(expression);
    // The expansion's "//" is the first token when there is one.
    std::size_t offset = expression.size() - text.size();
    xpath_reading reading = read_tokens(expression, tokens, offset);
    prefixes = std::move(reading.prefixes);
    if (reading.whole && !reading.own_prefix) {
        element_tests = std::move(reading.element_tests);
    }
    plainer = plainer_form(expression, std::span(tokens).subspan(offset != 0 ? 1 : 0), text);
    stream = read_stream_program(expression, tokens, text);
    sibling = sibling_step_of(expression, tokens);
    // What libxml2 is handed, once everything above has read the argument's
    // own spelling.
    expression = with_child_axis(expression);
    if (!sibling.context.empty()) {
        sibling.context = with_child_axis(sibling.context);
    }
}

std::string element_expression(const std::string &text) {
    return text.find('/') != std::string::npos ? text : "//" + text;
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
