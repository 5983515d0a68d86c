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
std::string command_with_input(const command_for_notes &options,
                               std::span<const element_argument> arguments, bool normalize,
                               const char *file) {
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
    for (const element_argument &argument : arguments) {
        if (!names_a_file(argument.text.c_str())) {
            elements += ' ';
            elements += shell_word(argument.text.c_str());
            like_an_option |= argument.text[0] == '-';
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

// An expression as the shell needs it written: quoted unless it is made of
// name characters alone.
std::string shell_expression(const std::string &expression) {
    return shell_quoted(expression, "_-.:");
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
// to it already (the first in byte order when it binds several, so that
// every note of a run says the same, whatever the order of libxml2's hash
// table), else the document's own or the host's letter, numbered past any
// that the command line binds to something else.
std::string prefix_for(xmlXPathContext *bindings, const char *uri, const std::string &suggested) {
    prefix_search search{BAD_CAST uri, nullptr};
    if (bindings->nsHash) {
        xmlHashScan(
            bindings->nsHash,
            [](void *payload, void *data, const xmlChar *name) {
                auto *wanted = static_cast<prefix_search *>(data);
                if (xmlStrEqual(static_cast<const xmlChar *>(payload), wanted->uri) &&
                    (!wanted->found || xmlStrcmp(name, wanted->found) < 0)) {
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
    std::string expression = element_expression(rewritten);
    XPathObjectPtr result;
    {
        libxml2_messages_dropped quiet;
        result.reset(xmlXPathEvalExpression(BAD_CAST expression.c_str(), context));
    }
    xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), kept.get());
    return result && result->type == XPATH_NODESET && result->nodesetval &&
           result->nodesetval->nodeNr > 0;
}

// The argument in quotes, built by appending: GCC 12 at -O3 warns
// (-Wrestrict, wrongly) on "'" + std::string(argument), inlined.
std::string quoted(const element_argument &argument) {
    std::string text = "'";
    text += argument.text;
    text += '\'';
    return text;
}

// A note in two parts, so that a note gathered from many files can say how
// many between them.
struct note_text {
    std::string head;
    std::string tail;
};

note_text namespace_note_text(const element_argument &argument, const char *uri,
                              const std::string &prefix, const std::string &rewritten,
                              note_form form) {
    std::string whose = !argument.plain_name.empty()
                            ? "the document's " + argument.plain_name + " elements"
                            : std::string("the elements it names");
    std::string binding = prefix + "=" + uri;
    std::string advice;
    switch (form) {
    case note_form::filter:
        advice = "as in -N " + shell_word(binding) + " " + shell_expression(rewritten);
        break;
    case note_form::file_elements:
        advice = "as in -N " + shell_word(binding) + " -e " + shell_expression(rewritten);
        break;
    case note_form::editorconfig:
        advice = "in .editorconfig, as in fenwisk_namespaces = " + binding +
                 " with fenwisk_elements = " + rewritten;
        break;
    }
    return {quoted(argument) + " selects nothing",
            ": " + whose + " are in the namespace " + uri + "; bind a prefix to it, " + advice};
}

// The namespace note, for an argument that selected nothing and would in
// a namespace of the document; empty when it cannot be rewritten.
note_text namespace_note_for(xmlXPathContext *context, const element_argument &argument,
                             const char *uri, const char *document_prefix, note_form form) {
    std::string prefix = prefix_for(context, uri, suggested_prefix(uri, document_prefix));
    std::string rewritten = with_prefix(argument, prefix);
    if (rewritten.empty()) {
        return {};
    }
    return namespace_note_text(argument, uri, prefix, rewritten, form);
}

note_text near_name_note(const element_argument &argument, const std::string &near) {
    return {quoted(argument) + " selects nothing", "; the document has " + near + " elements"};
}

// Whether another argument of the run selected elements of the name that
// argument i found none of: a mixed set of files needs both spellings, and
// the note would tell the user to do what they did.
bool named_by_another(std::span<const element_argument> arguments,
                      std::span<const argument_result> results, std::size_t i) {
    const std::string &name = arguments[i].last_name;
    if (name.empty()) {
        return false;
    }
    for (std::size_t j = 0; j < results.size(); ++j) {
        if (j != i && results[j].outcome == argument_outcome::selected &&
            arguments[j].last_name == name) {
            return true;
        }
    }
    return false;
}

} // namespace

void note_terminal_input(const command_for_notes &command,
                         std::span<const element_argument> arguments, bool normalize) {
    report_note(
        "reading the document from the terminal; end it with Ctrl-D, or redirect a file: %s",
        command_with_input(command, arguments, normalize, "file.xml").c_str());
}

argument_sighting sight_in_tree(xmlXPathContext *context, const xmlDoc *doc,
                                bool elements_in_a_namespace, const element_argument &argument) {
    argument_sighting sighting;
    const char *name = argument.plain_name.empty() ? nullptr : argument.plain_name.c_str();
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

note_text nothing_selected_note(const element_argument &argument, const argument_sighting &sighting,
                                const std::vector<namespace_binding> &bindings, note_form form) {
    if (sighting.seen) {
        XPathContextPtr context(xmlXPathNewContext(nullptr));
        if (!context) {
            die_out_of_memory();
        }
        register_namespaces(context.get(), bindings);
        return namespace_note_for(context.get(), argument, sighting.uri.c_str(),
                                  sighting.prefix.empty() ? nullptr : sighting.prefix.c_str(),
                                  form);
    }
    return sighting.near_name.empty() ? note_text{} : near_name_note(argument, sighting.near_name);
}

void gather_note(run_notes &gathered, const char *subject, note_text note, std::size_t place,
                 std::size_t ordinal) {
    std::string file = subject ? subject : "-";
    std::lock_guard<std::mutex> hold(gathered.lock);
    for (run_notes::gathered &seen : gathered.notes) {
        if (seen.head == note.head && seen.tail == note.tail) {
            ++seen.files;
            seen.first = std::min(seen.first, file);
            if (place < seen.place) {
                seen.place = place;
                seen.ordinal = ordinal;
            }
            return;
        }
    }
    gathered.notes.push_back(
        {std::move(note.head), std::move(note.tail), std::move(file), 1, place, ordinal});
}

} // namespace

void note_nothing_selected(const char *subject, std::span<const element_argument> arguments,
                           std::span<const argument_result> results,
                           const std::vector<namespace_binding> &bindings, run_notes *gathered,
                           std::size_t place) {
    note_form form = gathered ? gathered->form : note_form::filter;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].outcome != argument_outcome::selected_nothing ||
            named_by_another(arguments, results, i)) {
            continue;
        }
        note_text note = nothing_selected_note(arguments[i], results[i].sighting, bindings, form);
        if (note.head.empty()) {
            continue;
        }
        if (gathered) {
            gather_note(*gathered, subject, std::move(note), place, i);
        } else {
            report_note("%s%s%s%s", subject ? subject : "", subject ? ": " : "", note.head.c_str(),
                        note.tail.c_str());
        }
    }
}

void say_run_notes(run_notes &notes) {
    std::stable_sort(notes.notes.begin(), notes.notes.end(),
                     [](const run_notes::gathered &a, const run_notes::gathered &b) {
                         return a.place != b.place ? a.place < b.place : a.ordinal < b.ordinal;
                     });
    for (const run_notes::gathered &note : notes.notes) {
        // A note about the file it names, as the file's own lines are.
        file_messages about(note.first.c_str(), nullptr);
        if (note.files == 1) {
            report_note("%s%s", note.head.c_str(), note.tail.c_str());
        } else {
            report_note("%s in %zu files, this one among them%s", note.head.c_str(), note.files,
                        note.tail.c_str());
        }
    }
    notes.notes.clear();
}

void note_file_arguments(const command_for_notes &command,
                         std::span<const element_argument> arguments, bool normalize,
                         std::span<const argument_result> results) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const char *text = arguments[i].text.c_str();
        if ((!results.empty() && results[i].outcome == argument_outcome::selected) ||
            !names_a_file(text)) {
            continue;
        }
        bool dash = std::strcmp(text, "-") == 0;
        report_note(
            "'%s' is taken as an element name; the document is %sread from standard input: %s",
            text, dash ? "always " : "",
            command_with_input(command, arguments, normalize, dash ? "file.xml" : text).c_str());
    }
}

std::string whole_document_note(const element_argument &argument, const char *reason,
                                const std::string &streaming_form) {
    std::string note = quoted(argument) + " took the whole document into memory (" + reason + ")";
    if (!streaming_form.empty()) {
        note += "; '" + streaming_form + "' does the same and streams";
    }
    return note;
}
