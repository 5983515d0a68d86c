/*
 * Builds other spellings of an XPath expression by working on its text, without libxml2.
 * with_prefix goes through the tokens once and puts a prefix before element names, using the token
 * before and the characters after to tell those from operators, functions, axes and attributes.
 * plainer_form first removes needless spaces, then makes a fixed series of replacements whose
 * order matters. Both return an empty string when they give up or when nothing changed, so a
 * caller must test for that before using the result.
 */
#include "spelling.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool is_name_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool is_name_character(unsigned char c) {
    return is_name_start(c) || std::isdigit(c) || c == '-' || c == '.';
}

} // namespace

// With the prefix x, "a/b[@c]" becomes "x:a/x:b[@c]": the attribute keeps its name, because a name
// without a prefix means no namespace for an attribute, and for an element in XPath 1.0 as well,
// which is why elements need one.
std::string with_prefix(const char *expression, const std::string &prefix) {
    // What the last token allows next: after none of these, a name is an
    // operator (and, or, mod, div) and "*" multiplies.
    enum class last { nothing, opening, other };
    // Only other is ever tested: at the start and after an opening token alike, an operand may
    // come.
    last before = last::nothing;
    bool attribute_next = false;
    bool rewritten = false;
    std::string out;
    const char *c = expression;
    auto skip_space = [](const char *at) {
        while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') {
            ++at;
        }
        return at;
    };
    while (*c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            out += *c++;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            const char *close = std::strchr(c + 1, *c);
            if (!close) {
                // Gives up, as it also does further down on a name that already has a prefix and
                // on a character it does not know.
                return "";
            }
            out.append(c, close + 1);
            c = close + 1;
            before = last::other;
            continue;
        }
        if (ch == '$') {
            out += *c++;
            // The colon is taken along, so that a variable's prefixed name passes through whole
            // and is not read as an element.
            while (is_name_character(static_cast<unsigned char>(*c)) || *c == ':') {
                out += *c++;
            }
            before = last::other;
            continue;
        }
        // A dot begins a number only when a digit follows; otherwise it is left for the step "."
        // or ".." below.
        if (std::isdigit(ch) || (ch == '.' && std::isdigit(static_cast<unsigned char>(c[1])))) {
            while (std::isdigit(static_cast<unsigned char>(*c)) || *c == '.') {
                out += *c++;
            }
            before = last::other;
            continue;
        }
        if (is_name_start(ch)) {
            const char *start = c;
            while (is_name_character(static_cast<unsigned char>(*c))) {
                ++c;
            }
            std::string_view name(start, static_cast<std::size_t>(c - start));
            bool prefixed = c[0] == ':' && c[1] != ':';
            if (prefixed) {
                ++c;
                if (*c == '*') {
                    ++c;
                } else {
                    while (is_name_character(static_cast<unsigned char>(*c))) {
                        ++c;
                    }
                }
            }
            std::string_view token(start, static_cast<std::size_t>(c - start));
            const char *next = skip_space(c);
            // In "a div b" the name a leaves other behind, so div is copied as an operator and
            // sets opening, and b is an element again: "x:a div x:b".
            if (before == last::other) {
                out += token; // an operator name
                before = last::opening;
            } else if (*next == '(') {
                out += token; // a function or a node type
                // The parenthesis itself comes round next and sets opening, so names among the
                // arguments are read as operands.
                before = last::other;
            } else if (next[0] == ':' && next[1] == ':') {
                out += token; // an axis
                attribute_next = name == "attribute" || name == "namespace";
                out.append(c, next + 2);
                c = next + 2;
                before = last::opening;
                // Goes past the reset below, since attribute_next has to last until the name after
                // the axis.
                continue;
            } else if (prefixed) {
                return "";
            } else if (attribute_next) {
                out += token;
                before = last::other;
            } else {
                out += prefix + ":";
                out += token;
                rewritten = true;
                before = last::other;
            }
            attribute_next = false;
            continue;
        }
        if (ch == '@') {
            out += *c++;
            attribute_next = true;
            before = last::opening;
            continue;
        }
        if (ch == '*') {
            out += *c++;
            // A name test when an operand may come; else multiplication.
            before = before == last::other ? last::opening : last::other;
            attribute_next = false;
            continue;
        }
        if (ch == '.') {
            out += *c++;
            if (*c == '.') {
                out += *c++;
            }
            before = last::other;
            continue;
        }
        if (ch == ')' || ch == ']') {
            out += *c++;
            before = last::other;
            continue;
        }
        // "(", "[", ",", "/", "//", "|", "+", "-", "=", "!=", "<", "<=", ">", ">=".
        if (!std::strchr("([,/|+-=!<>", ch)) {
            return "";
        }
        // Operators of two characters pass through here one character at a time; both halves leave
        // opening behind.
        out += *c++;
        before = last::opening;
    }
    return rewritten ? out : "";
}

namespace {

bool is_punctuation(char c) {
    return std::strchr("/|[]()@:*", c) != nullptr;
}

// The search goes on after the inserted text, so a match that a replacement creates with what
// precedes it is not found in the same call.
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
        // An axis name that is only the tail of a longer name is passed over. After a replacement
        // the search resumes at the same place, which ends because no replacement contains the
        // axis.
        if (begins_step(text, at)) {
            text.replace(at, axis.size(), replacement);
        } else {
            at += axis.size();
        }
    }
}

// Where the parenthesis that opens the text closes.
std::size_t closing_parenthesis(const std::string &text) {
    // The text must begin with "(": with any other first character the depth is 0 at once and the
    // result is 0.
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
            // The loop's own increment then lands on the first character after the spaces. A run
            // of spaces thus leaves one or none: "a [ b ]" becomes "a[b]".
            c = next - 1;
            continue;
        }
        text += *c;
    }
    if (text.find_first_of("'\"") != std::string::npos) {
        return {}; // literals belong to predicates that cannot stream
    }
    // The long form must go first: "/descendant-or-self::node()/descendant::a" becomes
    // "//descendant::a" here and "//a" on the next line. Were the single-slash form replaced
    // before the double-slash one, "//descendant::a" would end as "///a".
    replace_all(text, "/descendant-or-self::node()/", "//");
    replace_all(text, "//descendant::", "//");
    replace_all(text, "/descendant::", "//");
    drop_axis(text, "child::", "");
    drop_axis(text, "attribute::", "@");
    replace_all(text, "[count(*)=0]", "[not(*)]");
    replace_all(text, "[true()]", "");
    // Strips a pair only when it encloses everything: "((a))" becomes "a", but in "(a)|(b)" the
    // first parenthesis closes at 2, not at 6, and the text stays.
    while (text.size() > 2 && text.front() == '(' && closing_parenthesis(text) == text.size() - 1) {
        text = text.substr(1, text.size() - 2);
    }
    return text == argument ? std::string() : text;
}
