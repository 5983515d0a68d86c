// The stream's hold-back rule, run in-process with a bound of a few KB: the
// real reader and the real stream over each kind of document, mode and
// output. (streaming_test.cc keeps the runs of the binary past the real
// bound.)
#include "document_stream.h"

#include <gtest/gtest.h>
#include <libxml/xpathInternals.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>

#include "document_reader.h"
#include "document_sink.h"
#include "held_output.h"
#include "source_positions.h"
#include "stream_selection.h"
#include "stream_sink.h"
#include "xml_handles.h"

namespace {

constexpr std::size_t small_bound = 4096;

enum class document_kind { good_below, good_past, failing_below, failing_past };
enum class output_kind { empty_file, appended_file, file_holding_more, pipe };

const char *const kind_names[] = {"GoodBelow", "GoodPast", "FailingBelow", "FailingPast"};
const char *const output_names[] = {"EmptyFile", "AppendedFile", "FileHoldingMore", "Pipe"};

bool good(document_kind kind) {
    return kind == document_kind::good_below || kind == document_kind::good_past;
}

bool past(document_kind kind) {
    return kind == document_kind::good_past || kind == document_kind::failing_past;
}

// Elements whose text the run trims; a failing document ends in an end tag
// that does not match, after all of them.
int element_count(document_kind kind) {
    return past(kind) ? 2000 : 10;
}

std::string document(document_kind kind, bool trimmed) {
    std::string text = "<?xml version=\"1.0\"?>\n<r>";
    for (int i = 0; i < element_count(kind); ++i) {
        text += trimmed ? "<p>x" + std::to_string(i) + "</p>\n"
                        : "<p>  x" + std::to_string(i) + " \n </p>\n";
    }
    return text + (good(kind) ? "</r>\n" : "</q>\n");
}

const std::string held_before = "kept before\n";
// More than the documents below the bound write.
const std::string held_past_start = std::string(300, '-') + "the file's own end\n";

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void write_all(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(std::fclose(file), 0);
}

std::string read_path(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    std::string text = read_all(fd);
    close(fd);
    return text;
}

// What the file holds after the run writes written from where it started.
std::string overlaid(const std::string &held, std::size_t start, const std::string &written) {
    std::string file = held.substr(0, start) + written;
    if (file.size() < held.size()) {
        file += held.substr(file.size());
    }
    return file;
}

// The output the run writes to, and what it held before.
struct output_under_test {
    std::string path;
    std::FILE *to = nullptr;
    int read_end = -1; // of a pipe
    std::string held;
    std::size_t start = 0;
};

void open_output(output_kind kind, const std::string &path, output_under_test &output) {
    output.path = path;
    switch (kind) {
    case output_kind::empty_file:
        write_all(path, "");
        output.to = std::fopen(path.c_str(), "w");
        break;
    case output_kind::appended_file:
        output.held = held_before;
        output.start = held_before.size();
        write_all(path, output.held);
        // As by >> in a shell: the descriptor's offset is still at 0, which
        // fopen's "a" would have moved to the end.
        output.to = fdopen(open(path.c_str(), O_WRONLY | O_APPEND), "w");
        break;
    case output_kind::file_holding_more:
        // Opened read-write at its start, as by 1<> in a shell.
        output.held = held_past_start;
        write_all(path, output.held);
        output.to = std::fopen(path.c_str(), "r+");
        break;
    case output_kind::pipe: {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        output.read_end = ends[0];
        output.to = fdopen(ends[1], "w");
        break;
    }
    }
    ASSERT_NE(output.to, nullptr);
}

// The output after the run: the pipe drained, the file read whole.
std::string close_output(output_under_test &output) {
    std::fclose(output.to);
    if (output.read_end >= 0) {
        std::string text = read_all(output.read_end);
        close(output.read_end);
        return text;
    }
    return read_path(output.path);
}

struct stream_run {
    stream_end end;
    unsigned long long sent;
    bool streamed;
};

// As the run wires them: the kept bytes told of the parse first, then the
// stream, and the stream finished with the reader's verdict.
stream_run run_stream(const std::string &input_path, bool preserve, std::FILE *to) {
    XPathContextPtr namespaces(xmlXPathNewContext(nullptr));
    EXPECT_TRUE(namespaces);
    char p[] = "p";
    char *arguments[] = {p};
    stream_selection selection;
    EXPECT_TRUE(
        make_stream_selection(read_element_arguments(arguments, 1), namespaces.get(), selection));
    located_source source;
    stream_sink sink(to);
    document_stream stream({.selection = selection,
                            .count = 1,
                            .kept = preserve ? &source : nullptr,
                            .held_bound = small_bound},
                           sink);
    parse_listener listeners[2]{};
    read_request reading{.parser_options = 0, .listeners = listeners, .listener_count = 0};
    reading.fd = open(input_path.c_str(), O_RDONLY);
    EXPECT_GE(reading.fd, 0);
    if (preserve) {
        listeners[reading.listener_count++] = source_keeper(source);
    }
    listeners[reading.listener_count++] = stream.listener();
    read_document input = parse_document(reading);
    close(reading.fd);
    stream_end end = finish_stream(stream, input.doc != nullptr);
    std::fflush(to);
    return {.end = end, .sent = stream.out.sent, .streamed = stream.streaming};
}

using held_case = std::tuple<document_kind, bool, output_kind>;

class HoldBack : public testing::TestWithParam<held_case> {};

TEST_P(HoldBack, OutputAndEndAreTheRulesOwn) {
    auto [kind, preserve, where] = GetParam();
    std::string base = testing::TempDir() + "held_output_test." + std::to_string(getpid());
    std::string input_path = base + ".in";
    write_all(input_path, document(kind, false));
    output_under_test output;
    open_output(where, base + ".out", output);
    ASSERT_FALSE(HasFatalFailure());

    stream_run run = run_stream(input_path, preserve, output.to);
    std::string after = close_output(output);
    std::remove(input_path.c_str());
    std::remove(output.path.c_str());
    EXPECT_TRUE(run.streamed);

    // The trimmed document, whole; a failing one's prefix is a prefix of
    // it, as it fails only at its end.
    std::string whole = document(
        good(kind) ? kind : (past(kind) ? document_kind::good_past : document_kind::good_below),
        true);
    whole.resize(whole.size() - std::string("</r>\n").size());
    bool regular = where != output_kind::pipe;
    bool takes_back = regular && where != output_kind::file_holding_more;
    if (good(kind)) {
        EXPECT_EQ(run.end, stream_end::written);
        EXPECT_EQ(after, overlaid(output.held, output.start, whole + "</r>\n"));
    } else if (!past(kind)) {
        EXPECT_EQ(run.end, stream_end::nothing_written);
        EXPECT_EQ(run.sent, 0u);
        EXPECT_EQ(after, output.held) << "a document failing before the bound writes nothing";
    } else if (takes_back) {
        EXPECT_EQ(run.end, stream_end::cut_back);
        EXPECT_EQ(after, output.held) << "cut back to where the run started";
    } else {
        EXPECT_EQ(run.end, regular ? stream_end::left_over : stream_end::partly_written);
        EXPECT_GE(run.sent, small_bound);
        ASSERT_LT(run.sent, whole.size());
        EXPECT_EQ(after,
                  overlaid(output.held, output.start, whole.substr(0, std::size_t(run.sent))))
            << "the prefix that went out, and the file's own bytes past it";
    }
    if (past(kind) && good(kind)) {
        EXPECT_GE(run.sent, small_bound);
    }
}

std::string case_name(const testing::TestParamInfo<held_case> &info) {
    auto [kind, preserve, where] = info.param;
    return std::string(kind_names[static_cast<int>(kind)]) + (preserve ? "Preserving" : "Default") +
           output_names[static_cast<int>(where)];
}

INSTANTIATE_TEST_SUITE_P(
    Table, HoldBack,
    testing::Combine(testing::Values(document_kind::good_below, document_kind::good_past,
                                     document_kind::failing_below, document_kind::failing_past),
                     testing::Bool(),
                     testing::Values(output_kind::empty_file, output_kind::appended_file,
                                     output_kind::file_holding_more, output_kind::pipe)),
    case_name);

} // namespace
