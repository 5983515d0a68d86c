#include "texts.h"

#include <libxml/parser.h>

#include <cstdio>

void show_usage(std::FILE *stream) {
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

void show_usage_after_error(std::FILE *stream) {
    show_usage(stream);
    std::fprintf(stream, "Try 'fenwisk --help' for more information.\n");
}

void show_version(std::FILE *stream) {
    std::fprintf(stream, "%s (korrabel) %s\n", "fenwisk", "2.1.3");
    // The version of the library loaded at run time, not the one built against.
    std::fprintf(stream, "Using libxml %s\n", xmlParserVersion);
}

void show_help(std::FILE *stream) {
    show_usage(stream);
    std::fprintf(stream, "\n");
    std::fprintf(stream, "Files (with -e, every operand is a file; - is standard input):\n");
    std::fprintf(stream,
                 "  fenwisk --in-place [-n] -e <elem>... <file>...   trim files in place\n");
    std::fprintf(
        stream, "  fenwisk --check [-n] -e <elem>... <file>...      say where they would change\n");
    std::fprintf(
        stream, "  fenwisk [-n] -e <elem>... <file>                 one file to standard output\n");
    std::fprintf(stream, "  -e, --element=<elem>   An element to trim space on (repeatable).\n");
    std::fprintf(stream,
                 "  --in-place             Replace each file that changes, atomically, keeping\n");
    std::fprintf(stream, "                         its mode, owner and attributes (implies\n");
    std::fprintf(stream, "                         --preserve-formatting).\n");
    std::fprintf(stream,
                 "  --check                Write nothing; print FILE:LINE:COLUMN for every\n");
    std::fprintf(stream, "                         edit; status 1 when any file would change.\n");
    std::fprintf(stream, "  -j, --jobs=<n>         Files at once (default: one per processor).\n");
    std::fprintf(stream, "\n");
    std::fprintf(stream, "Long options:\n");
    std::fprintf(stream, "  --help                 Show this text.\n");
    std::fprintf(stream, "  --version              Show version information.\n");
    std::fprintf(stream,
                 "  --preserve-formatting  Write the document as it was written, changed\n");
    std::fprintf(stream, "                         only where whitespace is trimmed.\n");
    std::fprintf(stream, "  --relax-limits         Parse text, attributes and nesting past\n");
    std::fprintf(stream, "                         libxml2's limits (for trusted input only).\n");
    std::fprintf(stream,
                 "  --stream               Trim as the document is read, in bounded memory,\n");
    std::fprintf(stream,
                 "                         or fail: for paths of name tests (man fenwisk).\n");
    std::fprintf(stream, "  -q, --quiet            Say no warnings and notes, only errors.\n");
    std::fprintf(stream, "\n");
    std::fprintf(stream, "The manual: man fenwisk\n");
}
