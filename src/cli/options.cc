#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exit_status.h"
#include "name_distance.h"
#include "namespace_bindings.h"
#include "report.h"
#include "standard_output.h"
#include "texts.h"

namespace {

const char option_string[] = "N:e:j:nqh?l0";

// getopt_long keeps optopt in state of its own and copies it out after every
// call; it changes only on an error. An unrecognised long option sets it to
// 0, so one silent throwaway call leaves a known 0 behind whatever parse this
// process ran before.
void reset_getopt(const option *long_options) {
    char name[] = "fenwisk";
    char unknown[] = "--\x01";
    char *argv[] = {name, unknown, nullptr};
    opterr = 0;
    optind = 0;
    getopt_long(2, argv, option_string, long_options, nullptr);
    opterr = 1;
    optind = 0;
}

// getopt_long returns '?' for -? and for every error alike. An error on a
// short option sets optopt to that option (never '?', which is valid); an
// error on a long option leaves 0 there, but a long option is a whole
// argument of its own starting with "--", consumed by this very call.
bool is_option_error(char **argv, int optind_before) {
    if (optopt != 0) {
        return true;
    }
    int processed = optind - 1;
    return processed >= optind_before && std::strncmp(argv[processed], "--", 2) == 0;
}

// After getopt_long's diagnostic on an unrecognised long option: the long
// option nearest to it, when one is within two edits or starts it.
void suggest_long_option(const char *argument, const option *long_options) {
    std::string_view typed(argument + 2);
    typed = typed.substr(0, typed.find('='));
    const char *best = nullptr;
    int best_distance = 4;
    for (const option *candidate = long_options; candidate->name; ++candidate) {
        std::string_view name(candidate->name);
        if (name.substr(0, typed.size()) == typed) {
            return; // known, but given a value it takes none or ambiguous: getopt said so
        }
        int distance = name_distance(typed, name);
        if (distance > 2) {
            if (typed.substr(0, name.size()) != name) {
                continue;
            }
            distance = 3; // after every near miss
        }
        if (distance < best_distance) {
            best = candidate->name;
            best_distance = distance;
        }
    }
    if (best) {
        report("did you mean --%s?", best);
    }
}

// The text on standard output; a failure to write it fails the run.
int show_text(void (*show)(std::FILE *)) {
    show(stdout);
    return finish_standard_output() ? exit_success : exit_failure;
}

bool read_jobs(const char *text, unsigned &jobs) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1024) {
        return false;
    }
    jobs = static_cast<unsigned>(value);
    return true;
}

// Whether the command line is one of the file forms, for the usage an
// error shows: an -e, or an option only they take, before any "--".
bool in_file_form(int argc, char **argv) {
    static const char *const file_options[] = {
        "element", "in-place", "check",          "files-from", "list",         "null",  "diff",
        "include", "exclude",  "stdin-filename", "jobs",       "follow-links", "hidden"};
    for (int i = 1; i < argc && argv[i]; ++i) {
        std::string_view argument(argv[i]);
        if (argument == "--") {
            break;
        }
        if (argument.substr(0, 2) == "--") {
            std::string_view typed = argument.substr(2, argument.find('=') - 2);
            for (const char *name : file_options) {
                if (typed.size() >= 3 && std::string_view(name).substr(0, typed.size()) == typed) {
                    return true;
                }
            }
            continue;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        // A group of short options, up to one that takes a value.
        for (char letter : argument.substr(1)) {
            if (letter == 'e' || letter == 'l' || letter == '0' || letter == 'j') {
                return true;
            }
            if (letter == 'N') {
                break;
            }
        }
    }
    return false;
}

// An option error of a file form: the reason, that form's usage and where
// to read more.
int file_option_error(const char *error) {
    report("%s", error);
    show_file_usage(stderr);
    show_try_help(stderr);
    return exit_usage;
}

// What the file options ask must make sense together; both write with the
// preserving writer, which the edits of --check come from too.
int check_file_options(run_options &options) {
    const char *error = nullptr;
    bool files = !options.elements.empty();
    if (options.in_place && options.check) {
        error = "--in-place and --check cannot be given together";
    } else if (options.in_place && !files) {
        error = "--in-place edits files: give the elements with -e ELEM, then the files";
    } else if (options.files_from && !files) {
        error = "--files-from names files: give the elements with -e ELEM";
    } else if (options.file_count > 1 && !options.in_place && !options.check) {
        error = "several files are trimmed with --in-place or checked with --check; without "
                "them, give one file";
    } else if (options.diff && !options.check) {
        error = "--diff shows what --check finds: give it with --check";
    } else if (options.diff && options.list) {
        error = "-l and --diff cannot be given together";
    } else if (options.list && !options.check && !options.in_place) {
        error = "-l lists the files --check or --in-place would change: give one of them";
    } else if (options.follow_links && !files) {
        error = "--follow-links follows the links among files: give the elements with -e ELEM";
    } else if (options.hidden && !files) {
        error = "--hidden enters the hidden directories a walk meets: give the elements with -e "
                "ELEM";
    } else if (options.null && !options.list && !options.files_from) {
        error = "-0 ends the names of --files-from and -l with NUL: give one of them";
    }
    if (error) {
        return file_option_error(error);
    }
    options.preserve_formatting |= options.in_place || options.check;
    return -1;
}

} // namespace

int read_options(int argc, char **argv, run_options &options) {
    const option long_options[] = {
        {"version", no_argument, nullptr, 0},
        {"help", no_argument, nullptr, 0},
        {"relax-limits", no_argument, nullptr, 0},
        {"preserve-formatting", no_argument, nullptr, 0},
        {"quiet", no_argument, nullptr, 'q'},
        {"element", required_argument, nullptr, 'e'},
        {"in-place", no_argument, nullptr, 0},
        {"check", no_argument, nullptr, 0},
        {"jobs", required_argument, nullptr, 'j'},
        {"stream", no_argument, nullptr, 0},
        {"list", no_argument, nullptr, 'l'},
        {"null", no_argument, nullptr, '0'},
        {"diff", no_argument, nullptr, 0},
        {"files-from", required_argument, nullptr, 0},
        {"include", required_argument, nullptr, 0},
        {"exclude", required_argument, nullptr, 0},
        {"stdin-filename", required_argument, nullptr, 0},
        {"follow-links", no_argument, nullptr, 0},
        {"hidden", no_argument, nullptr, 0},
        {nullptr, 0, nullptr, 0},
    };
    reset_getopt(long_options);
    // getopt_long names the program in its diagnostics as argv[0] has it,
    // which may be a whole path; every line of ours begins "fenwisk:".
    static char program_name[] = "fenwisk";
    bool file_form = in_file_form(argc, argv);
    if (argc > 0) {
        argv[0] = program_name;
    }
    int long_index = 0;
    for (;;) {
        int optind_before = optind;
        int result = getopt_long(argc, argv, option_string, long_options, &long_index);
        switch (result) {
        case -1:
            if (options.elements.empty()) {
                options.arguments = argv + optind;
                options.count = argc - optind;
            } else {
                options.arguments = options.elements.data();
                options.count = static_cast<int>(options.elements.size());
                options.files = argv + optind;
                options.file_count = argc - optind;
            }
            return check_file_options(options);
        case 'e':
            options.elements.push_back(optarg);
            break;
        case 'j':
            if (!read_jobs(optarg, options.jobs)) {
                report("-j '%s': the number of jobs is a whole number from 1 to 1024", optarg);
                show_file_usage(stderr);
                show_try_help(stderr);
                return exit_usage;
            }
            break;
        case 'l':
            options.list = true;
            break;
        case '0':
            options.null = true;
            break;
        case 'N': {
            std::string reason;
            if (!read_namespace_value(optarg, options.namespaces.emplace_back(), reason)) {
                report("-N '%s': %s", optarg, reason.c_str());
                return exit_usage;
            }
            options.namespace_values.push_back(optarg);
            break;
        }
        case 'n':
            options.normalize = true;
            break;
        case 'q':
            set_quiet(true);
            break;
        case 'h':
            return show_text(show_usage);
        case '?':
            if (is_option_error(argv, optind_before)) {
                // getopt_long has said what; nothing but the document
                // belongs on standard output.
                if (optopt == 0) {
                    suggest_long_option(argv[optind - 1], long_options);
                }
                if (file_form) {
                    show_file_usage(stderr);
                    show_try_help(stderr);
                } else {
                    show_usage_after_error(stderr);
                }
                return exit_usage;
            }
            return show_text(show_usage);
        case 0: {
            const char *name = long_options[long_index].name;
            if (std::strcmp(name, "version") == 0) {
                return show_text(show_version);
            }
            if (std::strcmp(name, "help") == 0) {
                return show_text(show_help);
            }
            options.relax_limits |= std::strcmp(name, "relax-limits") == 0;
            options.preserve_formatting |= std::strcmp(name, "preserve-formatting") == 0;
            options.in_place |= std::strcmp(name, "in-place") == 0;
            options.check |= std::strcmp(name, "check") == 0;
            options.stream |= std::strcmp(name, "stream") == 0;
            options.diff |= std::strcmp(name, "diff") == 0;
            options.follow_links |= std::strcmp(name, "follow-links") == 0;
            options.hidden |= std::strcmp(name, "hidden") == 0;
            if (std::strcmp(name, "files-from") == 0) {
                options.files_from = optarg;
            } else if (std::strcmp(name, "include") == 0) {
                options.include.push_back(optarg);
            } else if (std::strcmp(name, "exclude") == 0) {
                options.exclude.push_back(optarg);
            } else if (std::strcmp(name, "stdin-filename") == 0) {
                options.stdin_filename = optarg;
            }
            break;
        }
        default:
            break;
        }
    }
}
