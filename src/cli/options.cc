#include "options.h"

#include <getopt.h>

#include <algorithm>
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

// Each long option's own code, past every short option's letter; the file
// forms' options from first_file_option on.
enum option_code : int {
    option_version = 256,
    option_help,
    option_relax_limits,
    option_preserve_formatting,
    option_stream,
    option_respect_xml_space,
    first_file_option,
    option_in_place = first_file_option,
    option_check,
    option_diff,
    option_files_from,
    option_include,
    option_exclude,
    option_stdin_filename,
    option_follow_links,
    option_hidden,
    option_editorconfig,
};

const option long_options[] = {
    {"version", no_argument, nullptr, option_version},
    {"help", no_argument, nullptr, option_help},
    {"relax-limits", no_argument, nullptr, option_relax_limits},
    {"preserve-formatting", no_argument, nullptr, option_preserve_formatting},
    {"quiet", no_argument, nullptr, 'q'},
    {"element", required_argument, nullptr, 'e'},
    {"in-place", no_argument, nullptr, option_in_place},
    {"check", no_argument, nullptr, option_check},
    {"jobs", required_argument, nullptr, 'j'},
    {"stream", no_argument, nullptr, option_stream},
    {"respect-xml-space", no_argument, nullptr, option_respect_xml_space},
    {"list", no_argument, nullptr, 'l'},
    {"null", no_argument, nullptr, '0'},
    {"diff", no_argument, nullptr, option_diff},
    {"files-from", required_argument, nullptr, option_files_from},
    {"include", required_argument, nullptr, option_include},
    {"exclude", required_argument, nullptr, option_exclude},
    {"stdin-filename", required_argument, nullptr, option_stdin_filename},
    {"follow-links", no_argument, nullptr, option_follow_links},
    {"hidden", no_argument, nullptr, option_hidden},
    // --h was --help before --hidden came: an exact name is never ambiguous.
    {"h", no_argument, nullptr, option_help},
    {"editorconfig", no_argument, nullptr, option_editorconfig},
    {nullptr, 0, nullptr, 0},
};

// What one call of getopt_long read: the option's code (-1 past the last),
// and for an error, which getopt_long has reported, the option it refused.
struct option_read {
    int code = -1;
    bool refused = false;
    // A short option's letter or a long option's code, as optopt has it;
    // 0 for a long option that getopt_long does not know or finds ambiguous.
    int refused_code = 0;
};

// getopt_long returns '?' for -? and for every error alike, and optopt,
// which only an error sets, still holds the last error of any parse before
// (optind = 0 does not reset it). Which letter a '?' came from is known
// here instead: getopt_long reads an argument of short options ("-nq") a
// letter a call, and where it stands in it is kept between the calls.
struct letter_cursor {
    const char *argument = nullptr; // null: between arguments
    int offset = 0;                 // of the next letter
};

// getopt_long's own test: an option argument is "-" and more.
bool is_option_argument(const char *argument) {
    return argument[0] == '-' && argument[1] != '\0';
}

option_read read_option(int argc, char **argv, letter_cursor &cursor) {
    int optind_before = std::max(optind, 1);
    option_read read{.code = getopt_long(argc, argv, option_string, long_options, nullptr)};
    if (read.code == -1 || optarg) {
        cursor = {}; // an option with its value ends its argument
        return read;
    }
    // A new argument is the one this call finished, or else the one it is
    // still reading; those it passed over to reach it are operands.
    const char *argument = cursor.argument;
    int offset = cursor.offset;
    if (!argument) {
        bool finished = optind - 1 >= optind_before && is_option_argument(argv[optind - 1]);
        argument = finished ? argv[optind - 1] : argv[optind];
        offset = 1;
    }
    // A long option ("--", read whole), or a letter; an error's optopt is
    // its own.
    char letter = argument[offset];
    bool more = !(offset == 1 && letter == '-') && argument[offset + 1] != '\0';
    cursor = more ? letter_cursor{argument, offset + 1} : letter_cursor{};
    if (read.code == '?' && letter != '?') {
        read.refused = true;
        read.refused_code = optopt;
    }
    return read;
}

// After getopt_long's diagnostic on an unrecognised long option: the long
// option nearest to it, when one is within two edits or starts it.
void suggest_long_option(const char *argument) {
    std::string_view typed(argument + 2);
    typed = typed.substr(0, typed.find('='));
    const char *best = nullptr;
    int best_distance = 4;
    for (const option *candidate = long_options; candidate->name; ++candidate) {
        std::string_view name(candidate->name);
        if (name.size() == 1) {
            continue; // --h, --help's old abbreviation: never suggested
        }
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

// Whether only the file forms take the option (-e among them).
bool is_file_option(int code) {
    return code >= first_file_option || code == 'e' || code == 'j' || code == 'l' || code == '0';
}

// Whether the option getopt_long has just refused is one of the file forms':
// a short one by its letter, a long one by the names it begins (three
// letters at least, as typed).
bool refused_file_option(char **argv, const option_read &read) {
    if (read.refused_code != 0) {
        return is_file_option(read.refused_code);
    }
    std::string_view argument(argv[optind - 1]);
    std::string_view typed = argument.substr(2, argument.find('=') - 2);
    for (const option *candidate = long_options; candidate->name; ++candidate) {
        if (typed.size() >= 3 &&
            std::string_view(candidate->name).substr(0, typed.size()) == typed &&
            is_file_option(candidate->val)) {
            return true;
        }
    }
    return false;
}

// What the file options ask must make sense together; both write with the
// preserving writer, which the edits of --check come from too.
int check_file_options(const run_options &options) {
    const char *error = nullptr;
    bool files = !options.elements.empty() || options.editorconfig;
    if (options.editorconfig && (!options.elements.empty() || !options.namespaces.empty())) {
        error = "--editorconfig reads the elements and namespaces from the files' "
                ".editorconfig properties: give no -e or -N with it";
    } else if (options.editorconfig && (options.normalize || options.respect_xml_space)) {
        // One place for the rules: a hook and a CI job that differ by -n
        // would disagree on the same file.
        error = "--editorconfig reads -n and --respect-xml-space from the properties "
                "fenwisk_normalize and fenwisk_respect_xml_space: give neither with it";
    } else if (options.editorconfig && !options.in_place && !options.check) {
        error = "--editorconfig gives the rules of the files --check or --in-place go over: "
                "give one of them";
    } else if (options.in_place && options.check) {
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
        report("%s", error);
        return usage_error(true);
    }
    return -1;
}

// The flag an option only sets, or null for an option that does more.
bool *flag_of(int code, run_options &options) {
    switch (code) {
    case 'l':
        return &options.list;
    case '0':
        return &options.null;
    case 'n':
        return &options.normalize;
    case option_relax_limits:
        return &options.relax_limits;
    case option_preserve_formatting:
        return &options.preserve_formatting;
    case option_stream:
        return &options.stream;
    case option_respect_xml_space:
        return &options.respect_xml_space;
    case option_in_place:
        return &options.in_place;
    case option_check:
        return &options.check;
    case option_diff:
        return &options.diff;
    case option_follow_links:
        return &options.follow_links;
    case option_hidden:
        return &options.hidden;
    case option_editorconfig:
        return &options.editorconfig;
    default:
        return nullptr;
    }
}

// One option that getopt_long has read: the options changed, or the exit
// status when the run ends with it, else -1.
int take_option(int code, run_options &options) {
    if (bool *flag = flag_of(code, options)) {
        *flag = true;
        return -1;
    }
    switch (code) {
    case 'e':
        options.elements.push_back(optarg);
        break;
    case 'j':
        if (!read_jobs(optarg, options.jobs)) {
            report("-j '%s': the number of jobs is a whole number from 1 to 1024", optarg);
            return usage_error(true);
        }
        break;
    case 'N': {
        namespace_binding binding;
        std::string reason;
        if (!read_namespace_value(optarg, binding, reason)) {
            report("-N '%s': %s", optarg, reason.c_str());
            return exit_usage;
        }
        options.namespaces.push_back(std::move(binding));
        options.namespace_values.push_back(optarg);
        break;
    }
    case 'q':
        set_quiet(true);
        break;
    case 'h':
    case '?': // -?, not an error
        return show_text(show_usage);
    case option_version:
        return show_text(show_version);
    case option_help:
        return show_text(show_help);
    case option_files_from:
        options.files_from = optarg;
        break;
    case option_include:
        options.include.push_back(optarg);
        break;
    case option_exclude:
        options.exclude.push_back(optarg);
        break;
    case option_stdin_filename:
        options.stdin_filename = optarg;
        break;
    default:
        break;
    }
    return -1;
}

// The operands: the element arguments, or with -e the files.
void take_operands(int argc, char **argv, run_options &options) {
    if (options.editorconfig) {
        options.files = argv + optind;
        options.file_count = argc - optind;
        return;
    }
    if (options.elements.empty()) {
        options.arguments = read_element_arguments(argv + optind, argc - optind);
        return;
    }
    options.arguments =
        read_element_arguments(options.elements.data(), static_cast<int>(options.elements.size()));
    options.files = argv + optind;
    options.file_count = argc - optind;
}

} // namespace

int usage_error(bool file_form) {
    if (file_form) {
        show_file_usage(stderr);
        show_try_help(stderr);
    } else {
        show_usage_after_error(stderr);
    }
    return exit_usage;
}

int read_options(int argc, char **argv, run_options &options) {
    // getopt_long names the program in its diagnostics as argv[0] has it,
    // which may be a whole path; every line of ours begins "fenwisk:".
    static char program_name[] = "fenwisk";
    if (argc > 0) {
        argv[0] = program_name;
    }
    // After an option error the rest is read in silence, for the form whose
    // usage the error shows: the file form is the one of any option only it
    // takes, wherever it is.
    bool refused = false;
    bool file_form = false;
    optind = 0; // a whole new scan, also after a parse before in this process
    letter_cursor cursor;
    for (option_read read; (read = read_option(argc, argv, cursor)).code != -1;) {
        if (read.refused) {
            if (!refused && read.refused_code == 0) {
                // getopt_long has said what; nothing but the document
                // belongs on standard output.
                suggest_long_option(argv[optind - 1]);
            }
            refused = true;
            opterr = 0;
            file_form = file_form || refused_file_option(argv, read);
            continue;
        }
        file_form = file_form || is_file_option(read.code);
        if (refused) {
            continue;
        }
        if (int status = take_option(read.code, options); status >= 0) {
            return status;
        }
    }
    if (refused) {
        opterr = 1;
        return usage_error(file_form);
    }
    // The options finished, then checked as they are.
    take_operands(argc, argv, options);
    // Both write with the preserving writer, which --check's edits come from.
    options.preserve_formatting |= options.in_place || options.check;
    return check_file_options(options);
}
