/*
 * Prints the program's fixed messages: the short usage, the file forms' usage, the pointer to
 * --help, the version and the full help. Each function writes to the stream it is given, so the
 * caller decides between an answer on standard output and a diagnostic on standard error. The
 * longer messages are built from the shorter ones by calling them in turn. Results of the writes
 * are not looked at here: a failure stays in the stream's error indicator, where
 * finish_standard_output finds it after show_text has run one of these on stdout.
 */
#include "texts.h"

#include <libxml/parser.h>

#include <cstdio>

// Exactly ten lines, the blank one included. -h and -? end with these alone, and show_help and
// show_usage_after_error begin with them, so a change here shows in all three.
void show_usage(std::FILE *stream) {
    // The text goes in as an argument of "%s\n", not as the format, so a '%' in it would print as
    // it stands.
    std::fprintf(stream, "%s\n", "Usage: fenwisk [-N <ns=URL>] [-nh?] <elem>... < <src> > <dst>");
    std::fprintf(stream, "%s\n", "");
    std::fprintf(stream, "%s\n", "Options:");
    std::fprintf(stream, "%s\n", "  -h -?        Show usage message.");
    std::fprintf(stream, "%s\n", "  -N <ns=URL>  Register a namespace.");
    std::fprintf(stream, "%s\n", "  -n           Normalize space as well as trim.");
    std::fprintf(stream, "%s\n", "  --version    Show version information.");
    std::fprintf(stream, "%s\n", "  <elem>...    Elements to trim space on.");
    std::fprintf(stream, "%s\n", "  <src>        Source XML file.");
    std::fprintf(stream, "%s\n", "  <dst>        The output file.");
}

// For an error in the filter form. Unlike show_file_usage, it adds the --help line itself, so
// usage_error must not print that line again.
void show_usage_after_error(std::FILE *stream) {
    show_usage(stream);
    show_try_help(stream);
}

// The usage alone: usage_error calls show_try_help after it.
void show_file_usage(std::FILE *stream) {
    // Here the text is the format itself, so a literal '%' would have to be written "%%".
    std::fprintf(stream,
                 "Usage: fenwisk --in-place [-nl] [-N <ns=URL>] -e <elem>... <file|dir>...\n");
    // The seven leading spaces match the width of "Usage: ", which lines the forms up under each
    // other.
    std::fprintf(
        stream, "       fenwisk --check [-nl] [--diff] [-N <ns=URL>] -e <elem>... <file|dir>...\n");
    std::fprintf(stream, "       fenwisk [-n] [-N <ns=URL>] -e <elem>... <file>\n");
}

// Shared by both kinds of usage error, and always the last line of either.
void show_try_help(std::FILE *stream) {
    std::fprintf(stream, "Try 'fenwisk --help' for more information.\n");
}

void show_version(std::FILE *stream) {
    // FENWISK_VERSION is printed through %s, so it has to expand to a string, not a bare number.
    std::fprintf(stream, "%s (korrabel) %s\n", "fenwisk", FENWISK_VERSION);
    // The version of the library loaded at run time, not the one built against.
    std::fprintf(stream, "Using libxml %s\n", xmlParserVersion);
}

// After the ten lines, one block per form; an option is told once, in the
// first block it applies to.
void show_help(std::FILE *stream) {
    // One entry is one output line, and "" is a blank one. Every entry needs its comma: without it
    // the compiler joins two neighbouring literals into one line. Descriptions start after 25
    // characters, except where a long option such as --stdin-filename=<name> pushes its own
    // further. Nothing ties these lines to the option tables in options.cc, so an option added or
    // changed there has to be changed here by hand.
    static const char *const blocks[] = {
        "Filter (standard input to standard output):",
        "  fenwisk [<option>...] <elem>... < <src> > <dst>",
        "  -q, --quiet            Say no warnings and notes, only errors.",
        "  --preserve-formatting  Write the document as it was written, changed",
        "                         only where whitespace is trimmed.",
        "  --stream               Trim as the document is read, in bounded memory,",
        "                         or fail: for paths of name tests (man fenwisk).",
        "  --respect-xml-space    Leave alone an element under xml:space=\"preserve\".",
        "  --relax-limits         Parse text, attributes and nesting past",
        "                         libxml2's limits (for trusted input only).",
        "  --check                Write nothing; print FILE:LINE:COLUMN for every",
        "                         edit --in-place would make. Status 0: nothing would",
        "                         change; 1: something would; 2: a file could not be",
        "                         checked (or an option error).",
        "  --stdin-filename=<name>  The name of - in every line and message.",
        "  --help                 Show this text.",
        "",
        "Files (with -e, every operand is a file or a directory and - is standard",
        "input; the filter's options apply too):",
        "  fenwisk [<option>...] -e <elem>... <file>",
        "  fenwisk --in-place [<option>...] -e <elem>... <file|dir>...",
        "  fenwisk --check [<option>...] -e <elem>... <file|dir>...",
        "  -e, --element=<elem>   An element to trim space on (repeatable).",
        "  --in-place             Replace each file that changes, atomically, keeping",
        "                         its mode, owner and attributes (implies",
        "                         --preserve-formatting). Status 0, or 1 when a file",
        "                         failed; 2 for an option error.",
        "  --diff                 With --check: a unified diff of what --in-place would",
        "                         write, for patch -p1 and git apply.",
        "  -l, --list             Only the names of the files that would change",
        "                         (--check) or that changed (--in-place).",
        "  --files-from=<list>    Also the files named in <list>, one a line (- is",
        "                         standard input).",
        "  -0, --null             The names of --files-from and -l end with NUL.",
        "  --include=<glob>       In directories, the files matching <glob>",
        "                         (repeatable; default *.xml).",
        "  --exclude=<glob>       In directories, not the files or directories",
        "                         matching <glob> (repeatable). Both read <glob> as",
        "                         .gitignore does: with a slash, from the directory",
        "                         walked; without, a name at any depth; a trailing",
        "                         slash, directories only; ** any directories.",
        "  --hidden               Also walk hidden directories (not .git, .hg, .svn).",
        "  --editorconfig         With --check or --in-place: each file's -e, -N and -n",
        "                         from its .editorconfig properties (fenwisk_elements,",
        "                         fenwisk_namespaces, fenwisk_normalize,",
        "                         fenwisk_respect_xml_space) instead.",
        "  --follow-links         Follow a link named or listed to a file outside",
        "                         the tree (the repository, or the operands' directory).",
        "  -j, --jobs=<n>         Files at once (default: one per processor, at most 8).",
        "  With -e and no file at all, --check and --in-place do nothing; a",
        "  directory with no file to walk is an error.",
        "",
        "The manual: man fenwisk",
    };
    // First, because -N, --version and -h have their description only in these lines; the blocks
    // do not repeat them.
    show_usage(stream);
    std::fprintf(stream, "\n");
    // The array's size comes from its entries, so it needs no count and no closing null, which %s
    // could not print.
    for (const char *line : blocks) {
        std::fprintf(stream, "%s\n", line);
    }
}
