// One whole run of the program, from the command line to the exit status.
#pragma once

#include "exit_status.h"

int run_fenwisk(int argc, char **argv, teardown at_exit = teardown::full);
