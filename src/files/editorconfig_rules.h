// --editorconfig: each file's rules from its .editorconfig properties,
// resolved by libeditorconfig, and every distinct set of them compiled once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "argument_plan.h"
#include "file_access.h"
#include "file_run_options.h"

// One distinct set of property values: the run's options with the rules
// the properties give, and their plan.
struct file_rules {
    std::string key; // the four values, as resolved
    file_run_options options;
    std::vector<std::string> namespace_texts; // what options.namespace_values point into
    std::unique_ptr<argument_plan> plan;
};

struct editorconfig_rules {
    std::vector<std::unique_ptr<file_rules>> sets;
    // For each file, its set; null: no fenwisk_elements, the file is left
    // alone.
    std::vector<const file_rules *> of_file;
    bool valid = true; // else every invalid value is reported
};

// Every file's rules, all resolved before any file is read, so that an
// invalid value touches nothing.
editorconfig_rules resolve_rules(const file_run_options &options,
                                 const std::vector<file_entry> &files);

// The element arguments of fenwisk_elements, split at every "|" that is
// outside brackets, parentheses and quotes, each trimmed of the spaces
// around it.
std::vector<std::string> split_elements(const std::string &value);
