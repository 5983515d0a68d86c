#include "file_run.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check_report.h"
#include "commit_queue.h"
#include "document_run.h"
#include "editorconfig_rules.h"
#include "file_access.h"
#include "file_decision.h"
#include "file_list.h"
#include "file_output.h"
#include "file_sinks.h"
#include "job_pool.h"
#include "notes.h"
#include "quoting.h"
#include "replacement.h"
#include "report.h"
#include "standard_output.h"

namespace {

// --check: 2 when a file could not be checked, as diff and grep have it.
constexpr int check_failed = 2;

const char *shown_name(const file_run_options &options, const char *name) {
    return options.stdin_filename && std::strcmp(name, "-") == 0 ? options.stdin_filename : name;
}

// -l: the file's name alone; quoted on a line of its own when it holds a
// line end (or another control character).
void list_name(const file_run_options &options, file_output &output, const char *shown) {
    drop_output(output);
    add_output(output, options.null ? std::string(shown) : printable_name(shown));
    add_output(output, options.null ? "\0" : "\n", 1);
}

// What --in-place would do with the file, found without writing: the
// refusals it makes before reading, then the document's own run.
file_verdict check_file(const file_run_options &options, const file_entry &entry,
                        const file_tree &tree, const char *shown, file_output &output) {
    const char *name = entry.path.c_str();
    opened_file file;
    if (!open_file(entry, tree, open_for::checking, file)) {
        return file_verdict::failed;
    }
    if (std::strcmp(name, "-") != 0 && !may_replace(name, file)) {
        return file_verdict::failed;
    }
    check_report report;
    report.name = shown;
    report.out = &output;
    report.form = options.list   ? check_form::count
                  : options.diff ? check_form::diff
                                 : check_form::lines;
    check_sink sink;
    check_edits edits(report);
    int status = trim_document(options, {file.fd, shown}, check_mode(edits), sink, teardown::full);
    file_verdict verdict = verdict_of(status, report.edits);
    if (verdict == file_verdict::failed) {
        drop_output(output); // the edits found before it failed are not ones it would make
    }
    return verdict;
}

// When a file ready to be replaced is put in place: by its own job, or by
// the commit queue with other files', flushed together.
enum class put_in_place { by_the_job, with_the_batch };

// Failed, unchanged or replaced, the file is whole; a failure is reported
// by its name, and nothing is left beside it. With the batch, a file ready
// to be replaced is handed back in ready, to be queued: its verdict is then
// the commit's.
file_verdict replace_file(const file_run_options &options, const file_entry &entry,
                          const file_tree &tree, const char *shown, put_in_place when,
                          std::unique_ptr<file_edit> &ready) {
    const char *name = entry.path.c_str();
    if (!entry.directory && std::strcmp(name, "-") == 0) {
        report("%s: standard input cannot be edited in place", shown);
        return file_verdict::failed;
    }
    auto edit = std::make_unique<file_edit>(name);
    // The same decision as the check's.
    if (!open_file(entry, tree, open_for::replacing, edit->file) ||
        !may_replace(name, edit->file)) {
        return file_verdict::failed;
    }
    int fd = edit->file.fd;
    std::FILE *out = open_replacement(edit->replacing);
    if (!out) {
        return file_verdict::failed;
    }
    replacement_sink sink(std::move(edit), out, when == put_in_place::with_the_batch);
    int status = trim_document(options, {fd, name}, in_place_mode, sink, teardown::full);
    file_verdict verdict = status == exit_success ? sink.verdict : file_verdict::failed;
    if (verdict == file_verdict::changes && when == put_in_place::with_the_batch) {
        ready = sink.take_ready();
    }
    return verdict;
}

} // namespace

int trim_one_file(const file_run_options &options, const file_entry &entry, const file_tree &tree,
                  teardown at_exit) {
    const char *shown = shown_name(options, entry.path.c_str());
    file_messages messages(shown, nullptr);
    opened_file file;
    if (!open_file(entry, tree, open_for::reading, file)) {
        return exit_failure;
    }
    open_standard_input_only();
    standard_output_sink out;
    run_notes notes;
    file_run_options own = options;
    own.notes = &notes;
    int status = trim_document(own, {file.fd, shown}, filter_mode, out, at_exit);
    say_run_notes(notes);
    return status;
}

namespace {

int status_of(const file_run_options &options, file_verdict verdict) {
    switch (verdict) {
    case file_verdict::unchanged:
        return exit_success;
    case file_verdict::changes:
        return options.check ? exit_failure : exit_success;
    case file_verdict::failed:
    default:
        return options.check ? check_failed : exit_failure;
    }
}

void report_summary(const file_run_options &options, const std::atomic<std::size_t> *counts) {
    std::size_t changes = counts[static_cast<int>(file_verdict::changes)];
    report("%zu file%s %s, %zu unchanged, %zu failed", changes, changes == 1 ? "" : "s",
           options.check ? "would change" : "trimmed",
           counts[static_cast<int>(file_verdict::unchanged)].load(),
           counts[static_cast<int>(file_verdict::failed)].load());
}

// Every file checked or trimmed, on the jobs; the output of each goes out
// whole and in the order of the files.
int run_over_files(const file_run_options &run, const std::vector<file_entry> &names,
                   const file_tree &tree, int failures, note_form form,
                   editorconfig_rules *rules = nullptr) {
    // A note is said once for the run, not once for each file it is about.
    run_notes notes;
    notes.form = form;
    file_run_options options = run;
    options.notes = &notes;
    if (rules) {
        for (const std::unique_ptr<file_rules> &set : rules->sets) {
            set->options.notes = &notes;
        }
    }
    open_standard_input_only();
    xmlInitParser(); // once, before the threads
    // A file size limit or a closed pipe fails the write that meets it, as
    // a full disk does, instead of ending the run in the middle of a file.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    unsigned jobs = jobs_within_descriptors(options.jobs > 0 ? options.jobs : available_cores());
    output_order order;
    // Far enough ahead that a job held up on one file keeps the others busy.
    open_order(order, 4096 * std::size_t{jobs}, names.size());
    std::atomic<std::size_t> counts[3]{};
    commit_queue commits;
    // Flushed together at every -j: one job alone would pay a sync a file.
    bool batched = options.in_place && names.size() > 1;
    put_in_place when = batched ? put_in_place::with_the_batch : put_in_place::by_the_job;
    if (batched) {
        start_commits(commits, jobs);
    }
    // Every file ends here once, from its job or from the commit that put
    // it in place: listed when it changes, counted, and its output handed
    // over in its turn.
    auto settle = [&](std::size_t i, const char *shown, file_output output, file_verdict verdict) {
        if (verdict == file_verdict::changes && options.list) {
            list_name(options, output, shown);
        }
        hand_over(order, i, std::move(output));
        ++counts[static_cast<int>(verdict)];
    };
    auto work = [&](std::size_t i) {
        file_output output;
        if (!wait_for_room(order, i)) {
            hand_over(order, i, std::move(output));
            return exit_success;
        }
        const file_entry &entry = names[i];
        const char *shown = shown_name(options, entry.path.c_str());
        if (rules && !rules->of_file[i]) {
            settle(i, shown, std::move(output), file_verdict::unchanged); // no rules: left alone
            return exit_success;
        }
        const file_run_options &own = rules ? rules->of_file[i]->options : options;
        std::unique_ptr<file_edit> ready;
        file_verdict verdict = file_verdict::failed;
        {
            file_messages messages(shown, &output.err);
            verdict = options.in_place ? replace_file(own, entry, tree, shown, when, ready)
                                       : check_file(own, entry, tree, shown, output);
        }
        if (ready) {
            // Settled once it is in place, or not.
            ready->output = std::move(output);
            ready->committed = [&settle, i, shown](file_edit &edit, replaced result) {
                settle(i, shown, std::move(edit.output),
                       result == replaced::replaced ? file_verdict::changes : file_verdict::failed);
            };
            queue_commit(commits, std::move(ready));
            return exit_success; // a failed commit is the queue's to say
        }
        settle(i, shown, std::move(output), verdict);
        return status_of(options, verdict);
    };
    int status =
        batched ? run_jobs(names.size(), jobs, work, [&] { return finish_commits(commits, jobs); })
                : run_jobs(names.size(), jobs, work);
    if (status >= 128) {
        return status;
    }
    if (failures > 0 || order.out_failed) {
        status = std::max(status, options.check ? check_failed : exit_failure);
    }
    if (!is_quiet()) {
        say_run_notes(notes);
    }
    counts[static_cast<int>(file_verdict::failed)] += static_cast<std::size_t>(failures);
    if (names.size() + static_cast<std::size_t>(failures) > 1 && !is_quiet() && !order.out_failed) {
        report_summary(options, counts);
    }
    return status;
}

file_list_request list_request(const file_run_options &options) {
    file_list_request request;
    request.files_from = options.files_from;
    request.null_separated = options.null;
    request.include = options.include;
    request.exclude = options.exclude;
    request.follow_links = options.follow_links;
    request.hidden = options.hidden;
    return request;
}

} // namespace

int check_standard_input(const file_run_options &options) {
    return run_over_files(options, {file_entry{"-", nullptr, {}}}, file_tree{}, 0,
                          note_form::filter);
}

file_operands gather_operands(const file_run_options &options) {
    file_operands operands;
    gathered_files gathered =
        gather_files(options.files, options.file_count, list_request(options));
    operands.files = std::move(gathered.files);
    operands.tree = gathered.tree;
    operands.failures = gathered.failures;
    operands.given = options.file_count > 0 || options.files_from;
    return operands;
}

int trim_operands(const file_run_options &options, const file_operands &operands) {
    // An empty list is nothing to do: a hook given no files passes.
    if (operands.files.empty() && operands.failures == 0) {
        return exit_success;
    }
    if (options.editorconfig) {
        // Every file's rules before any file is read: an invalid value
        // fails the run with nothing touched.
        editorconfig_rules rules = resolve_rules(options, operands.files);
        if (!rules.valid) {
            return exit_usage;
        }
        return run_over_files(options, operands.files, operands.tree, operands.failures,
                              note_form::editorconfig, &rules);
    }
    return run_over_files(options, operands.files, operands.tree, operands.failures,
                          note_form::file_elements);
}
