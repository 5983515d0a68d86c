// The files a run over files is given: its operands, the names read from
// --files-from, and every directory among them walked for the files that
// --include names and --exclude does not.
#pragma once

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

struct gathered_files {
    std::vector<file_entry> files;
    file_tree tree;
    int failures = 0; // directories or lists that could not be read, each reported
};

// Adds the files in order: each operand, then each name read, a directory
// replaced by its files (sorted by name, in directories below it too; hidden
// directories, unless request.hidden, and symbolic links are not entered),
// and the tree that their links must stay in. A directory with no file in
// it to take is reported, and counted as a failure.
gathered_files gather_files(char *const *operands, int count, const file_list_request &request);
