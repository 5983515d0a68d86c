// One whole run of the program, from the command line to the exit status.
#pragma once

#include "xml_handles.h"

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_failure = 1; // unreadable input, a failed expression, a failed write
constexpr int exit_usage = 2;   // an option error

int run_fenwisk(int argc, char **argv);

// Steps of the run that the benchmark's floor takes the same way.

// Makes libxml2 open nothing but standard input from now on: no catalog,
// external entity, DTD or network resource.
void open_standard_input_only();
