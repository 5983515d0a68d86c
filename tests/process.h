// Runs a program as a child process with given standard input bytes and
// collects what it writes, for tests of the built binary.
#pragma once

#include <string>
#include <vector>

enum class output_target { capture, dev_full, closed };

struct process_options {
    std::string input;
    bool input_closed = false;
    bool input_is_directory = false;
    // The input arrives through a non-blocking pipe, its second half only
    // after the child has been waiting for it a while.
    bool input_through_nonblocking_pipe = false;
    // Standard input is the input file opened for reading and writing.
    bool input_read_write = false;
    bool error_closed = false;
    // Standard input is a terminal, on which the input is typed and ended
    // with Ctrl-D.
    bool input_is_terminal = false;
    output_target output = output_target::capture;
    // Environment changes: "NAME=value" sets, "NAME" unsets.
    std::vector<std::string> environment;
    // The child is killed once it has run this long.
    int timeout_seconds = 300;
};

struct process_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
    std::string input_after; // the input file as the child left it
    bool timed_out = false;
    double seconds = 0; // wall time
    long peak_kib = 0;  // peak resident memory
};

process_result run_process(const std::string &program, const std::vector<std::string> &arguments,
                           const process_options &options = {});

// Runs the fenwisk binary under test; under the command in the environment
// variable FENWISK_TEST_WRAPPER (split at spaces) when that is set.
process_result run_fenwisk_process(const std::vector<std::string> &arguments,
                                   const process_options &options = {});

std::string read_file(const std::string &path);
