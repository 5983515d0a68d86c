// read_options run twice in one process, as the fuzzer runs it: the second
// command line is read as if it were the first, whatever getopt_long was
// left holding by the one before.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"

namespace {

struct parse_case {
    const char *name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    int status; // of the second parse; -1: on to the document
};
void PrintTo(const parse_case &c, std::ostream *os) {
    *os << c.name;
}

// Both output streams to /dev/null while it lives: the usage and the
// diagnostics are cli_test's.
class silenced {
  public:
    silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
    }
    silenced(const silenced &) = delete;
    silenced &operator=(const silenced &) = delete;

  private:
    int out_ = dup(STDOUT_FILENO);
    int err_ = dup(STDERR_FILENO);
};

// The words after the program's name, as main is given them; they live as
// long as the options that point into them.
struct command_line {
    explicit command_line(const std::vector<std::string> &words) : words_(words) {
        words_.insert(words_.begin(), "fenwisk");
        for (std::string &word : words_) {
            argv_.push_back(word.data());
        }
        argv_.push_back(nullptr);
    }
    int read(run_options &options) {
        silenced quiet;
        return read_options(static_cast<int>(argv_.size() - 1), argv_.data(), options);
    }

  private:
    std::vector<std::string> words_;
    std::vector<char *> argv_;
};

class ParsedAgain : public testing::TestWithParam<parse_case> {};

TEST_P(ParsedAgain, AsIfFirst) {
    const parse_case &c = GetParam();
    command_line before(c.before);
    run_options first;
    before.read(first);
    command_line after(c.after);
    run_options options;
    EXPECT_EQ(after.read(options), c.status);
    if (c.status == -1) {
        EXPECT_TRUE(options.normalize);
        ASSERT_EQ(options.arguments.size(), 1u);
        EXPECT_EQ(options.arguments[0].text, "p");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsedAgain,
    testing::Values(
        // -? shows the usage (status 0); an error ends with status 2.
        parse_case{.name = "HelpAfterAShortError", .before = {"-x"}, .after = {"-?"}, .status = 0},
        parse_case{
            .name = "HelpAfterAMissingValue", .before = {"p", "-N"}, .after = {"-n?"}, .status = 0},
        parse_case{.name = "HelpAfterALongError",
                   .before = {"--jobs=2"},
                   .after = {"-n", "-?"},
                   .status = 0},
        parse_case{.name = "HelpAfterAnUnknownLongOption",
                   .before = {"--nope"},
                   .after = {"-?"},
                   .status = 0},
        parse_case{.name = "TheSameErrorAgain", .before = {"-x"}, .after = {"-x"}, .status = 2},
        parse_case{
            .name = "AnErrorAfterHelp", .before = {"-?"}, .after = {"-nx", "p"}, .status = 2},
        parse_case{.name = "AnErrorBeforeHelp", .before = {"-e"}, .after = {"-x?"}, .status = 2},
        parse_case{
            .name = "StoppedWithinLetters", .before = {"-?n"}, .after = {"-n", "p"}, .status = -1},
        parse_case{
            .name = "OptionsAfterAnError", .before = {"-x"}, .after = {"-n", "p"}, .status = -1}),
    [](const testing::TestParamInfo<parse_case> &info) { return std::string(info.param.name); });

} // namespace
