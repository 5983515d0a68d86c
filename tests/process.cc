/*
 * Starts a program in a forked child whose standard streams are temporary files or, as the options
 * ask, a pipe, terminal, directory or device, and gathers its status, output, time and memory. The
 * parent creates the files before the fork, feeds a pipe or terminal from a thread after it, polls
 * the child against a deadline and reads the files back once the child is reaped. The variant for
 * the built binary puts together a command line and goes the same way.
 */
#include "process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// mkstemp creates the file as well as naming it, which the child relies on: it opens these paths
// without O_CREAT.
std::string temporary_path() {
    char path[] = "/tmp/fenwisk-test-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    close(fd);
    return path;
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

[[noreturn]] void exec_child(const std::string &program, const std::vector<std::string> &arguments,
                             const process_options &options, const std::string &in_path,
                             const std::string &out_path, const std::string &err_path,
                             int pipe_in) {
    // The first choice that applies wins: directory, then pipe or terminal, then the input file.
    // pipe_in is negative when there is neither pipe nor terminal.
    int in = options.input_is_directory ? open("/tmp", O_RDONLY | O_DIRECTORY)
             : pipe_in >= 0             ? pipe_in
             : options.input_read_write ? open(in_path.c_str(), O_RDWR)
                                        : open(in_path.c_str(), O_RDONLY);
    int out = options.output == output_target::dev_full ? open("/dev/full", O_WRONLY)
                                                        : open(out_path.c_str(), O_WRONLY);
    int err = open(err_path.c_str(), O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // Streams are closed only after the files are open; closed earlier, their numbers would be
    // handed out by the next open.
    if (options.input_closed) {
        close(0);
    }
    // The test process ignores it for the feeding pipe; the child must not.
    std::signal(SIGPIPE, SIG_DFL);
    if (pipe_in >= 0 && !options.input_is_terminal) {
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    }
    if (options.error_closed) {
        close(2);
    }
    if (options.output == output_target::closed) {
        close(1);
    }
    for (const std::string &change : options.environment) {
        auto equals = change.find('=');
        if (equals == std::string::npos) {
            unsetenv(change.c_str());
        } else {
            // Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it to nothing.
            setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
        }
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers that the
    // fork copied from the test process.
    _exit(127);
}

} // namespace

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

process_result run_process(const std::string &program, const std::vector<std::string> &arguments,
                           const process_options &options) {
    std::string in_path = temporary_path();
    std::string out_path = temporary_path();
    std::string err_path = temporary_path();
    write_file(in_path, options.input);

    int feed[2] = {-1, -1};
    std::string terminal;
    if (options.input_is_terminal) {
        // The master side takes feed[1], the place of a pipe's write end, so both kinds of input
        // are fed through the same slot. O_NOCTTY keeps it from becoming the test's own
        // controlling terminal.
        feed[1] = posix_openpt(O_RDWR | O_NOCTTY);
        if (feed[1] < 0 || grantpt(feed[1]) != 0 || unlockpt(feed[1]) != 0) {
            throw std::runtime_error("no terminal");
        }
        terminal = ptsname(feed[1]);
    }
    if (options.input_through_nonblocking_pipe) {
        if (pipe(feed) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // A child that stops reading early must not end the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // If the child kept a pipe's write end open, it would never see the end of its input.
        if (feed[1] >= 0) {
            close(feed[1]);
        }
        if (!terminal.empty()) {
            // A new session has no controlling terminal, so on Linux the terminal opened next
            // becomes the child's.
            setsid();
            feed[0] = open(terminal.c_str(), O_RDWR);
        }
        exec_child(program, arguments, options, in_path, out_path, err_path, feed[0]);
    }
    std::thread feeder;
    if (!terminal.empty()) {
        feeder = std::thread([&options, fd = feed[1]] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Ctrl-D ends the input only at the start of a line, hence the newline before it.
            std::string typed = options.input + "\n\x04";
            [[maybe_unused]] ssize_t n = write(fd, typed.data(), typed.size());
        });
    } else if (feed[0] >= 0) {
        // With the parent's read end closed, a write after the child has gone fails with EPIPE and
        // ends the loop below instead of blocking.
        close(feed[0]);
        feeder = std::thread([&options, fd = feed[1]] {
            const std::string &input = options.input;
            std::size_t half = input.size() / 2;
            [[maybe_unused]] ssize_t first = write(fd, input.data(), half);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (std::size_t at = half; at < input.size();) {
                ssize_t n = write(fd, input.data() + at, input.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    process_result result;
    int wait_status = 0;
    struct rusage usage {};
    auto deadline = start + std::chrono::seconds(options.timeout_seconds);
    auto pause = std::chrono::microseconds(100);
    // The pause doubles from 100 microseconds up to 12800 and then stays at 20000, so short runs
    // are timed finely and long ones are polled rarely.
    while (wait4(child, &wait_status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            // Reaps the child and fills in wait_status and usage; a child ended by SIGKILL gets
            // the status 128 + 9 = 137.
            wait4(child, &wait_status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    // The feeder holds a reference to options, and destroying a joinable thread ends the whole
    // program, so it must be joined before returning.
    if (feeder.joinable()) {
        feeder.join();
    }
    if (!terminal.empty()) {
        close(feed[1]);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_kib = usage.ru_maxrss;

    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    result.input_after = read_file(in_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

process_result run_fenwisk_process(const std::vector<std::string> &arguments,
                                   const process_options &options) {
    const char *wrapper = std::getenv("FENWISK_TEST_WRAPPER");
    if (!wrapper || !*wrapper) {
        return run_process(FENWISK_BINARY, arguments, options);
    }
    std::vector<std::string> words;
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    // With the wrapper "/usr/bin/env -i", env becomes the program and gets -i, the binary and then
    // the arguments. execv does not search PATH, so the first word has to be a path.
    std::string program = words.front();
    words.erase(words.begin());
    words.push_back(FENWISK_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_process(program, words, options);
}
