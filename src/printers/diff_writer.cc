#include "diff_writer.h"

#include <algorithm>
#include <string_view>

#include "quoting.h"

namespace {

constexpr std::size_t context = 3;

// One line of a hunk, with the mark patch reads when it has no line end.
void add_line(std::string &hunk, char mark, std::string_view line) {
    hunk += mark;
    hunk.append(line);
    if (line.empty() || line.back() != '\n') {
        hunk += "\n\\ No newline at end of file\n";
    }
}

std::size_t add_lines(std::string &hunk, char mark, std::string_view lines) {
    std::size_t count = 0;
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        end = end == std::string_view::npos ? lines.size() : end + 1;
        add_line(hunk, mark, lines.substr(0, end));
        lines.remove_prefix(end);
        ++count;
    }
    return count;
}

std::size_t count_lines(std::string_view lines) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < lines.size(); ++count) {
        std::size_t end = lines.find('\n', at);
        at = end == std::string_view::npos ? lines.size() : end + 1;
    }
    return count;
}

// The path as git writes it in its headers, prefix and all. A name ending
// in a space is quoted too, where git leaves it bare: patch drops a trailing
// space from a bare name.
std::string header_path(const char *prefix, const std::string &name) {
    std::string path = prefix + name;
    return git_quotes(name) || (!name.empty() && name.back() == ' ') ? c_quoted(path) : path;
}

// git's three lines: after a --- or +++ path holding a space, a tab, so
// that patch takes the path up to it and not a date after the space.
std::string git_header(const std::string &name) {
    std::string old_path = header_path("a/", name);
    std::string new_path = header_path("b/", name);
    const char *end = old_path.find(' ') != std::string::npos ? "\t\n" : "\n";
    return "diff --git " + old_path + ' ' + new_path + "\n--- " + old_path + end + "+++ " +
           new_path + end;
}

void close_hunk(diff_writer &diff) {
    if (!diff.headed) {
        add_output(*diff.out, git_header(diff.name));
        diff.headed = true;
    }
    std::size_t trailing = std::min(diff.after.size(), context);
    for (std::size_t i = 0; i < trailing; ++i) {
        add_line(diff.hunk, ' ', diff.after[i]);
    }
    std::size_t old_count = diff.hunk_old_count + trailing;
    std::size_t new_count = diff.hunk_new_count + trailing;
    add_output(*diff.out, "@@ -" + std::to_string(diff.hunk_old_start) + ',' +
                              std::to_string(old_count) + " +" +
                              std::to_string(diff.hunk_new_start) + ',' +
                              std::to_string(new_count) + " @@\n");
    add_output(*diff.out, diff.hunk);
    diff.hunk.clear();
    diff.in_hunk = false;
    // What followed the hunk may lead the next.
    diff.before.clear();
    while (diff.after.size() > trailing) {
        diff.before.push_front(std::move(diff.after.back()));
        diff.after.pop_back();
        if (diff.before.size() == context) {
            break;
        }
    }
    diff.after.clear();
}

void unchanged_line(diff_writer &diff, std::string line) {
    if (!diff.in_hunk) {
        diff.before.push_back(std::move(line));
        if (diff.before.size() > context) {
            diff.before.pop_front();
        }
        return;
    }
    diff.after.push_back(std::move(line));
    // More than twice the context since the last change: the hunk ends.
    if (diff.after.size() > 2 * context) {
        close_hunk(diff);
    }
}

void changed_lines(diff_writer &diff) {
    if (!diff.in_hunk) {
        diff.in_hunk = true;
        diff.hunk_old_start = diff.old_line - diff.before.size();
        diff.hunk_new_start = diff.new_line - diff.before.size();
        diff.hunk_old_count = diff.hunk_new_count = diff.before.size();
        for (const std::string &line : diff.before) {
            add_line(diff.hunk, ' ', line);
        }
        diff.before.clear();
    }
    for (const std::string &line : diff.after) {
        add_line(diff.hunk, ' ', line);
    }
    diff.hunk_old_count += diff.after.size();
    diff.hunk_new_count += diff.after.size();
    diff.after.clear();
    diff.hunk_old_count += add_lines(diff.hunk, '-', diff.old_lines);
    diff.hunk_new_count += add_lines(diff.hunk, '+', diff.new_lines);
}

// Both versions are at a line start: the lines since the last one are one
// unchanged line, or a change.
void end_group(diff_writer &diff) {
    std::size_t old_count = count_lines(diff.old_lines);
    std::size_t new_count = count_lines(diff.new_lines);
    if (diff.changed) {
        changed_lines(diff);
    } else if (!diff.old_lines.empty()) {
        unchanged_line(diff, diff.old_lines);
    }
    diff.old_line += old_count;
    diff.new_line += new_count;
    diff.old_lines.clear();
    diff.new_lines.clear();
    diff.changed = false;
}

} // namespace

void diff_same(diff_writer &diff, const unsigned char *bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(bytes), size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
        diff.old_lines.append(text.substr(0, take));
        diff.new_lines.append(text.substr(0, take));
        text.remove_prefix(take);
        if (end != std::string_view::npos) {
            end_group(diff);
        }
    }
}

void diff_edit(diff_writer &diff, const unsigned char *bytes, std::size_t size, bool space) {
    diff.old_lines.append(reinterpret_cast<const char *>(bytes), size);
    if (space) {
        diff.new_lines += ' ';
    }
    diff.changed = true;
}

void diff_end(diff_writer &diff) {
    end_group(diff);
    if (diff.in_hunk) {
        close_hunk(diff);
    }
}
