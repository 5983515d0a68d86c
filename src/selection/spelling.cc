/*
 * Rebuilds an XPath argument from its tokens and shortens it by plain text replacement. The tokens
 * are first joined without needless spaces; then long axis forms, two fixed predicates and outer
 * parentheses are rewritten in a set order, because later patterns rely on what earlier ones
 * leave. An empty result means there is no other spelling to offer.
 */
#include "spelling.h"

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
        // The search resumes behind the inserted text, so a replacement is not scanned again.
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
            // An axis that does not begin a step stays, and the search must move past it or it
            // would find the same place forever.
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
    std::string_view text(argument);
    return plainer_form(text, read_xpath_tokens(text), text);
}

std::string plainer_form(std::string_view source, std::span<const xpath_token> tokens,
                         std::string_view argument) {
    std::string text;
    for (const xpath_token &token : tokens) {
        if (token.kind == token_kind::literal || token.kind == token_kind::unfinished) {
            return {}; // literals belong to predicates that cannot stream
        }
        std::string_view bytes = token_text(source, token);
        // A space stays only between two tokens neither of which is
        // punctuation: "//a or //b" keeps the one that makes it an expression.
        if (token.spaced && !text.empty() && !is_punctuation(text.back()) &&
            !is_punctuation(bytes.front())) {
            text += ' ';
        }
        text += bytes;
    }
    replace_all(text, "/descendant-or-self::node()/", "//");
    // Has to run before the next replacement: "//descendant::a" becomes "//a" here, while matching
    // "/descendant::" first would leave "///a".
    replace_all(text, "//descendant::", "//");
    replace_all(text, "/descendant::", "//");
    drop_axis(text, "child::", "");
    drop_axis(text, "attribute::", "@");
    replace_all(text, "[count(*)=0]", "[not(*)]");
    replace_all(text, "[true()]", "");
    // One pair goes per pass, and only if the first parenthesis closes at the last byte: "((//a))"
    // ends as "//a", but in "(//a)|(//b)" it closes at 4, so both pairs stay.
    while (text.size() > 2 && text.front() == '(' && closing_parenthesis(text) == text.size() - 1) {
        text = text.substr(1, text.size() - 2);
    }
    return text == argument ? std::string() : text;
}
