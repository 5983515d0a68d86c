#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "name_distance.h"
#include "namespace_bindings.h"

namespace {

const char option_string[] = "N:nh?";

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
        std::fprintf(stderr, "fenwisk: did you mean --%s?\n", best);
    }
}

} // namespace

parsed_options parse_options(int argc, char **argv, xmlNode *namespace_holder) {
    const option long_options[] = {
        {"version", no_argument, nullptr, 0},
        {"help", no_argument, nullptr, 0},
        {"relax-limits", no_argument, nullptr, 0},
        {"preserve-formatting", no_argument, nullptr, 0},
        {nullptr, 0, nullptr, 0},
    };
    reset_getopt(long_options);

    parsed_options parsed;
    int long_index = 0;
    for (;;) {
        int optind_before = optind;
        int result = getopt_long(argc, argv, option_string, long_options, &long_index);
        switch (result) {
        case -1:
            parsed.first_element_argument = optind;
            return parsed;
        case 'N': {
            char reason[160];
            if (!check_namespace_value(optarg, reason, sizeof reason)) {
                std::fprintf(stderr, "fenwisk: -N '%s': %s\n", optarg, reason);
                parsed.outcome = option_outcome::invalid_value;
                return parsed;
            }
            parsed.namespace_values.push_back(optarg);
            if (!add_namespace_value(namespace_holder, optarg)) {
                parsed.outcome = option_outcome::out_of_memory;
                return parsed;
            }
            if (!check_namespace_prefix(namespace_holder->last, reason, sizeof reason)) {
                std::fprintf(stderr, "fenwisk: -N '%s': %s\n", optarg, reason);
                parsed.outcome = option_outcome::invalid_value;
                return parsed;
            }
            break;
        }
        case 'n':
            parsed.normalize = true;
            break;
        case 'h':
            parsed.outcome = option_outcome::usage;
            return parsed;
        case '?':
            parsed.outcome = is_option_error(argv, optind_before) ? option_outcome::error
                                                                  : option_outcome::usage;
            if (parsed.outcome == option_outcome::error && optopt == 0) {
                suggest_long_option(argv[optind - 1], long_options);
            }
            return parsed;
        case 0:
            if (std::strcmp(long_options[long_index].name, "version") == 0) {
                parsed.outcome = option_outcome::version;
                return parsed;
            }
            if (std::strcmp(long_options[long_index].name, "help") == 0) {
                parsed.outcome = option_outcome::help;
                return parsed;
            }
            if (std::strcmp(long_options[long_index].name, "relax-limits") == 0) {
                parsed.relax_limits = true;
            }
            if (std::strcmp(long_options[long_index].name, "preserve-formatting") == 0) {
                parsed.preserve_formatting = true;
            }
            break;
        default:
            break;
        }
    }
}
