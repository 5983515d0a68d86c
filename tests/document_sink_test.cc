// The sinks a document's run writes to: what each destination holds after
// the run wrote to it and then committed (whole or not) or abandoned.
#include "document_mode.h"
#include "document_sink.h"

#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "check_report.h"
#include "file_output.h"
#include "file_sinks.h"
#include "standard_output.h"

namespace {

// A file that can't be opened reads as "(none)", so a missing file never compares equal to an
// empty one.
std::string read_file(const std::string &path) {
    std::string text;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return "(none)";
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

// The assertion returns from this helper only, which is why it returns void; the calling test goes
// on after a failure.
void write_file(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The names in the directory, but the file itself.
int others_in(const std::string &directory, const char *file) {
    int count = 0;
    DIR *listing = opendir(directory.c_str());
    while (dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        // Each name adds 0 or 1, the comparison being converted to int.
        count += name != "." && name != ".." && name != file;
    }
    closedir(listing);
    return count;
}

// Gives each test an empty directory of its own and makes it the current one, so the tests can use
// plain relative names without meeting each other's files.
class Sinks : public testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the name it chose over the X's.
        char pattern[] = "/tmp/sink-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(pattern), 0);
    }
    void TearDown() override {
        // Leave before removing: getcwd fails in a deleted directory, and the next SetUp depends
        // on it.
        ASSERT_EQ(chdir(previous), 0);
        std::string command = "rm -rf " + directory;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string directory;
    char previous[4096];
};

// The first two both call commit and differ in the flag passed to it; the last calls abandon
// instead.
enum class ending { whole, not_whole, abandoned };

struct replacement_case {
    const char *what;
    const char *old_content;
    const char *written;
    ending end;
    // Compared only when commit is called, so it has no effect in the abandoned row.
    bool committed;
    file_verdict verdict;
    const char *file_after;
};

const replacement_case replacement_cases[] = {
    {.what = "new content",
     .old_content = "<a>  x  </a>\n",
     .written = "<a>x</a>\n",
     .end = ending::whole,
     .committed = true,
     .verdict = file_verdict::changes,
     .file_after = "<a>x</a>\n"},
    {.what = "the same content",
     .old_content = "<a>x</a>\n",
     .written = "<a>x</a>\n",
     .end = ending::whole,
     .committed = true,
     .verdict = file_verdict::unchanged,
     .file_after = "<a>x</a>\n"},
    {.what = "a prefix of the old",
     .old_content = "<a>x</a>\n  \n",
     .written = "<a>x</a>\n",
     .end = ending::whole,
     .committed = true,
     .verdict = file_verdict::changes,
     .file_after = "<a>x</a>\n"},
    {.what = "an argument failed",
     .old_content = "<a>  x  </a>\n",
     .written = "<a>x</a>\n",
     .end = ending::not_whole,
     .committed = false,
     .verdict = file_verdict::failed,
     .file_after = "<a>  x  </a>\n"},
    {.what = "the document failed",
     .old_content = "<a>  x  </a>\n",
     .written = "<a>x</a>\n",
     .end = ending::abandoned,
     .committed = false,
     .verdict = file_verdict::failed,
     .file_after = "<a>  x  </a>\n"},
};

TEST_F(Sinks, AReplacementIsPutInPlaceOnlyWhenWhole) {
    for (const replacement_case &c : replacement_cases) {
        write_file("f.xml", c.old_content);
        {
            auto edit = std::make_unique<file_edit>("f.xml");
            ASSERT_TRUE(open_to_replace("f.xml", edit->file)) << c.what;
            std::FILE *out = open_replacement(edit->replacing);
            ASSERT_NE(out, nullptr);
            replacement_sink sink(std::move(edit), out, false);
            std::string written = c.written;
            EXPECT_TRUE(sink.write(written.data(), written.size()));
            if (c.end == ending::abandoned) {
                sink.abandon();
            } else {
                EXPECT_EQ(sink.commit({.whole = c.end == ending::whole}), c.committed) << c.what;
            }
            EXPECT_EQ(sink.verdict, c.verdict) << c.what;
        }
        EXPECT_EQ(read_file("f.xml"), c.file_after) << c.what;
        EXPECT_EQ(others_in(directory, "f.xml"), 0) << c.what << ": left beside the file";
    }
}

TEST_F(Sinks, AStreamHoldsWhatWasWrittenAndSaysAFailure) {
    std::FILE *file = std::fopen("out", "w");
    ASSERT_NE(file, nullptr);
    {
        stream_sink sink(file);
        EXPECT_EQ(sink.descriptor(), fileno(file));
        EXPECT_TRUE(sink.write("abc", 3));
        EXPECT_TRUE(sink.commit({}));
    }
    std::fclose(file);
    EXPECT_EQ(read_file("out"), "abc");

    std::FILE *full = std::fopen("/dev/full", "w");
    if (!full) {
        GTEST_SKIP() << "no /dev/full";
    }
    stream_sink sink(full);
    sink.write("abc", 3);
    EXPECT_FALSE(sink.commit({})) << "a failed write is a failed commit";
    std::fclose(full);
}

TEST_F(Sinks, StandardOutputGetsTheBytesAtOnceEvenWhenNotWhole) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int file = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);
    close(file);
    standard_output_sink sink;
    EXPECT_EQ(sink.descriptor(), STDOUT_FILENO);
    EXPECT_TRUE(sink.write("<a/>\n", 5));
    bool committed = sink.commit({.whole = false}); // a failed argument: still sent
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_TRUE(committed);
    EXPECT_EQ(read_file("stdout"), "<a/>\n");
}

// --check's mode reads a document's edits, whole (the tree path's list)
// or one at a time (the stream's), into the report; its sink takes nothing.
TEST_F(Sinks, TheCheckReadsTheEditsAndWritesNothing) {
    const unsigned char window[] = "<a>\n  x  y z</a>\n";
    edit_window whole{window, 0, sizeof window - 1};
    edit_place in_a{};
    in_a.element_name = BAD_CAST "a";
    const document_edit edits[] = {
        {{3, 6, false}, in_a},
        {{7, 9, true}, in_a},
        {{10, 11, true}, in_a}, // a space for a space: no change
    };
    struct check_case {
        check_form form;
        bool one_at_a_time;
        const char *output;
    };
    const char *lines = "f.xml:1:4: whitespace trimmed in <a>\n"
                        "f.xml:2:4: whitespace collapsed in <a>\n";
    const char *diff = "-<a>\n-  x  y z</a>\n+<a>x y z</a>\n";
    const check_case cases[] = {
        {.form = check_form::lines, .one_at_a_time = false, .output = lines},
        {.form = check_form::lines, .one_at_a_time = true, .output = lines},
        {.form = check_form::diff, .one_at_a_time = false, .output = diff},
        {.form = check_form::diff, .one_at_a_time = true, .output = diff},
        {.form = check_form::count, .one_at_a_time = false, .output = ""},
    };
    for (const check_case &c : cases) {
        file_output output;
        check_report report;
        report.name = "f.xml";
        report.out = &output;
        report.form = c.form;
        check_sink sink;
        check_edits reader(report);
        document_mode mode = check_mode(reader);
        EXPECT_STREQ(mode.name, "--check");
        EXPECT_TRUE(sink.write("ignored", 7));
        if (c.one_at_a_time) {
            for (const document_edit &edit : edits) {
                mode.edits->read({whole, {&edit, 1}});
            }
        } else {
            mode.edits->read({whole, edits});
        }
        mode.edits->end(whole);
        EXPECT_TRUE(sink.commit({}));
        EXPECT_EQ(report.edits, 2u);
        if (c.form == check_form::diff) {
            EXPECT_NE(output.out.find(c.output), std::string::npos) << output.out;
        } else {
            EXPECT_EQ(output.out, c.output);
        }
    }
}

} // namespace
