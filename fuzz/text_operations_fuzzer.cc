// The text operations on arbitrary bytes, checked against what must hold
// for every source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_operations.h"

namespace {

// The edit as the trimming of a text child makes it, zero-terminated.
std::string run_operation(space_edits edits, const std::string &source) {
    std::vector<xmlChar> destination(source.size() + 1, 0);
    std::size_t length =
        edit_space(destination.data(), reinterpret_cast<const xmlChar *>(source.c_str()),
                   source.size(), edits);
    return std::string(reinterpret_cast<const char *>(destination.data()), length);
}

constexpr space_edits trim_leading_space{.trim_leading = true};
constexpr space_edits trim_trailing_space{.trim_trailing = true};
constexpr space_edits normalize_space{.normalize = true};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string without_space(const std::string &text) {
    std::string kept;
    for (char c : text) {
        if (!is_trimmed_space(static_cast<unsigned char>(c))) {
            kept += c;
        }
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The operations see zero-terminated text, as libxml2 hands it over.
    std::string source(reinterpret_cast<const char *>(data), size);
    source = source.substr(0, source.find('\0'));

    for (space_edits operation : {trim_leading_space, trim_trailing_space, normalize_space}) {
        std::string result = run_operation(operation, source);
        require(result.size() <= source.size());
        // Only whitespace is ever dropped or replaced: everything else stays, in order.
        require(without_space(result) == without_space(source));
        require(run_operation(operation, result) == result);
    }
    std::string leading = run_operation(trim_leading_space, source);
    require(source.compare(source.size() - leading.size(), leading.size(), leading) == 0);
    std::string trailing = run_operation(trim_trailing_space, source);
    require(source.compare(0, trailing.size(), trailing) == 0);

    std::string all =
        run_operation(normalize_space, run_operation(trim_trailing_space,
                                                     run_operation(trim_leading_space, source)));
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (is_trimmed_space(static_cast<unsigned char>(all[i]))) {
            require(all[i] == ' ');
            require(i != 0 && i + 1 != all.size());
            require(!is_trimmed_space(static_cast<unsigned char>(all[i + 1])));
        }
    }
    return 0;
}
