/*
 * Works out, before trimming starts, which options each file is trimmed with. resolve_rules first
 * reads the properties of the files in parallel, each job filling its own slot, and then goes
 * through the slots one by one in file order, so that messages come in that order. Files with
 * equal property values share one file_rules, which make_rules builds by parsing the switches,
 * then the namespaces, then the element arguments, and last the plan. An invalid value clears the
 * valid flag but does not end the pass, so later files are still checked.
 */
#include "editorconfig_rules.h"

#include <editorconfig/editorconfig.h>
#include <libxml/xpath.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "error_handlers.h"
#include "exit_status.h"
#include "job_pool.h"
#include "namespace_bindings.h"
#include "report.h"
#include "xml_handles.h"

namespace {

// A unique_ptr to void cannot delete what it holds by itself; this gives the handle back to the
// library on every return path.
struct handle_deleter {
    void operator()(void *handle) const { editorconfig_handle_destroy(handle); }
};
using editorconfig_ptr = std::unique_ptr<void, handle_deleter>;

// What fenwisk reads of a file's properties, as libeditorconfig resolved them.
struct file_properties {
    std::string elements, namespaces, normalize, respect_xml_space;
    std::string unknown;   // a fenwisk_ property that is none of these
    std::string error;     // why they could not be read
    std::string error_key; // the same failure for every file it is about
};

// Text of nothing but whitespace comes out empty. The casts matter: isspace is undefined for a
// negative char, which a UTF-8 byte can be.
std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// The path libeditorconfig is given: absolute, as the file was named from
// the working directory, without "." components or doubled slashes (its
// section globs are matched against the path as written).
std::string full_path(const std::string &cwd, const std::string &path) {
    // With the working directory /w, "./a//b.xml" becomes "/w/a/b.xml". A ".." component is kept
    // as it is.
    std::string joined = path[0] == '/' ? path : cwd + "/" + path;
    std::string clean;
    std::size_t at = 0;
    while (at < joined.size()) {
        std::size_t next = joined.find('/', at);
        if (next == std::string::npos) {
            next = joined.size();
        }
        std::string_view part(joined.data() + at, next - at);
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        at = next + 1;
    }
    return clean.empty() ? "/" : clean;
}

// Called from every job at once: libeditorconfig keeps no state of its own
// between calls. What fails is kept in properties.error, to be said in the
// order of the files.
bool read_properties(const char *shown, const std::string &path, file_properties &properties) {
    editorconfig_ptr handle(editorconfig_handle_init());
    if (!handle) {
        properties.error =
            std::string(shown) + ": cannot read its .editorconfig properties: " + "out of memory";
        return false;
    }
    int error = editorconfig_parse(path.c_str(), handle.get());
    // A positive result is the line the parser stopped at, so the key reads FILE:LINE and is equal
    // for every file that runs into the same bad line. A negative result is about this file alone
    // and leaves the key empty.
    if (error > 0) {
        // A file it cannot read is said once, not once for every file below it.
        properties.error_key = std::string(editorconfig_handle_get_err_file(handle.get())) + ":" +
                               std::to_string(error);
        properties.error = properties.error_key +
                           ": cannot be read as an .editorconfig file (the rules of " + shown + ")";
        return false;
    }
    if (error < 0) {
        properties.error = std::string(shown) + ": cannot read its .editorconfig properties: " +
                           editorconfig_get_error_msg(error);
        return false;
    }
    int count = editorconfig_handle_get_name_value_count(handle.get());
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr;
        const char *value = nullptr;
        editorconfig_handle_get_name_value(handle.get(), i, &name, &value);
        std::string_view property(name);
        // Properties without the prefix, such as indent_style, are meant for editors and are
        // passed over. A name shorter than the prefix is fine, as substr stops at its end.
        if (property.substr(0, 8) != "fenwisk_") {
            continue;
        }
        std::string *field = property == "fenwisk_elements"     ? &properties.elements
                             : property == "fenwisk_namespaces" ? &properties.namespaces
                             : property == "fenwisk_normalize"  ? &properties.normalize
                             : property == "fenwisk_respect_xml_space"
                                 ? &properties.respect_xml_space
                                 : nullptr;
        if (field) {
            *field = trimmed(value);
        } else if (properties.unknown.empty()) {
            // Only the first unknown name is kept; properties_usable refuses the file on that one.
            properties.unknown = name;
        }
    }
    return true;
}

// libeditorconfig cannot say which .editorconfig file set a property, so
// the message names the file whose rules it is.
void report_value(const char *shown, const char *property, const std::string &value,
                  const std::string &reason) {
    report("%s: its .editorconfig files set %s = %s: %s", shown, property, value.c_str(),
           reason.c_str());
}

// An empty value, which is also what an absent property leaves, counts as false. The switch is
// therefore set either way, and a value the run's own options had does not carry over. An invalid
// value leaves it untouched.
bool read_switch(const char *shown, const char *property, const std::string &value, bool &on) {
    if (value.empty() || strcasecmp(value.c_str(), "false") == 0 ||
        strcasecmp(value.c_str(), "unset") == 0) {
        on = false;
        return true;
    }
    if (strcasecmp(value.c_str(), "true") == 0) {
        on = true;
        return true;
    }
    report_value(shown, property, value, "the value is true or false");
    return false;
}

// Whether libxml2 can compile the argument; the prefixes are checked
// against the bindings, as the document would find them unbound.
bool argument_compiles(const char *shown, const element_argument &argument,
                       const std::vector<namespace_binding> &bindings) {
    for (const std::string &prefix : argument.prefixes) {
        // XML itself binds the prefix xml, so it needs no entry in fenwisk_namespaces.
        bool bound = prefix == "xml";
        for (const namespace_binding &binding : bindings) {
            bound |= binding.prefix == prefix;
        }
        if (!bound) {
            report_value(shown, "fenwisk_elements", argument.text,
                         "the prefix " + prefix + " is not bound by fenwisk_namespaces");
            return false;
        }
    }
    XPathCompiledPtr compiled;
    {
        // Compiling does not look prefixes up, hence the check above. The inner block ends the
        // life of quiet before anything is reported below.
        libxml2_messages_dropped quiet;
        compiled.reset(xmlXPathCompile(BAD_CAST argument.expression.c_str()));
    }
    if (!compiled) {
        report_value(shown, "fenwisk_elements", argument.text, "not an XPath expression");
        return false;
    }
    return true;
}

// The rules the properties give, made into the run's options; null when a
// value is invalid (reported).
std::unique_ptr<file_rules> make_rules(const file_run_options &run, const char *shown,
                                       const file_properties &properties, std::string key) {
    auto rules = std::make_unique<file_rules>();
    rules->key = std::move(key);
    file_run_options &options = rules->options;
    options = run;
    // The properties replace the run's arguments and namespaces instead of adding to them; the
    // other options stay as copied from the run.
    options.arguments.clear();
    options.namespaces.clear();
    options.namespace_values.clear();
    if (!read_switch(shown, "fenwisk_normalize", properties.normalize, options.normalize) ||
        !read_switch(shown, "fenwisk_respect_xml_space", properties.respect_xml_space,
                     options.respect_xml_space)) {
        return nullptr;
    }
    std::string_view namespaces(properties.namespaces);
    while (!namespaces.empty()) {
        std::size_t begin = namespaces.find_first_not_of(" \t");
        if (begin == std::string_view::npos) {
            break;
        }
        std::size_t end = namespaces.find_first_of(" \t", begin);
        end = end == std::string_view::npos ? namespaces.size() : end;
        // Runs of spaces and tabs separate the texts, so "one  two" gives two of them and no empty
        // one.
        rules->namespace_texts.emplace_back(namespaces.substr(begin, end - begin));
        namespaces = namespaces.substr(end);
    }
    // A second loop, because the pointers stored here go into the strings of namespace_texts: were
    // that vector still growing, it could move its strings and leave the pointers dangling.
    // Nothing may be added to it after this.
    for (const std::string &text : rules->namespace_texts) {
        std::string reason;
        if (!read_namespace_value(text.c_str(), options.namespaces.emplace_back(), reason)) {
            report_value(shown, "fenwisk_namespaces", text, reason);
            return nullptr;
        }
        options.namespace_values.push_back(text.c_str());
    }
    for (const std::string &text : split_elements(properties.elements)) {
        // A bar at either end leaves an empty piece as well: "a|" splits into "a" and "", and is
        // refused.
        if (text.empty()) {
            report_value(shown, "fenwisk_elements", properties.elements,
                         "an empty element argument between two |");
            return nullptr;
        }
        options.arguments.emplace_back(text);
        // The namespaces have to be read by now, since the argument's prefixes are looked up in
        // them.
        if (!argument_compiles(shown, options.arguments.back(), options.namespaces)) {
            return nullptr;
        }
    }
    // Built once the arguments and namespaces are complete. The options keep a bare pointer to the
    // plan, which the same file_rules owns, so the two have to stay together.
    rules->plan = std::make_unique<argument_plan>(options);
    options.plan = rules->plan.get();
    if (options.stream && !rules->plan->streams) {
        report_value(
            shown, "fenwisk_elements",
            options.arguments[static_cast<std::size_t>(rules->plan->refusal.argument)].text,
            "cannot be trimmed as the document streams (" + rules->plan->refusal.reason +
                "), which --stream asks");
        return nullptr;
    }
    return rules;
}

} // namespace

std::vector<std::string> split_elements(const std::string &value) {
    std::vector<std::string> pieces;
    if (trimmed(value).empty()) {
        return pieces;
    }
    int depth = 0;
    char quote = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        // One step past the end acts as a closing bar, which pushes the last piece. In "a |
        // b[c|d]" the first bar splits at depth 0, the second is at depth 1 and does not, and the
        // end pushes "b[c|d]".
        char c = i < value.size() ? value[i] : '|';
        if (quote) {
            // Brackets and bars inside quotes are skipped. A quote still open at the end falls
            // through to the push, so the rest of the value becomes one piece.
            quote = c == quote && i < value.size() ? 0 : quote;
            if (i < value.size()) {
                continue;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            continue;
        } else if (c == '[' || c == '(') {
            ++depth;
        } else if ((c == ']' || c == ')') && depth > 0) {
            // The depth never goes below zero; otherwise a stray closing bracket would keep later
            // bars from splitting.
            --depth;
        }
        if (c == '|' && (depth == 0 || i == value.size())) {
            pieces.push_back(trimmed(std::string_view(value).substr(begin, i - begin)));
            begin = i + 1;
        }
    }
    return pieces;
}

// Whether a file's properties can give it rules; what is wrong is said (of
// an unreadable .editorconfig, once).
bool properties_usable(const char *shown, const file_properties &properties,
                       std::set<std::string> &unreadable) {
    // This test comes first because the messages below print shown, and a file without a name had
    // no properties read.
    if (!shown) {
        report("--editorconfig: standard input has no .editorconfig rules; name it with "
               "--stdin-filename");
        return false;
    }
    if (!properties.error.empty()) {
        // The insert succeeds only the first time a key is seen. Later files with that key are
        // refused silently, while errors without a key are said for each file.
        if (properties.error_key.empty() || unreadable.insert(properties.error_key).second) {
            report("%s", properties.error.c_str());
        }
        return false;
    }
    if (!properties.unknown.empty()) {
        report("%s: %s in its .editorconfig files is not a property of fenwisk's "
               "(fenwisk_elements, fenwisk_namespaces, fenwisk_normalize, "
               "fenwisk_respect_xml_space)",
               shown, properties.unknown.c_str());
        return false;
    }
    return true;
}

editorconfig_rules resolve_rules(const file_run_options &options,
                                 const std::vector<file_entry> &files) {
    editorconfig_rules rules;
    rules.of_file.resize(files.size());
    std::string cwd;
    // Given a null buffer, getcwd allocates one of the size it needs, which has to be freed here.
    if (char *here = getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    } else {
        report("--editorconfig: cannot find the working directory: %s", std::strerror(errno));
        rules.valid = false;
        return rules;
    }
    // The same values, the same plan: a repository has a few sets of rules
    // over thousands of files.
    std::map<std::string, const file_rules *> known;
    // libeditorconfig reads and compiles every section for every file: the
    // files' properties are read on the jobs.
    std::vector<file_properties> read(files.size());
    // A null result means standard input without --stdin-filename. A "-" that was found in a
    // directory is an ordinary file.
    auto shown_name = [&](std::size_t i) {
        bool standard_input = !files[i].directory && files[i].path == "-";
        return standard_input ? options.stdin_filename : files[i].path.c_str();
    };
    unsigned jobs = options.jobs > 0 ? options.jobs : default_jobs();
    // The vector has its full size beforehand and each job writes only its own element, so no lock
    // is needed. A failed read still returns success, because its message is left for the loop
    // below.
    int status = run_jobs(files.size(), jobs, [&](std::size_t i) {
        if (const char *shown = shown_name(i)) {
            read_properties(shown, full_path(cwd, shown), read[i]);
        }
        return exit_success;
    });
    // The jobs return only exit_success, so such a status comes from run_jobs itself. The
    // properties read so far are not looked at.
    if (status >= 128) {
        rules.valid = false;
        return rules;
    }
    std::set<std::string> unreadable;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const char *shown = shown_name(i);
        const file_properties &properties = read[i];
        if (!properties_usable(shown, properties, unreadable)) {
            rules.valid = false;
            continue;
        }
        // The other values are not checked in this case: a bad fenwisk_normalize without
        // fenwisk_elements goes unreported.
        if (properties.elements.empty()) {
            continue; // left alone
        }
        // The zero bytes keep neighbouring values apart, so that "ab" and "c" do not make the same
        // key as "a" and "bc".
        std::string key = properties.elements + '\0' + properties.namespaces + '\0' +
                          properties.normalize + '\0' + properties.respect_xml_space;
        auto found = known.find(key);
        if (found != known.end()) {
            // This is null when the same values failed before; valid is already false then.
            rules.of_file[i] = found->second;
            continue;
        }
        std::unique_ptr<file_rules> made = make_rules(options, shown, properties, key);
        if (!made) {
            rules.valid = false;
            known.emplace(std::move(key), nullptr); // said once
            continue;
        }
        // The pointer stays good after the move into sets, since only the owner moves and not the
        // object. It lasts as long as the returned sets do.
        rules.of_file[i] = made.get();
        known.emplace(std::move(key), made.get());
        rules.sets.push_back(std::move(made));
    }
    return rules;
}
