/*
 * Reads an expression's tokens by recursive descent into a union of paths, each a list of steps
 * with their predicates, or settles on a reason for refusing it. One cursor into the token list is
 * shared by the reading methods: a failed reading usually leaves it where it stopped, because the
 * refusal is final, and it is set back only where another reading is tried. Predicate tests lie
 * flat in their step's vector and refer to each other by index, with -1 standing for failure. A
 * single refused path refuses the whole union.
 */
#include "stream_program.h"

#include <libxml/tree.h>

#include <cctype>
#include <cstring>

const char generic_stream_reason[] = "only paths of name tests stream, with an attribute step or "
                                     "[not(*)] last";

namespace {

const char predicate_reason[] =
    "only predicates decided at the start tag stream (@a, @a='v', a position [N], "
    "local-name()='x', namespace-uri()='u', and, or, not() of these), and [not(*)] last";
const char leaf_reason[] = "[not(*)] streams only on the last step, and not on an attribute";

// The copy gives libxml2 the terminated string it needs; the view may end in the middle of the
// expression.
bool is_ncname(std::string_view text) {
    std::string name(text);
    return xmlValidateNCName(BAD_CAST name.c_str(), 0) == 0;
}

// The bytes a name test may hold: NCName characters, ':' and '*'. A name
// test's token must end where they do.
bool in_name(char c) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are judged later by is_ncname.
    // The zero byte is excluded by hand because strchr would match its own terminator.
    return byte >= 0x80 || std::isalnum(byte) || (c != '\0' && std::strchr("_-.:*", c));
}

// Why a path with these bytes is not one of ours, once it is known not to be.
std::string refusal_reason(std::string_view text) {
    // The checks look for characters in the raw text, not for the place where reading stopped, so
    // their order decides which reason wins when several fit.
    if (text.find_first_of(" \t\r\n") != std::string_view::npos) {
        return "spaces in a path are left to XPath; write it without them to stream it";
    }
    if (text.find('[') != std::string_view::npos) {
        std::size_t leaf = text.find("[not(*)]");
        // "[not(*)]" is 8 bytes long. In "//a[not(*)]/b" it starts at 3 and 3 + 8 is not the size
        // 13, so the leaf reason is given; at the very end of the text the cause must be another
        // predicate.
        if (leaf != std::string_view::npos && leaf + 8 != text.size()) {
            return leaf_reason;
        }
        return predicate_reason;
    }
    if (text.find("::") != std::string_view::npos) {
        return "axes written out with :: are left to XPath; only /, // and @ stream";
    }
    if (text.find("..") != std::string_view::npos || text == "." || text.substr(0, 2) == "./" ||
        text.find("/.") != std::string_view::npos || text.find("|.") != std::string_view::npos) {
        return "the steps . and .. need the whole document";
    }
    if (text.find('(') != std::string_view::npos) {
        return "functions and node tests other than names need the whole document";
    }
    return generic_stream_reason;
}

// and, or, not(): a test of other tests.
program_test connective(test_kind kind, std::vector<int> operands) {
    program_test test;
    test.kind = kind;
    test.operands = std::move(operands);
    return test;
}

// Reads the program from the expression's tokens: paths, steps and
// predicates. Spaces are allowed only inside predicates.
struct program_reader {
    std::string_view text;
    const std::vector<xpath_token> &tokens;
    stream_program &program;
    // Index of the next unread token; equal to the token count once everything is read.
    std::size_t at = 0;
    std::string reason; // one other than the generic

    const xpath_token *next() const { return at < tokens.size() ? &tokens[at] : nullptr; }
    bool next_is(std::string_view word, bool spaced_too) const {
        const xpath_token *token = next();
        return token && (spaced_too || !token->spaced) && token_text(text, *token) == word;
    }
    // The next token, when it is word (spaces before it allowed).
    bool take(std::string_view word) {
        if (!next_is(word, true)) {
            return false;
        }
        ++at;
        return true;
    }
    // A keyword (and, or, not, a function), as a whole word.
    bool take_word(std::string_view word) {
        const xpath_token *token = next();
        // A name byte right behind the token means the word is only the start of a longer name.
        // The token is not null here, since next_is has already failed for a missing one.
        if (!next_is(word, true) || (token->end < text.size() && in_name(text[token->end]))) {
            return false;
        }
        ++at;
        return true;
    }
    // Whether the path ends right after the last token taken: at a "|" or
    // the end of the text, with no space before it.
    bool at_path_end() const {
        std::size_t end = at == 0 ? 0 : tokens[at - 1].end;
        const xpath_token *token = next();
        // In "//a |//b" the bar begins at 4 but the path ends at 3, so the path is refused; a
        // trailing space fails in the same way against the text's size.
        return token ? token->begin == end && token_text(text, *token) == "|" : end == text.size();
    }

    bool name_test(program_name_test &test);
    bool literal(std::string &value);
    bool operand(program_test &test);
    // Operands are added before the connective that names them, so a test's operands have lower
    // indices than the test itself.
    int add(std::vector<program_test> &tests, program_test test) {
        tests.push_back(std::move(test));
        return static_cast<int>(tests.size()) - 1;
    }
    int primary(std::vector<program_test> &tests);
    int connected(std::vector<program_test> &tests, test_kind kind, std::string_view word,
                  int (program_reader::*part)(std::vector<program_test> &));
    int conjunction(std::vector<program_test> &tests) {
        return connected(tests, test_kind::all, "and", &program_reader::primary);
    }
    // "or" joins conjunctions, so "and" binds tighter: "@a or @b and @c" gives tests 0, 1 and 2
    // for the attributes, 3 for all of {1, 2} and 4 for any of {0, 3}.
    int disjunction(std::vector<program_test> &tests) {
        return connected(tests, test_kind::any, "or", &program_reader::conjunction);
    }
    bool predicate(program_step &step);
    bool predicates(program_path &path);
    bool step(program_path &path, bool first);
    bool path(program_path &path);
};

// A name test right here: name, p:name, * or p:*, its bytes all one token.
bool program_reader::name_test(program_name_test &test) {
    const xpath_token *token = next();
    // Names that were read as function or axis names are accepted too. If a "(" or "::" really
    // follows, it is left unread and makes the caller's next check fail, as with "//text()" at the
    // end of the path.
    if (!token || token->spaced ||
        (token->kind != token_kind::name_test && token->kind != token_kind::star &&
         token->kind != token_kind::function_name && token->kind != token_kind::axis_name) ||
        (token->end < text.size() && in_name(text[token->end]))) {
        return false;
    }
    std::string_view name = token_text(text, *token);
    ++at;
    if (name == "*") {
        test.any_namespace = true;
        return true;
    }
    std::size_t colon = name.find(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    // For p:* the local name stays empty, which stands for any local name, while the prefix still
    // limits the namespace.
    if (local != "*") {
        if (!is_ncname(local)) {
            return false;
        }
        test.local = local;
    }
    if (colon == std::string_view::npos) {
        return true;
    }
    if (!is_ncname(name.substr(0, colon))) {
        return false;
    }
    test.prefix = name.substr(0, colon);
    // Recorded at once, so the prefix stays listed even if the path is refused further on.
    program.prefixes.push_back(test.prefix);
    return true;
}

bool program_reader::literal(std::string &value) {
    const xpath_token *token = next();
    if (!token || token->kind != token_kind::literal) {
        return false;
    }
    // Cuts off the quote at each end.
    value = text.substr(token->begin + 1, token->end - token->begin - 2);
    ++at;
    return true;
}

// @name, local-name() or namespace-uri(): what a literal is compared with.
bool program_reader::operand(program_test &test) {
    if (take("@")) {
        test.kind = test_kind::attribute;
        test.attribute.attribute = true;
        return name_test(test.attribute);
    }
    for (auto [function, kind] : {std::pair{"local-name", test_kind::local_name},
                                  std::pair{"namespace-uri", test_kind::namespace_uri}}) {
        std::size_t from = at;
        if (take_word(function) && take("(") && take(")")) {
            test.kind = kind;
            return true;
        }
        // "local-name(.)" has already taken two tokens when it fails, so the cursor goes back
        // before the next function is tried.
        at = from;
    }
    return false;
}

int program_reader::primary(std::vector<program_test> &tests) {
    std::size_t from = at;
    if (take_word("not") && take("(")) {
        int inner = disjunction(tests);
        if (inner < 0 || !take(")")) {
            return -1;
        }
        return add(tests, connective(test_kind::negation, {inner}));
    }
    // Undoes a "not" that had no parenthesis behind it. Once "not(" has been taken, a failure
    // inside is final.
    at = from;
    if (take("(")) {
        int inner = disjunction(tests);
        // Parentheses add no test of their own; the index of the inner one is passed on.
        return inner >= 0 && take(")") ? inner : -1;
    }
    program_test test;
    std::string value;
    if (literal(value)) {
        // 'v'=@a and the like: = is symmetric.
        if (!take("=") || !operand(test)) {
            return -1;
        }
        test.kind = test.kind == test_kind::attribute ? test_kind::attribute_value : test.kind;
        test.literal = value;
        return add(tests, std::move(test));
    }
    if (!operand(test)) {
        return -1;
    }
    if (take("=")) {
        if (!literal(test.literal)) {
            return -1;
        }
        // A comparison turns the attribute's presence test into a value test; the two function
        // kinds already imply a comparison and stay as they are.
        test.kind = test.kind == test_kind::attribute ? test_kind::attribute_value : test.kind;
    } else if (test.kind != test_kind::attribute) {
        return -1; // a function's string alone
    }
    return add(tests, std::move(test));
}

int program_reader::connected(std::vector<program_test> &tests, test_kind kind,
                              std::string_view word,
                              int (program_reader::*part)(std::vector<program_test> &)) {
    int first = (this->*part)(tests);
    if (first < 0) {
        return -1;
    }
    std::vector<int> operands{first};
    while (take_word(word)) {
        int following = (this->*part)(tests);
        if (following < 0) {
            return -1;
        }
        operands.push_back(following);
    }
    // A lone operand is returned as it is, so a connective built here has at least two.
    if (operands.size() == 1) {
        return first;
    }
    return add(tests, connective(kind, std::move(operands)));
}

// A predicate, from its [ on: a position or a test.
bool program_reader::predicate(program_step &step) {
    ++at; // [
    const xpath_token *token = next();
    if (token && token->kind == token_kind::number) {
        std::string_view digits = token_text(text, *token);
        // At most 8 digits are accepted, so the value fits 32 bits and stoul cannot overflow.
        // "[1.5]" and longer numbers become 0 and are refused below, as is "[0]", because 0 marks
        // a predicate that is a test.
        bool position =
            digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string_view::npos;
        auto value = position ? static_cast<std::uint32_t>(std::stoul(std::string(digits))) : 0;
        ++at;
        if (value == 0 || !take("]")) {
            return false;
        }
        step.predicates.push_back({value, -1, -1});
        return true;
    }
    // Predicates of the same step share this vector, so the index stays valid as later ones append
    // to it.
    int test = disjunction(step.tests);
    if (test < 0 || !take("]")) {
        return false;
    }
    step.predicates.push_back({0, -1, test});
    return true;
}

// A step's predicates, from its first [: false when one is not ours.
bool program_reader::predicates(program_path &path) {
    program_step &step = path.steps.back();
    while (next_is("[", false)) {
        if (step.test.attribute) {
            return false;
        }
        // Compared token by token, without spaces, before the general reading, which has no test
        // for a bare "*" and would refuse it.
        static constexpr std::string_view leaf[] = {"[", "not", "(", "*", ")", "]"};
        std::size_t matched = 0;
        while (matched < 6 && at + matched < tokens.size() &&
               (matched == 0 || !tokens[at + matched].spaced) &&
               token_text(text, tokens[at + matched]) == leaf[matched]) {
            ++matched;
        }
        if (matched == 6) {
            at += 6;
            // The leaf test must close its path: "//a[@x][not(*)]" passes, "//a[not(*)][1]" does
            // not.
            if (!at_path_end()) {
                reason = leaf_reason;
                return false;
            }
            path.leaf = true;
            return true;
        }
        // A following-sibling step may carry tests but no position. Reading back() is valid
        // because a successful predicate has just appended one.
        if (!predicate(step) || (step.following && step.predicates.back().position != 0)) {
            return false;
        }
    }
    return true;
}

bool program_reader::step(program_path &path, bool first) {
    program_step step;
    if (next_is("/", false) || next_is("//", false)) {
        step.descendant = token_text(text, *next()) == "//";
        ++at;
    } else if (!first || path.absolute) {
        return false;
    }
    if (!path.steps.empty() && path.steps.back().test.attribute) {
        return false; // a step after an attribute
    }
    // Without the "::" behind it, following-sibling is an ordinary element name and goes on to the
    // name test.
    if (next_is("following-sibling", false) && at + 1 < tokens.size() &&
        tokens[at + 1].kind == token_kind::axis_colons && !tokens[at + 1].spaced) {
        // Only after a name step: before it, the siblings of other nodes.
        if (step.descendant || path.steps.empty()) {
            return false;
        }
        step.following = true;
        at += 2;
    } else if (next_is("@", false)) {
        step.test.attribute = true;
        ++at;
    }
    if (!name_test(step.test)) {
        return false;
    }
    // Stored before its predicates are read, since predicates works on the path's last step.
    path.steps.push_back(std::move(step));
    return predicates(path);
}

// One path of the union, up to its "|" or the end.
bool program_reader::path(program_path &path) {
    // Only looks ahead; the first step takes the slash itself and learns from it whether it is a
    // descendant step.
    path.absolute = next_is("/", false) || next_is("//", false);
    for (bool first = true;; first = false) {
        if (!step(path, first)) {
            return false;
        }
        if (path.leaf || !(next_is("/", false) || next_is("//", false))) {
            break;
        }
    }
    return at_path_end();
}

} // namespace

bool stream_program::is_name_test() const {
    // True for "//a" and "//@a"; false for "/a", "//a[1]" and "//a|//b".
    return paths.size() == 1 && paths[0].absolute && !paths[0].leaf && paths[0].steps.size() == 1 &&
           paths[0].steps[0].descendant && paths[0].steps[0].predicates.empty();
}

stream_program read_stream_program(std::string_view expression,
                                   const std::vector<xpath_token> &tokens, std::string_view text) {
    stream_program program;
    program_reader reader{expression, tokens, program, 0, {}};
    for (;;) {
        // The reference stays valid during the call, because paths grows only here, between
        // readings.
        if (!reader.path(program.paths.emplace_back())) {
            // Paths read so far are dropped as well, but the prefixes are kept for the caller.
            program.paths.clear();
            program.refusal = reader.reason.empty() ? refusal_reason(text) : reader.reason;
            return program;
        }
        // A path that succeeded ended at a bar or at the end of the text, so no bar means the
        // union is complete. After a trailing bar, as in "//a|", the next path finds no name and
        // the whole is refused.
        if (!reader.take("|")) {
            return program;
        }
    }
}
