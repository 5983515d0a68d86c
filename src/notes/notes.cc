#include "notes.h"

#include "checked_allocator.h"
#include "error_handlers.h"
#include "name_distance.h"
#include "namespace_bindings.h"
#include "report.h"
#include "selection.h"
#include "shell_words.h"
#include "tree_walk.h"
#include "xml_handles.h"

#include <libxml/hash.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

bool names_a_file(const char *argument) {
    struct stat status {};
    return std::strcmp(argument, "-") == 0 ||
           (stat(argument, &status) == 0 && S_ISREG(status.st_mode));
}

// The command line again, rebuilt from its options, with every file
// argument taken out and the input redirected from file.
std::string command_with_input(const command_for_notes &options, char **arguments, int count,
                               bool normalize, const char *file) {
    std::string command = "fenwisk";
    if (normalize) {
        command += " -n";
    }
    if (options.preserve_formatting) {
        command += " --preserve-formatting";
    }
    if (options.relax_limits) {
        command += " --relax-limits";
    }
    for (const char *value : options.namespace_values) {
        command += " -N ";
        command += shell_word(value);
    }
    std::string elements;
    bool like_an_option = false;
    for (int i = 0; i < count; ++i) {
        if (!names_a_file(arguments[i])) {
            elements += ' ';
            elements += shell_word(arguments[i]);
            like_an_option |= arguments[i][0] == '-';
        }
    }
    if (elements.empty()) {
        elements = " ELEMENT";
    }
    return command + (like_an_option ? " --" : "") + elements + " < " + shell_word(file);
}

// The document's own prefix for the namespace, or the first letter of its
// host name ("m" for http://maven.apache.org/...).
std::string suggested_prefix(const char *uri, const char *prefix) {
    if (prefix) {
        return prefix;
    }
    const char *host = std::strstr(uri, "://");
    host = host ? host + 3 : uri;
    if (std::strncmp(host, "www.", 4) == 0) {
        host += 4;
    }
    return std::isalpha(static_cast<unsigned char>(*host))
               ? std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(*host))))
               : std::string("n");
}

// The name of an argument that is a plain name or //name; else null.
const char *plain_name(const char *argument) {
    const char *name = std::strncmp(argument, "//", 2) == 0 ? argument + 2 : argument;
    return xmlValidateNCName(BAD_CAST name, 0) == 0 ? name : nullptr;
}

// An expression as the shell needs it written: quoted unless it is made of
// name characters alone.
std::string shell_expression(const std::string &expression) {
    return shell_quoted(expression, "_-.:");
}

bool is_name_start(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool is_name_character(unsigned char c) {
    return is_name_start(c) || std::isdigit(c) || c == '-' || c == '.';
}

// The expression with prefix: written before every element name test, the
// way an XPath 1.0 lexer tells name tests from function, axis, node type,
// variable and operator names. Empty when a name test has a prefix of its
// own, when none is an element name test, or when the expression cannot be
// read.
std::string with_prefix(const char *expression, const std::string &prefix) {
    // What the last token allows next: after none of these, a name is an
    // operator (and, or, mod, div) and "*" multiplies.
    enum class last { nothing, opening, other };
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
                return "";
            }
            out.append(c, close + 1);
            c = close + 1;
            before = last::other;
            continue;
        }
        if (ch == '$') {
            out += *c++;
            while (is_name_character(static_cast<unsigned char>(*c)) || *c == ':') {
                out += *c++;
            }
            before = last::other;
            continue;
        }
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
            if (before == last::other) {
                out += token; // an operator name
                before = last::opening;
            } else if (*next == '(') {
                out += token; // a function or a node type
                before = last::other;
            } else if (next[0] == ':' && next[1] == ':') {
                out += token; // an axis
                attribute_next = name == "attribute" || name == "namespace";
                out.append(c, next + 2);
                c = next + 2;
                before = last::opening;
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
        out += *c++;
        before = last::opening;
    }
    return rewritten ? out : "";
}

// The first element (in document order) of that local name in a namespace.
const xmlNode *first_in_a_namespace(const xmlDoc *doc, const xmlChar *name) {
    for (xmlNode *node = doc->children; node;
         node = next_in_walk(node, doc, node->type == XML_ELEMENT_NODE)) {
        if (node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
            (!name || xmlStrEqual(node->name, name))) {
            return node;
        }
    }
    return nullptr;
}

struct prefix_search {
    const xmlChar *uri;
    const xmlChar *found;
};

// The prefix to suggest for the namespace: one that the command line binds
// to it already, else the document's own or the host's letter, numbered
// past any that the command line binds to something else.
std::string prefix_for(xmlXPathContext *bindings, const char *uri, const std::string &suggested) {
    prefix_search search{BAD_CAST uri, nullptr};
    if (bindings->nsHash) {
        xmlHashScan(
            bindings->nsHash,
            [](void *payload, void *data, const xmlChar *name) {
                auto *wanted = static_cast<prefix_search *>(data);
                if (!wanted->found &&
                    xmlStrEqual(static_cast<const xmlChar *>(payload), wanted->uri)) {
                    wanted->found = name;
                }
            },
            &search);
    }
    if (search.found) {
        return reinterpret_cast<const char *>(search.found);
    }
    std::string prefix = suggested;
    for (int n = 2; xmlXPathNsLookup(bindings, BAD_CAST prefix.c_str()); ++n) {
        prefix = suggested + std::to_string(n);
    }
    return prefix;
}

// Whether the rewritten argument selects something, with prefix bound to
// uri for the while; libxml2's messages are not wanted here.
bool selects_something(xmlXPathContext *context, const std::string &rewritten,
                       const std::string &prefix, const char *uri) {
    const xmlChar *bound = xmlXPathNsLookup(context, BAD_CAST prefix.c_str());
    XmlString kept(bound ? xmlStrdup(bound) : nullptr);
    if (xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), BAD_CAST uri) != 0) {
        return false;
    }
    XmlString expression = make_element_expression(rewritten.c_str());
    XPathObjectPtr result;
    {
        libxml2_messages_dropped quiet;
        result.reset(expression ? xmlXPathEvalExpression(expression.get(), context) : nullptr);
    }
    xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), kept.get());
    return result && result->type == XPATH_NODESET && result->nodesetval &&
           result->nodesetval->nodeNr > 0;
}

// The argument in quotes, built by appending: GCC 12 at -O3 warns
// (-Wrestrict, wrongly) on "'" + std::string(argument), inlined.
std::string quoted(const char *argument) {
    std::string text = "'";
    text += argument;
    text += '\'';
    return text;
}

std::string namespace_note_text(const char *argument, const char *uri, const std::string &prefix,
                                const std::string &rewritten) {
    const char *name = plain_name(argument);
    std::string whose = name ? std::string("the document's ") + name + " elements"
                             : std::string("the elements it names");
    return quoted(argument) + " selects nothing: " + whose + " are in the namespace " + uri +
           "; bind a prefix to it, as in -N " + shell_word(prefix + "=" + uri) + " " +
           shell_expression(rewritten);
}

// The namespace note, for an argument that selected nothing and would in
// a namespace of the document; empty when it cannot be rewritten.
std::string namespace_note_for(xmlXPathContext *context, const char *argument, const char *uri,
                               const char *document_prefix) {
    std::string prefix = prefix_for(context, uri, suggested_prefix(uri, document_prefix));
    std::string rewritten = with_prefix(argument, prefix);
    if (rewritten.empty()) {
        return {};
    }
    return namespace_note_text(argument, uri, prefix, rewritten);
}

std::string near_name_note(const char *argument, const std::string &near) {
    return quoted(argument) + " selects nothing; the document has " + near + " elements";
}

// The local name an argument's last step names (x for x, //x, /a/p:x),
// or empty when it ends in anything else.
std::string_view last_local_name(std::string_view argument) {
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
    return name ? step : std::string_view();
}

// Whether another argument of the run selected elements of the name that
// argument i found none of: a mixed set of files needs both spellings, and
// the note would tell the user to do what they did.
bool named_by_another(char **arguments, const std::vector<argument_outcome> &outcomes,
                      std::size_t i) {
    std::string_view name = last_local_name(arguments[i]);
    if (name.empty()) {
        return false;
    }
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
        if (j != i && outcomes[j] == argument_outcome::selected &&
            last_local_name(arguments[j]) == name) {
            return true;
        }
    }
    return false;
}

} // namespace

void note_terminal_input(const command_for_notes &command, char **arguments, int count,
                         bool normalize) {
    report_note(
        "reading the document from the terminal; end it with Ctrl-D, or redirect a file: %s",
        command_with_input(command, arguments, count, normalize, "file.xml").c_str());
}

argument_sighting sight_in_tree(xmlXPathContext *context, const xmlDoc *doc,
                                bool elements_in_a_namespace, const char *argument) {
    argument_sighting sighting;
    const char *name = plain_name(argument);
    if (elements_in_a_namespace) {
        // A name: where the first element of that name is. A path: the
        // namespace of the root, or of the first element that has one.
        const xmlNode *element = first_in_a_namespace(doc, name ? BAD_CAST name : nullptr);
        if (!name) {
            const xmlNode *root = xmlDocGetRootElement(doc);
            element = root && root->ns && root->ns->href ? root : element;
        }
        if (element) {
            const char *uri = reinterpret_cast<const char *>(element->ns->href);
            const char *document_prefix = reinterpret_cast<const char *>(element->ns->prefix);
            std::string prefix = prefix_for(context, uri, suggested_prefix(uri, document_prefix));
            std::string rewritten = with_prefix(argument, prefix);
            // A name is known to select its elements; a path is tried.
            if (!rewritten.empty() &&
                (name || selects_something(context, rewritten, prefix, uri))) {
                note_namespace(sighting, element->ns->href, element->ns->prefix);
                return sighting;
            }
        }
    }
    if (!name) {
        return sighting;
    }
    std::unordered_set<const xmlChar *> seen;
    for (xmlNode *node = doc->children; node && sighting.near_distance > 0;
         node = next_in_walk(node, doc, node->type == XML_ELEMENT_NODE)) {
        if (node->type != XML_ELEMENT_NODE || !seen.insert(node->name).second ||
            xmlStrEqual(node->name, BAD_CAST name)) {
            continue;
        }
        int distance = near_name_distance(name, reinterpret_cast<const char *>(node->name));
        if (distance < sighting.near_distance) {
            sighting.near_distance = distance;
            sighting.near_name = reinterpret_cast<const char *>(node->name);
        }
    }
    return sighting;
}

namespace {

std::string nothing_selected_note(const char *argument, const argument_sighting &sighting,
                                  const std::vector<namespace_binding> &bindings) {
    if (sighting.seen) {
        XPathContextPtr context(xmlXPathNewContext(nullptr));
        if (!context) {
            die_out_of_memory();
        }
        register_namespaces(context.get(), bindings);
        return namespace_note_for(context.get(), argument, sighting.uri.c_str(),
                                  sighting.prefix.empty() ? nullptr : sighting.prefix.c_str());
    }
    return sighting.near_name.empty() ? std::string()
                                      : near_name_note(argument, sighting.near_name);
}

} // namespace

void note_nothing_selected(const char *subject, char **arguments,
                           const std::vector<argument_outcome> &outcomes,
                           const argument_sighting *sightings,
                           const std::vector<namespace_binding> &bindings) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i] != argument_outcome::selected_nothing ||
            named_by_another(arguments, outcomes, i)) {
            continue;
        }
        std::string note = nothing_selected_note(arguments[i], sightings[i], bindings);
        if (!note.empty()) {
            report_note("%s%s%s", subject ? subject : "", subject ? ": " : "", note.c_str());
        }
    }
}

void note_file_arguments(const command_for_notes &command, char **arguments, int count,
                         bool normalize, const argument_outcome *outcomes) {
    for (int i = 0; i < count; ++i) {
        if ((outcomes && outcomes[i] == argument_outcome::selected) ||
            !names_a_file(arguments[i])) {
            continue;
        }
        bool dash = std::strcmp(arguments[i], "-") == 0;
        report_note(
            "'%s' is taken as an element name; the document is %sread from standard input: %s",
            arguments[i], dash ? "always " : "",
            command_with_input(command, arguments, count, normalize,
                               dash ? "file.xml" : arguments[i])
                .c_str());
    }
}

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

std::string whole_document_note(const char *argument, const char *reason,
                                const std::string &streaming_form) {
    std::string note = quoted(argument) + " took the whole document into memory (" + reason + ")";
    if (!streaming_form.empty()) {
        note += "; '" + streaming_form + "' does the same and streams";
    }
    return note;
}
