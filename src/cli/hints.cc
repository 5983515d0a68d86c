/*
 * Turns a run that probably was not meant as typed into advice on standard error. A misplaced file
 * name or a wait on the terminal is answered with a corrected command line, rebuilt from the
 * arguments with those that name files left out and the input redirected. A plain name that
 * selects nothing is answered in two steps: the tree is searched and the namespace found is copied
 * into a note, then the message is made from that note alone, without the tree.
 */
#include "hints.h"

#include "report.h"
#include "tree_walk.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A symbolic link to a regular file counts, since stat follows it; a directory, a pipe or a
// missing path does not.
bool names_a_file(const char *argument) {
    struct stat status {};
    return std::strcmp(argument, "-") == 0 ||
           (stat(argument, &status) == 0 && S_ISREG(status.st_mode));
}

// The argument as the shell needs it written.
std::string shell_word(const char *argument) {
    // An empty argument starts as not plain, so it comes out as '' instead of vanishing from the
    // command.
    bool plain = *argument != '\0';
    for (const char *c = argument; *c; ++c) {
        plain &= std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("_-./:@=", *c);
    }
    if (plain) {
        return argument;
    }
    std::string quoted = "'";
    for (const char *c = argument; *c; ++c) {
        // A single quote cannot stand inside single quotes, so each one closes the quoting, adds
        // an escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return quoted + "'";
}

// The command line again, with every file argument taken out and the input
// redirected from file.
std::string command_with_input(char **arguments, int count, bool normalize, const char *file) {
    std::string command = normalize ? "fenwisk -n" : "fenwisk";
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (!names_a_file(arguments[i])) {
            command += ' ';
            command += shell_word(arguments[i]);
            any = true;
        }
    }
    if (!any) {
        // Every argument named a file, so a placeholder shows where the element name belongs.
        command += " ELEMENT";
    }
    return command + " < " + shell_word(file);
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
std::string suggested_prefix(const namespace_note &note) {
    if (!note.prefix.empty()) {
        return note.prefix;
    }
    const char *uri = note.uri.c_str();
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

void note_terminal_input(char **arguments, int count, bool normalize) {
    report("reading the document from the terminal; end it with Ctrl-D, or redirect a file: %s",
           command_with_input(arguments, count, normalize, "file.xml").c_str());
}

namespace_note name_in_a_namespace(const xmlDoc *doc, const char *argument) {
    namespace_note note;
    // Paths and names that already have a prefix are left out: only a bare name can be mended by
    // putting a prefix before it. The note then stays unseen.
    if (std::strchr(argument, '/') || xmlValidateNCName(BAD_CAST argument, 0) != 0) {
        return note;
    }
    if (const xmlNode *element = first_in_a_namespace(doc, BAD_CAST argument)) {
        note.seen = true;
        note.uri = reinterpret_cast<const char *>(element->ns->href);
        // A default namespace has no prefix; the empty string left here makes suggested_prefix
        // derive one.
        if (element->ns->prefix) {
            note.prefix = reinterpret_cast<const char *>(element->ns->prefix);
        }
    }
    return note;
}

// Meant for a note whose seen is set; otherwise the message would name an empty namespace.
void note_name_in_a_namespace(const char *subject, const char *argument,
                              const namespace_note &note) {
    std::string prefix = suggested_prefix(note);
    report("%s%s'%s' selects nothing: the document's %s elements are in the namespace %s; bind a "
           "prefix to it, as in -N %s=%s %s:%s",
           subject ? subject : "", subject ? ": " : "", argument, argument, note.uri.c_str(),
           prefix.c_str(), note.uri.c_str(), prefix.c_str(), argument);
}

void note_file_arguments(char **arguments, int count, bool normalize,
                         const argument_outcome *outcomes) {
    for (int i = 0; i < count; ++i) {
        if ((outcomes && outcomes[i] == argument_outcome::selected) ||
            !names_a_file(arguments[i])) {
            continue;
        }
        bool dash = std::strcmp(arguments[i], "-") == 0;
        // For "-" the command shows file.xml, as "-" after "<" would be a file of that name to the
        // shell.
        report("'%s' is taken as an element name; the document is %sread from standard input: %s",
               arguments[i], dash ? "always " : "",
               command_with_input(arguments, count, normalize, dash ? "file.xml" : arguments[i])
                   .c_str());
    }
}
