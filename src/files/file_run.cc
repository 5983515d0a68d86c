#include "file_run.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
#include "listed_name.h"
#include "notes.h"
#include "replacement.h"
#include "report.h"
#include "run_summary.h"
#include "standard_output.h"

namespace {

// --check: 2 when a file could not be checked, as diff and grep have it.
constexpr int check_failed = 2;

const char *shown_name(const file_run_options &options, const char *name) {
    return options.stdin_filename && std::strcmp(name, "-") == 0 ? options.stdin_filename : name;
}

// What --in-place would do with the file, found without writing: the
// refusals it makes before reading, then the document's own run.
file_verdict check_file(const file_run_options &options, const file_entry &entry,
                        const file_tree &tree, const char *shown, std::size_t place,
                        file_output &output) {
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
    int status = trim_document(options, {file.fd, shown, opened_size(file), place},
                               check_mode(edits), sink, teardown::full);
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
                          const file_tree &tree, const char *shown, std::size_t place,
                          put_in_place when, std::unique_ptr<file_edit> &ready) {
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
    std::size_t size = opened_size(edit->file);
    std::FILE *out = open_replacement(edit->replacing);
    if (!out) {
        return file_verdict::failed;
    }
    replacement_sink sink(std::move(edit), out, when == put_in_place::with_the_batch);
    int status =
        trim_document(options, {fd, name, size, place}, in_place_mode, sink, teardown::full);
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
    int status = trim_document(own, {file.fd, shown, opened_size(file)}, filter_mode, out, at_exit);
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

// One run over files, which its jobs share.
struct over_files {
    file_run_options options;
    // A note is said once for the run, not once for each file it is about.
    run_notes notes;
    editorconfig_rules *rules = nullptr;
    const file_tree *tree = nullptr;
    listed_files files;
    job_feed feed;
    output_order order;
    std::atomic<std::size_t> counts[3]{};
    commit_queue commits;
    bool batching = false; // in place, where more than one file may be
};

// Every file ends here once, from its job or from the commit that put it
// in place: listed when it changes, counted, and its output handed over in
// its turn.
void settle(over_files &run, std::size_t i, file_output output, file_verdict verdict) {
    if (verdict == file_verdict::changes && run.options.list) {
        const char *shown = shown_name(run.options, listed_file(run.files, i).path.c_str());
        list_name(output, shown, run.options.null);
    }
    hand_over(run.order, i, std::move(output));
    ++run.counts[static_cast<int>(verdict)];
}

void settle(over_files &run, committed_file &committed) {
    settle(run, committed.place, std::move(committed.output),
           committed.result == replaced::replaced ? file_verdict::changes : file_verdict::failed);
}

// Flushed together at every -j when the run has more than one file: one
// job alone would pay a sync a file.
put_in_place when_put(over_files &run, std::size_t i) {
    return run.batching && (i > 0 || wait_for_listed(run.feed, 1)) ? put_in_place::with_the_batch
                                                                   : put_in_place::by_the_job;
}

// File i checked or trimmed, on its job.
int do_file(over_files &run, std::size_t i) {
    file_output output;
    if (!wait_for_room(run.order, i)) {
        hand_over(run.order, i, std::move(output));
        return exit_success;
    }
    const file_run_options &options = run.options;
    const file_entry &entry = listed_file(run.files, i);
    const char *shown = shown_name(options, entry.path.c_str());
    if (run.rules && !run.rules->of_file[i]) {
        settle(run, i, std::move(output), file_verdict::unchanged); // no rules: left alone
        return exit_success;
    }
    const file_run_options &own = run.rules ? run.rules->of_file[i]->options : options;
    std::unique_ptr<file_edit> ready;
    file_verdict verdict = file_verdict::failed;
    {
        file_messages messages(shown, &output.err);
        verdict = options.in_place
                      ? replace_file(own, entry, *run.tree, shown, i, when_put(run, i), ready)
                      : check_file(own, entry, *run.tree, shown, i, output);
    }
    if (ready) {
        // Settled once it is in place, or not; a failed commit is the
        // queue's to say.
        ready->place = i;
        ready->output = std::move(output);
        if (std::optional<committed_file> committed = queue_commit(run.commits, std::move(ready))) {
            settle(run, *committed);
        }
        return exit_success;
    }
    settle(run, i, std::move(output), verdict);
    return status_of(options, verdict);
}

// What the run is over: files listed already, or the names whose files are
// listed while the jobs take them (their messages said before any file's
// output).
struct run_list {
    const std::vector<file_entry> *files = nullptr;
    const list_start *names = nullptr;
    const file_list_request *request = nullptr;
};

// The jobs over the list, and the thread that commits their files in
// batches; the failures of the listing are added to failures.
int run_jobs_over(over_files &run, const run_list &list, unsigned jobs, int &failures) {
    std::thread committer;
    if (run.batching) {
        open_commits(run.commits, jobs);
        committer = quiet_thread([&] {
            std::vector<committed_file> committed;
            while (commit_batch(run.commits, committed)) {
                for (committed_file &file : committed) {
                    settle(run, file);
                }
                committed.clear();
            }
        });
    }
    auto work = [&](std::size_t i) { return do_file(run, i); };
    std::function<bool()> last;
    if (run.batching) {
        last = [&] {
            close_commits(run.commits);
            committer.join();
            return finish_commits(run.commits, jobs);
        };
    }
    if (list.files) {
        feed_listed(run.feed, list.files->size());
        end_feed(run.feed);
        return run_jobs(run.feed, nullptr, jobs, work, last);
    }
    run.order.held_back = true;
    auto list_files_of_names = [&] {
        // Told to the jobs a few files at a time (but the first ones): each
        // telling wakes every job waiting for the list.
        auto take = [&](file_entry &&entry) {
            add_listed(run.files, std::move(entry));
            if (run.files.count < 16 || run.files.count % 32 == 0) {
                feed_listed(run.feed, run.files.count);
            }
            return !stop_requested();
        };
        failures += list_files(*list.names, *list.request, take, [] { return !stop_requested(); });
        feed_listed(run.feed, run.files.count);
        let_out(run.order);
    };
    return run_jobs(run.feed, list_files_of_names, jobs, work, last);
}

// Every file checked or trimmed, on the jobs; the output of each goes out
// whole and in the order of the files.
int run_over_files(const file_run_options &options, const run_list &list, const file_tree &tree,
                   int failures, note_form form, editorconfig_rules *rules = nullptr) {
    over_files run;
    run.options = options;
    run.notes.form = form;
    run.options.notes = &run.notes;
    run.rules = rules;
    if (rules) {
        for (const std::unique_ptr<file_rules> &set : rules->sets) {
            set->options.notes = &run.notes;
        }
    }
    run.tree = &tree;
    if (list.files) {
        for (const file_entry &entry : *list.files) {
            add_listed(run.files, file_entry(entry));
        }
    }
    open_standard_input_only();
    xmlInitParser(); // once, before the threads
    // A file size limit or a closed pipe fails the write that meets it, as
    // a full disk does, instead of ending the run in the middle of a file.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    unsigned jobs = jobs_within_descriptors(options.jobs > 0 ? options.jobs : default_jobs());
    // Far enough ahead that a job held up on one file keeps the others
    // busy (of a list still growing, as far as its names or 4096 files; one
    // job, which takes the files in turn, needs only to stay ahead of the
    // commits, and the slots cost more to make than to wait).
    std::size_t growing = jobs == 1 ? 64 : 4096;
    std::size_t most =
        list.files ? list.files->size() : std::max(list.names->names.size(), growing);
    open_order(run.order, 4096 * std::size_t{jobs}, most);
    run.batching = options.in_place && (!list.files || list.files->size() > 1);
    int status = run_jobs_over(run, list, jobs, failures);
    if (status >= 128) {
        return status;
    }
    // An empty list is nothing to do: a hook given no files passes.
    std::size_t count = run.files.count;
    if (count == 0 && failures == 0) {
        return exit_success;
    }
    if (failures > 0 || run.order.out_failed) {
        status = std::max(status, options.check ? check_failed : exit_failure);
    }
    if (!is_quiet()) {
        say_run_notes(run.notes);
    }
    if (count + static_cast<std::size_t>(failures) > 1 && !is_quiet() && !run.order.out_failed) {
        report_summary({run.counts[static_cast<int>(file_verdict::changes)],
                        run.counts[static_cast<int>(file_verdict::unchanged)],
                        run.counts[static_cast<int>(file_verdict::failed)] +
                            static_cast<std::size_t>(failures)},
                       options.check);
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
    std::vector<file_entry> input{file_entry{"-", nullptr, {}}};
    file_tree none;
    return run_over_files(options, {&input}, none, 0, note_form::filter);
}

file_operands gather_operands(const file_run_options &options) {
    file_operands operands;
    operands.given = options.file_count > 0 || options.files_from;
    file_list_request request = list_request(options);
    if ((options.in_place || options.check) && !options.editorconfig) {
        // Listed as the jobs take the files.
        operands.listed_later = true;
        operands.names = begin_list(options.files, options.file_count, request);
        operands.failures = operands.names.failures;
        return operands;
    }
    gathered_files gathered = gather_files(options.files, options.file_count, request);
    operands.files = std::move(gathered.files);
    operands.tree = gathered.tree;
    operands.failures = gathered.failures;
    return operands;
}

int trim_operands(const file_run_options &options, const file_operands &operands) {
    if (operands.listed_later) {
        file_list_request request = list_request(options);
        return run_over_files(options, {nullptr, &operands.names, &request}, operands.names.tree,
                              operands.failures, note_form::file_elements);
    }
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
        return run_over_files(options, {&operands.files}, operands.tree, operands.failures,
                              note_form::editorconfig, &rules);
    }
    return run_over_files(options, {&operands.files}, operands.tree, operands.failures,
                          note_form::file_elements);
}
