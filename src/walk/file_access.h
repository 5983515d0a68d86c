// The one way every file form opens a file: a walked file relative to the
// directories the walk opened, a named one component by component, each
// symbolic link followed by hand and only where it may be; and for
// --in-place the checks that make replacing it safe. Each refusal is
// reported by the file's name.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A directory opened once, and what it was when opened; shared by the
// files found in it, the last of which closes it.
struct directory_handle {
    int fd = -1;
    struct stat status {};
    directory_handle() = default;
    directory_handle(const directory_handle &) = delete;
    directory_handle &operator=(const directory_handle &) = delete;
    ~directory_handle();
};

struct opened_file {
    int fd = -1;
    bool owned = true; // false for standard input, which stays open
    // The directory the file was read from, opened once, and the file's
    // name in it. Every later step on the file is made relative to it, so
    // that no path is resolved twice.
    int directory = -1;
    std::shared_ptr<const directory_handle> directory_kept; // directory's owner
    std::string leaf;
    struct stat directory_status {};
    struct stat status {};
    // chattr's flags, once may_replace has read them (not on a file
    // system that has none).
    bool inode_flags_read = false;
    int inode_flags = 0;

    opened_file() = default;
    opened_file(const opened_file &) = delete;
    opened_file &operator=(const opened_file &) = delete;
    ~opened_file();
};

// Where the files of a run lie: the nearest directory at or above the
// common directory of its operands that holds .git or .hg, else that
// directory. A link is followed only to a file inside it, and never into
// its .git or .hg.
struct file_tree {
    bool follow_any = true; // --follow-links, or no tree was found
    struct stat root {};
    std::vector<struct stat> private_directories;
};

// A directory the walk entered: the operand's own is held open for the
// run; one below it is opened again, name by name without following
// anything, and must be the very directory the walk read.
struct walked_directory {
    std::shared_ptr<const walked_directory> parent; // null for the operand
    std::string name;                               // in parent
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const directory_handle> handle; // the operand's only
};

// A file of the run: found by the walk (leaf in directory), or named by an
// operand or a list ("-": standard input).
struct file_entry {
    std::string path; // as the messages name it
    std::shared_ptr<const walked_directory> directory;
    std::string leaf;
};

enum class open_for {
    reading,   // to standard output
    checking,  // what --in-place would do, without writing
    replacing, // locked against other runs
};

// Opens the file for purpose: a regular file, reached only through links
// the tree allows and none that another user put in a shared sticky
// directory, with one hard link unless only read to standard output.
// Replacing, it is locked (the lock held until file is closed) and still
// the one at its name once locked; false without a message when a signal
// stopped the wait for the lock.
bool open_file(const file_entry &entry, const file_tree &tree, open_for purpose, opened_file &file);

// The operand named, resolved as open_file resolves it, when it is a
// directory: its descriptor (the caller's), else -1 with nothing said.
// Reports and returns -2 when it is one that may not be entered.
int open_named_directory(const char *name, const file_tree &tree);

// The directory open as fd (taken over), to be shared; null (and fd
// closed) when it cannot be looked at.
std::shared_ptr<const directory_handle> share_directory(int fd);

// The tree of the operands' names (the directories they are in).
file_tree find_tree(const std::vector<std::string> &names, bool follow_links);

// As open_file replacing a named file, with every link followed.
bool open_to_replace(const char *name, opened_file &file);

// A regular file's size as it was opened; 0 for standard input, which is
// not looked at.
std::size_t opened_size(const opened_file &file);

// The file at its name is still the one opened, with one link, of the
// size, modification time and change time it had when it was opened.
bool unchanged_since_opened(const opened_file &file);

// now, the status of an inode by some name, is the open file's own, with
// one link, and no write to it since it was opened (its change time, which
// a rename moves, aside).
bool unwritten_since_opened(const opened_file &file, const struct stat &now);
