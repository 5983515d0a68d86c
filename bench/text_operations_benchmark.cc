// Throughput of the three text operations beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "text_operations.h"

namespace {

// Padded text with runs of whitespace inside, like an indented leaf element.
std::string make_text(std::size_t size) {
    // Seven bytes of leading padding; the return adds five trailing ones, so the result is exactly
    // size bytes. The subtraction is unsigned, so size must be at least 5.
    std::string text = "\n      ";
    const char *const pieces[] = {"lorem", "  ", "ipsum", " ", "café", "\t", "dolor", " \n  "};
    for (int i = 0; text.size() < size - 5; ++i) {
        text += pieces[i % 8];
    }
    // Cuts off what the last piece overshot, at a byte and not a character boundary: for size 32
    // the loop stops at 31 bytes and this keeps 27.
    text.resize(size - 5);
    return text + "\n    ";
}

using text_operation = void (*)(xmlChar *destination, const xmlChar *source, std::size_t length);

void run(benchmark::State &state, text_operation operation) {
    std::string source = make_text(static_cast<std::size_t>(state.range(0)));
    // One byte more than the text, for the terminator that copy_with_memcpy also copies.
    std::vector<xmlChar> destination(source.size() + 1);
    const auto *text = reinterpret_cast<const xmlChar *>(source.c_str());
    for (auto _ : state) {
        // Inside the timed loop, so the baseline and the edits carry the same clearing cost.
        std::memset(destination.data(), 0, destination.size());
        operation(destination.data(), text, source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The edits are a template argument so that each choice becomes a plain function that fits
// text_operation, with its edits constant at compile time.
template <space_edits edits>
void edit(xmlChar *destination, const xmlChar *source, std::size_t length) {
    edit_space(destination, source, length, edits);
}

void trim_leading(benchmark::State &state) {
    run(state, edit<space_edits{.trim_leading = true}>);
}
void trim_trailing(benchmark::State &state) {
    run(state, edit<space_edits{.trim_trailing = true}>);
}
void normalize(benchmark::State &state) {
    run(state, edit<space_edits{.normalize = true}>);
}

void copy_with_memcpy(xmlChar *destination, const xmlChar *source, std::size_t length) {
    std::memcpy(destination, source, length + 1);
}
void memcpy_baseline(benchmark::State &state) {
    run(state, copy_with_memcpy);
}

} // namespace

BENCHMARK(memcpy_baseline)->Arg(32)->Arg(256)->Arg(1 << 20);
BENCHMARK(trim_leading)->Arg(32)->Arg(256)->Arg(1 << 20);
BENCHMARK(trim_trailing)->Arg(32)->Arg(256)->Arg(1 << 20);
BENCHMARK(normalize)->Arg(32)->Arg(256)->Arg(1 << 20);

BENCHMARK_MAIN();
