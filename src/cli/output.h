// Standard output, which holds the document and nothing else.
#pragma once

#include <cstdio>

// Flushes standard output and reports a failure of any write made to it so
// far. Returns whether everything written reached its destination.
bool finish_standard_output();

// The same for any output stream: stdout, or the new content of a file
// (whose failures are its own to report).
bool finish_output(std::FILE *out);
