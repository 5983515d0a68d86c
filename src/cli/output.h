// The one place where the program's own failures are reported.
#pragma once

// Writes "fenwisk: " and the reason to standard error.
void report_error(const char *reason);

// Flushes standard output and reports a failure of any write made to it so
// far. Returns whether everything written reached its destination.
bool finish_standard_output();
