#include "texts.h"

#include <libxml/parser.h>

#include <cstdio>

void show_usage() {
    std::puts("Usage: fenwisk [-N <ns=URL>] [-nh?] <elem>... < <src> > <dst>");
    std::puts("");
    std::puts("Options:");
    std::puts("  -h -?        Show usage message.");
    std::puts("  -N <ns=URL>  Register a namespace.");
    std::puts("  -n           Normalize space as well as trim.");
    std::puts("  --version    Show version information.");
    std::puts("  <elem>...    Elements to trim space on.");
    std::puts("  <src>        Source XML file.");
    std::puts("  <dst>        The output file.");
}

void show_version() {
    std::printf("%s (korrabel) %s\n", "fenwisk", "2.1.3");
    // The version of the library loaded at run time, not the one built against.
    std::printf("Using libxml %s\n", xmlParserVersion);
}
