#include "hints.h"

#include "tree_walk.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What keep_options_for_notes was given.
struct options_for_notes {
    bool preserve_formatting = false;
    bool relax_limits = false;
    std::vector<const char *> namespace_values;
};
options_for_notes &kept_options() {
    static options_for_notes kept;
    return kept;
}

bool names_a_file(const char *argument) {
    struct stat status {};
    return std::strcmp(argument, "-") == 0 ||
           (stat(argument, &status) == 0 && S_ISREG(status.st_mode));
}

// The argument as the shell needs it written.
std::string shell_word(const char *argument) {
    bool plain = *argument != '\0';
    for (const char *c = argument; *c; ++c) {
        plain &= std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("_-./:@=", *c);
    }
    if (plain) {
        return argument;
    }
    std::string quoted = "'";
    for (const char *c = argument; *c; ++c) {
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return quoted + "'";
}

// The command line again, rebuilt from its options, with every file
// argument taken out and the input redirected from file.
std::string command_with_input(char **arguments, int count, bool normalize, const char *file) {
    const options_for_notes &options = kept_options();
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

const xmlNode *first_in_a_namespace(const xmlDoc *doc, const xmlChar *name) {
    for (xmlNode *node = doc->children; node;
         node = next_in_walk(node, doc, node->type == XML_ELEMENT_NODE)) {
        if (node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
            xmlStrEqual(node->name, name)) {
            return node;
        }
    }
    return nullptr;
}

// The document's own prefix for the namespace, or the first letter of its
// host name ("m" for http://maven.apache.org/...).
std::string suggested_prefix(const xmlNs *ns) {
    if (ns->prefix) {
        return reinterpret_cast<const char *>(ns->prefix);
    }
    const char *uri = reinterpret_cast<const char *>(ns->href);
    const char *host = std::strstr(uri, "://");
    host = host ? host + 3 : uri;
    if (std::strncmp(host, "www.", 4) == 0) {
        host += 4;
    }
    return std::isalpha(static_cast<unsigned char>(*host))
               ? std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(*host))))
               : std::string("n");
}

} // namespace

void keep_options_for_notes(const parsed_options &options) {
    kept_options() = {options.preserve_formatting, options.relax_limits, options.namespace_values};
}

void note_terminal_input(char **arguments, int count, bool normalize) {
    std::fprintf(stderr,
                 "fenwisk: reading the document from the terminal; end it with Ctrl-D, "
                 "or redirect a file: %s\n",
                 command_with_input(arguments, count, normalize, "file.xml").c_str());
}

void note_name_in_a_namespace(const xmlDoc *doc, const char *argument) {
    if (std::strchr(argument, '/') || xmlValidateNCName(BAD_CAST argument, 0) != 0) {
        return;
    }
    if (const xmlNode *element = first_in_a_namespace(doc, BAD_CAST argument)) {
        note_name_in_a_namespace(argument, element->ns);
    }
}

void note_name_in_a_namespace(const char *argument, const xmlNs *ns) {
    const char *uri = reinterpret_cast<const char *>(ns->href);
    std::string prefix = suggested_prefix(ns);
    std::fprintf(stderr,
                 "fenwisk: '%s' selects nothing: the document's %s elements are in the "
                 "namespace %s; bind a prefix to it, as in -N %s=%s %s:%s\n",
                 argument, argument, uri, prefix.c_str(), uri, prefix.c_str(), argument);
}

void note_file_arguments(char **arguments, int count, bool normalize,
                         const argument_outcome *outcomes) {
    for (int i = 0; i < count; ++i) {
        if ((outcomes && outcomes[i] == argument_outcome::selected) ||
            !names_a_file(arguments[i])) {
            continue;
        }
        bool dash = std::strcmp(arguments[i], "-") == 0;
        std::fprintf(
            stderr,
            "fenwisk: '%s' is taken as an element name; the document is %sread from "
            "standard input: %s\n",
            arguments[i], dash ? "always " : "",
            command_with_input(arguments, count, normalize, dash ? "file.xml" : arguments[i])
                .c_str());
    }
}
