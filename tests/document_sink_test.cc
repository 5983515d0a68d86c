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
        count += name != "." && name != ".." && name != file;
    }
    closedir(listing);
    return count;
}

class Sinks : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/sink-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(pattern), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        std::string command = "rm -rf " + directory;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string directory;
    char previous[4096];
};

enum class ending { whole, not_whole, abandoned };

struct replacement_case {
    const char *what;
    const char *old_content;
    const char *written;
    ending end;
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

TEST_F(Sinks, TheCheckIsToldTheEditsAndWritesNothing) {
    file_output output;
    check_report report;
    report.name = "f.xml";
    report.out = &output;
    report.form = check_form::diff;
    check_sink sink(report);
    edit_observer observer = observe_into(report);
    document_mode mode = check_mode(observer);
    ASSERT_NE(mode.edits, nullptr);
    EXPECT_STREQ(mode.name, "--check");
    EXPECT_TRUE(sink.write("ignored", 7));
    unsigned char window[] = "<a>  x</a>\n";
    source_edit edit{};
    edit.begin = 3;
    edit.end = 5;
    edit_place place;
    place.element_name = BAD_CAST "a";
    mode.edits->edit(mode.edits->context, place, edit, window, 0);
    kept_source source;
    source.bytes.reset(static_cast<unsigned char *>(xmlMalloc(sizeof window)));
    std::copy(window, window + sizeof window - 1, source.bytes.get());
    source.size = sizeof window - 1;
    EXPECT_TRUE(sink.commit({.bytes = source.bytes.get(), .size = source.size}));
    EXPECT_EQ(report.edits, 1u);
    EXPECT_NE(output.out.find("-<a>  x</a>"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("+<a>x</a>"), std::string::npos) << output.out;
}

} // namespace
