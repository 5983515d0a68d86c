// The files a run over files is given: its operands, the names read from
// --files-from, and every directory among them walked for the files that
// --include names and --exclude does not.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_access.h"

struct file_list_request {
    const char *files_from = nullptr;  // "-": standard input
    bool null_separated = false;       // -0: its names end with NUL, not a line feed
    std::vector<const char *> include; // none: *.xml
    std::vector<const char *> exclude;
    bool follow_links = false; // --follow-links: every link an operand or a list holds
    bool hidden = false;       // --hidden: hidden directories entered too (not .git, .hg, .svn)
};

// The names a list is made of (the operands, then --files-from's) and the
// tree they lie in, found before any file is listed.
struct list_start {
    std::vector<std::string> names;
    file_tree tree;
    int failures = 0; // names that could not be read (each reported)
};
list_start begin_list(char *const *operands, int count, const file_list_request &request);

// Gives take each file of start's names in order: each name in turn, a
// directory replaced by its files (sorted by name, in directories below it
// too; hidden directories, unless request.hidden, and symbolic links are
// not entered), given once its walk is done. A directory with no file in it
// to take is reported, and counted as a failure. Stops when take returns
// false, or go_on (asked at each directory) does. Returns the failures
// (directories that could not be read, each reported).
int list_files(const list_start &start, const file_list_request &request,
               const std::function<bool(file_entry &&)> &take, const std::function<bool()> &go_on);

struct gathered_files {
    std::vector<file_entry> files;
    file_tree tree;
    int failures = 0; // directories or lists that could not be read, each reported
};

// Both at once: every file, and the tree that their links must stay in.
gathered_files gather_files(char *const *operands, int count, const file_list_request &request);

// The files a listing has found so far, read by the jobs while it goes on:
// a file once added stays where it is. Only the lister adds.
struct listed_files {
    static constexpr std::size_t first_chunk = 1024;
    std::unique_ptr<file_entry[]> chunks[48]; // chunk k holds first_chunk << k files
    std::size_t count = 0;                    // the lister's own
};
void add_listed(listed_files &files, file_entry &&entry);
const file_entry &listed_file(const listed_files &files, std::size_t index);
