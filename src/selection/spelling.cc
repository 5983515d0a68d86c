#include "spelling.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool is_punctuation(char c) {
    return std::strchr("/|[]()@:*", c) != nullptr;
}

void replace_all(std::string &text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Where a step can begin: the start, or after / | ( [.
bool begins_step(const std::string &text, std::size_t at) {
    return at == 0 || std::strchr("/|([", text[at - 1]) != nullptr;
}

void drop_axis(std::string &text, std::string_view axis, std::string_view replacement) {
    for (std::size_t at = text.find(axis); at != std::string::npos; at = text.find(axis, at)) {
        if (begins_step(text, at)) {
            text.replace(at, axis.size(), replacement);
        } else {
            at += axis.size();
        }
    }
}

// Where the parenthesis that opens the text closes.
std::size_t closing_parenthesis(const std::string &text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
        if (depth == 0) {
            return at;
        }
    }
    return std::string::npos;
}

} // namespace

std::string plainer_form(const char *argument) {
    std::string text;
    // Spaces go only where a neighbour is punctuation, outside literals:
    // "//a or //b" keeps the space that makes it an expression.
    for (const char *c = argument; *c; ++c) {
        if (*c == '\'' || *c == '"') {
            const char *close = std::strchr(c + 1, *c);
            if (!close) {
                return {};
            }
            text.append(c, close + 1);
            c = close;
            continue;
        }
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
            const char *next = c;
            while (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r') {
                ++next;
            }
            bool before = text.empty() || is_punctuation(text.back());
            bool after = *next == '\0' || is_punctuation(*next);
            if (!before && !after) {
                text += ' ';
            }
            c = next - 1;
            continue;
        }
        text += *c;
    }
    if (text.find_first_of("'\"") != std::string::npos) {
        return {}; // literals belong to predicates that cannot stream
    }
    replace_all(text, "/descendant-or-self::node()/", "//");
    replace_all(text, "//descendant::", "//");
    replace_all(text, "/descendant::", "//");
    drop_axis(text, "child::", "");
    drop_axis(text, "attribute::", "@");
    replace_all(text, "[count(*)=0]", "[not(*)]");
    replace_all(text, "[true()]", "");
    while (text.size() > 2 && text.front() == '(' && closing_parenthesis(text) == text.size() - 1) {
        text = text.substr(1, text.size() - 2);
    }
    return text == argument ? std::string() : text;
}
