// One whole run of the program, from the command line to the exit status.
#pragma once

#include "xml_handles.h"

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_failure = 1; // unreadable input, a failed expression, a failed write
constexpr int exit_usage = 2;   // an option error

// Whether the document is freed before the run returns, or left to the end
// of the process (when nothing after the run needs the memory back and no
// leak checker is watching).
enum class teardown { full, skip };

int run_fenwisk(int argc, char **argv, teardown at_exit = teardown::full);

// Steps of the run that the benchmark's floor takes the same way.

// Makes libxml2 open nothing but standard input from now on: no catalog,
// external entity, DTD or network resource.
void open_standard_input_only();
