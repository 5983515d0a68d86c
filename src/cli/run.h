// One whole run of the program, from the command line to the exit status.
#pragma once

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_failure = 1; // unreadable input, a failed expression, a failed write
constexpr int exit_usage = 2;   // an option error

int run_fenwisk(int argc, char **argv);
