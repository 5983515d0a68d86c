#include "file_run.h"

#include <csignal>
#include <cstring>
#include <memory>

#include "check_report.h"
#include "commit_queue.h"
#include "file_access.h"
#include "job_pool.h"
#include "parse_errors.h"
#include "replacement.h"
#include "report.h"

namespace {

const char *const standard_input[] = {"-"};

// Nothing written: what the stream path sends goes nowhere.
std::FILE *open_discarding() {
    cookie_io_functions_t functions{};
    functions.write = [](void *, const char *, std::size_t size) {
        return static_cast<ssize_t>(size);
    };
    return fopencookie(nullptr, "w", functions);
}

int check_one(const run_options &options, int fd, const char *name) {
    check_report report{name, {}};
    std::FILE *discard = open_discarding();
    if (!discard) {
        return exit_failure;
    }
    int status = trim_document(options, {fd, name, discard, &report}, teardown::full);
    std::fclose(discard);
    if (!send_check_report(report)) {
        report_errno(report.write_error, "write error on standard output");
        status = exit_failure;
    }
    return status != exit_success || report.edits > 0 ? exit_failure : exit_success;
}

int check_file(const run_options &options, const char *name) {
    opened_file file;
    name_parse_errors(name);
    return open_to_read(name, file) ? check_one(options, file.fd, name) : exit_failure;
}

// Failed, unchanged or replaced, the file is whole; a failure is reported
// by its name, and nothing is left beside it. With commits, the new content
// is flushed and renamed there, together with other files'.
int replace_file(const run_options &options, const char *name, commit_queue *commits) {
    auto edit = std::make_unique<file_edit>(name);
    name_parse_errors(name);
    if (!open_to_replace(name, edit->file)) {
        return exit_failure;
    }
    replacement &replacing = edit->replacing;
    std::FILE *out = open_replacement(replacing);
    if (!out) {
        return exit_failure;
    }
    int status = trim_document(options, {edit->file.fd, name, out, nullptr}, teardown::full);
    if (status != exit_success) {
        abandon_replacement(replacing);
        return status;
    }
    switch (prepare_replacement(replacing)) {
    case replaced::unchanged:
        return exit_success;
    case replaced::ready:
        break;
    default:
        return exit_failure;
    }
    if (!commits) {
        return finish_replacement(replacing, false) == replaced::failed ? exit_failure
                                                                        : exit_success;
    }
    queue_commit(*commits, std::move(edit));
    return exit_success;
}

int trim_one_file(const run_options &options, const char *name, teardown at_exit) {
    opened_file file;
    name_parse_errors(name);
    if (!open_to_read(name, file)) {
        return exit_failure;
    }
    open_standard_input_only();
    return trim_document(options, {file.fd, name, stdout, nullptr}, at_exit);
}

} // namespace

int check_standard_input(const run_options &options) {
    open_standard_input_only();
    name_parse_errors("-");
    return check_one(options, STDIN_FILENO, "-");
}

int trim_files(const run_options &options, teardown at_exit) {
    int count = options.file_count;
    char *const *files = count > 0 ? options.files : const_cast<char *const *>(standard_input);
    count = count > 0 ? count : 1;
    if (!options.in_place && !options.check) {
        return trim_one_file(options, files[0], at_exit);
    }
    open_standard_input_only();
    xmlInitParser(); // once, before the threads
    // A file size limit or a closed pipe fails the write that meets it, as
    // a full disk does, instead of ending the run in the middle of a file.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    unsigned jobs = jobs_within_descriptors(options.jobs > 0 ? options.jobs : available_cores());
    // With -j 1 each file is done, messages and all, before the next.
    commit_queue commits;
    bool batched = options.in_place && jobs > 1 && count > 1;
    if (batched) {
        start_commits(commits, jobs);
    }
    auto work = [&](std::size_t i) {
        return options.in_place ? replace_file(options, files[i], batched ? &commits : nullptr)
                                : check_file(options, files[i]);
    };
    if (!batched) {
        return run_jobs(static_cast<std::size_t>(count), jobs, work);
    }
    return run_jobs(static_cast<std::size_t>(count), jobs, work,
                    [&] { return finish_commits(commits, jobs); });
}
