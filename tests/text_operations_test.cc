/*
 * Checks the whitespace edits on byte strings: trimming the start, trimming the end, and turning a
 * run of whitespace into one space. A table of literal cases pins the result of single edits, and
 * a byte-at-a-time model, edited_by_definition, then serves as the reference for the optimized
 * functions over generated texts. The same model judges each compiled-in scan path on texts that
 * guarded_pages places right before unreadable memory. Last, bracket_reader drives
 * edit_space_units over a text with bracketed units, and edit_space on the expanded text says what
 * must come out. The model rests on is_trimmed_space, which has its own test over all 256 byte
 * values.
 */
#include "text_operations.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "space_scan.h"

namespace {

// The edit as the trimming of a text child makes it, zero-terminated.
std::string run_operation(space_edits edits, const std::string &source) {
    // One byte more than the source, for the zero that edit_space writes after the result. It also
    // gives an empty source a real buffer.
    std::vector<xmlChar> destination(source.size() + 1, 0);
    std::size_t length =
        edit_space(destination.data(), reinterpret_cast<const xmlChar *>(source.c_str()),
                   source.size(), edits);
    return std::string(reinterpret_cast<const char *>(destination.data()), length);
}

// One flag each, so that a failing table row points to a single edit.
constexpr space_edits trim_leading_space{.trim_leading = true};
constexpr space_edits trim_trailing_space{.trim_trailing = true};
constexpr space_edits normalize_space{.normalize = true};

// A source and what each edit alone makes of it; the three results are not steps of a chain.
struct text_case {
    std::string source;
    std::string leading;
    std::string trailing;
    std::string normalized;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Going
// through PrintToString escapes control bytes, so a tab and a space can be told apart.
void PrintTo(const text_case &c, std::ostream *out) {
    *out << testing::PrintToString(c.source);
}

class TextOperations : public testing::TestWithParam<text_case> {};

TEST_P(TextOperations, GiveTheExpectedResult) {
    const text_case &c = GetParam();
    EXPECT_EQ(run_operation(trim_leading_space, c.source), c.leading);
    EXPECT_EQ(run_operation(trim_trailing_space, c.source), c.trailing);
    EXPECT_EQ(run_operation(normalize_space, c.source), c.normalized);
}

// A second pass must find nothing left to do. Normalizing " a " gives " a " again, because a
// single space at either end is already in its final form.
TEST_P(TextOperations, AreIdempotent) {
    for (space_edits operation : {trim_leading_space, trim_trailing_space, normalize_space}) {
        std::string once = run_operation(operation, GetParam().source);
        EXPECT_EQ(run_operation(operation, once), once);
    }
}

// Chains the three edits, trimming first: "  a  b " becomes "a  b ", then "a  b", then "a b". What
// is left may hold whitespace only as single spaces between other bytes.
TEST_P(TextOperations, TrimmedAndNormalizedLeaveOnlySingleInnerSpaces) {
    std::string result = run_operation(
        normalize_space,
        run_operation(trim_trailing_space, run_operation(trim_leading_space, GetParam().source)));
    // A source of nothing but whitespace ends up empty, and front() and back() must not be called
    // on an empty string.
    if (!result.empty()) {
        EXPECT_FALSE(is_trimmed_space(result.front()));
        EXPECT_FALSE(is_trimmed_space(result.back()));
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (is_trimmed_space(result[i])) {
            EXPECT_EQ(result[i], ' ');
            EXPECT_FALSE(i + 1 < result.size() && is_trimmed_space(result[i + 1]));
        }
    }
}

// In UTF-8 the second byte is 0xA0, which is a space (0x20) with the high bit set. A scan that
// dropped that bit would wrongly trim it.
const std::string nbsp = "\xC2\xA0";
const std::string e_acute = "\xC3\xA9";

// Normalizing does not trim: a text of three spaces becomes one space, not an empty text, while
// either trim empties it.
INSTANTIATE_TEST_SUITE_P(
    Table, TextOperations,
    testing::Values(
        text_case{.source = "", .leading = "", .trailing = "", .normalized = ""},
        text_case{.source = " ", .leading = "", .trailing = "", .normalized = " "},
        text_case{.source = "   ", .leading = "", .trailing = "", .normalized = " "},
        text_case{.source = "\t", .leading = "", .trailing = "", .normalized = " "},
        text_case{.source = " a ", .leading = "a ", .trailing = " a", .normalized = " a "},
        text_case{.source = "a  b", .leading = "a  b", .trailing = "a  b", .normalized = "a b"},
        text_case{.source = "a \t\n b",
                  .leading = "a \t\n b",
                  .trailing = "a \t\n b",
                  .normalized = "a b"},
        text_case{.source = "x", .leading = "x", .trailing = "x", .normalized = "x"},
        text_case{.source = "\t\n\v\f\r x \r\n",
                  .leading = "x \r\n",
                  .trailing = "\t\n\v\f\r x",
                  .normalized = " x "},
        text_case{.source = "  x", .leading = "x", .trailing = "  x", .normalized = " x"},
        text_case{.source = "x  ", .leading = "x  ", .trailing = "x", .normalized = "x "},
        text_case{.source = nbsp + "a" + nbsp,
                  .leading = nbsp + "a" + nbsp,
                  .trailing = nbsp + "a" + nbsp,
                  .normalized = nbsp + "a" + nbsp},
        text_case{.source = " " + e_acute + " ",
                  .leading = e_acute + " ",
                  .trailing = " " + e_acute,
                  .normalized = " " + e_acute + " "},
        // Control bytes that are not whitespace, and bytes from 0x80 up.
        text_case{.source = "\x01 \x1F",
                  .leading = "\x01 \x1F",
                  .trailing = "\x01 \x1F",
                  .normalized = "\x01 \x1F"},
        text_case{.source = "\x80\xFF\xA0\x85",
                  .leading = "\x80\xFF\xA0\x85",
                  .trailing = "\x80\xFF\xA0\x85",
                  .normalized = "\x80\xFF\xA0\x85"},
        text_case{.source = "\n  a  \t b\n\n",
                  .leading = "a  \t b\n\n",
                  .trailing = "\n  a  \t b",
                  .normalized = " a b "}));

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
// The expected set is 0x20 plus the five bytes 0x09 to 0x0D.
TEST(IsSpaceByte, HoldsForExactlySixBytes) {
    for (int byte = 0; byte < 256; ++byte) {
        bool expected = byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
        EXPECT_EQ(is_trimmed_space(static_cast<unsigned char>(byte)), expected) << byte;
    }
}

// The edits as they are defined, a byte at a time, against edit_space and
// space_edits_change with every combination of edits, in place and not,
// for runs of whitespace at every offset of a longer text.
std::string edited_by_definition(const std::string &source, space_edits edits) {
    // The kept range [begin, end) is settled before any run is collapsed, so a trimmed run leaves
    // nothing behind instead of one space. With all three edits, " a  b " has begin 1 and end 5,
    // and the result is "a b".
    std::size_t begin = 0;
    std::size_t end = source.size();
    while (edits.trim_leading && begin < end && is_trimmed_space(source[begin])) {
        ++begin;
    }
    // If the leading trim has consumed the whole text, begin equals end and this loop does not
    // run, so the range cannot turn negative.
    while (edits.trim_trailing && end > begin && is_trimmed_space(source[end - 1])) {
        --end;
    }
    std::string result;
    for (std::size_t i = begin; i < end; ++i) {
        if (edits.normalize && is_trimmed_space(source[i])) {
            result += ' ';
            // Stops on the last byte of the run, and the outer loop's increment then steps past
            // it. The bound is end, not the size, so whitespace already trimmed off is not looked
            // at.
            while (i + 1 < end && is_trimmed_space(source[i + 1])) {
                ++i;
            }
        } else {
            result += source[i];
        }
    }
    return result;
}

// The literals of base are split after some escapes because a hex escape takes in all hex digits
// that follow: "\x0E" directly before "e" would be read as one longer escape.
TEST(EditSpace, MatchesTheDefinitionAtEveryOffset) {
    // Beside letters, the bytes next to the whitespace ones, and bytes
    // whose low seven bits are whitespace.
    const std::string base = "abcd\x08\x0E"
                             "efghijklmnopqrstuvwxyz0\x1F"
                             "123\x89\xA0" +
                             e_acute + "4567";
    const std::vector<std::string> runs = {" ", "  ", "\t", "\n", " \r\n ", "\v\f", "         "};
    // The upper bound is included, so that runs are also appended after the last byte, where the
    // trailing trim applies.
    for (std::size_t at = 0; at <= base.size(); ++at) {
        for (const std::string &run : runs) {
            for (const std::string &second : {std::string(), std::string(" "), run}) {
                std::string source = base;
                source.insert(at, run);
                // Puts the second run nine bytes after the first. Near the end of the text the
                // position is clamped to the size, so there fewer bytes lie between them, or none,
                // and the two merge into one longer run.
                source.insert(std::min(source.size(), at + run.size() + 9), second);
                // Each bit of mask is one edit, so 0 to 7 covers all combinations; 5, for example,
                // trims the start and normalizes.
                for (unsigned mask = 0; mask < 8; ++mask) {
                    space_edits edits{.trim_leading = (mask & 1) != 0,
                                      .trim_trailing = (mask & 2) != 0,
                                      .normalize = (mask & 4) != 0};
                    std::string expected = edited_by_definition(source, edits);
                    const auto *bytes = reinterpret_cast<const xmlChar *>(source.c_str());
                    EXPECT_EQ(space_edits_change(bytes, source.size(), edits), expected != source)
                        << testing::PrintToString(source) << " edits " << mask;

                    // Filled with 'x', so a zero found at copy[size] must have been written by the
                    // edit and not left from initialization.
                    std::vector<xmlChar> copy(source.size() + 1, 'x');
                    std::size_t size = edit_space(copy.data(), bytes, source.size(), edits);
                    EXPECT_EQ(std::string(reinterpret_cast<char *>(copy.data()), size), expected);
                    EXPECT_EQ(copy[size], '\0');

                    std::string in_place = source;
                    auto *own = reinterpret_cast<xmlChar *>(in_place.data());
                    size = edit_space(own, own, in_place.size(), edits);
                    // The string object does not know that its bytes were shortened and keeps its
                    // old size, so only the first size bytes are compared.
                    EXPECT_EQ(in_place.substr(0, size), expected)
                        << testing::PrintToString(source) << " in place, edits " << mask;
                    EXPECT_EQ(in_place.c_str()[size], '\0');
                }
            }
        }
    }
}

// Both scan paths against the definition and each other: every length up
// to 100 (below a block, up to 64 in one go, and longer ones in blocks with
// the last 31 bytes apart), every alignment, every start in a pattern, each combination of edits,
// in place and not. Each text ends where its memory does, before a page that cannot be read, and
// each destination where its room does, so that a read or a write past them fails; an unchanged
// text edited in place lies in memory that cannot be written.
struct scan_case {
    // Also the suffix of the generated test name, so it must be unique within the table and hold
    // only characters GoogleTest accepts there, such as letters and digits.
    const char *name;
    std::string pattern;
};

void PrintTo(const scan_case &c, std::ostream *out) {
    *out << c.name;
}

// Two writable pages, each followed by one that cannot be touched.
class guarded_pages {
  public:
    // Maps four pages in one piece: 0 and 2 stay usable, 1 and 3 become the guards. On failure
    // base_ stays null, which ready() reports and the destructor respects.
    guarded_pages() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *memory =
            mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            ADD_FAILURE() << "mmap";
            return;
        }
        base_ = static_cast<unsigned char *>(memory);
        // After this any access to the guard page faults and ends the test process, so an overrun
        // cannot go unnoticed.
        mprotect(base_ + page_, page_, PROT_NONE);
        mprotect(base_ + 3 * page_, page_, PROT_NONE);
    }
    ~guarded_pages() {
        if (base_) {
            munmap(base_, 4 * page_);
        }
    }
    // The destructor unmaps the memory, so a copy would unmap the same pages a second time.
    guarded_pages(const guarded_pages &) = delete;
    guarded_pages &operator=(const guarded_pages &) = delete;

    // size bytes that end slack bytes before the guard of page 0 or 1.
    xmlChar *ending(int page, std::size_t size, std::size_t slack) const {
        // The guards start at page_ and 3 * page_. With 4096-byte pages, page 1, size 5 and slack
        // 2 give offset 12288 - 2 - 5 = 12281: the bytes end at 12286 and two spare ones precede
        // the guard. Size and slack together must fit in one page; the largest use here is 101 +
        // 15.
        return base_ + (2 * page + 1) * page_ - slack - size;
    }
    // Switches the usable page between read-write and read-only; reading stays possible either
    // way. The address is a multiple of the page size, as mprotect requires.
    void writable(int page, bool yes) const {
        mprotect(base_ + 2 * page * page_, page_, yes ? PROT_READ | PROT_WRITE : PROT_READ);
    }
    bool ready() const { return base_ != nullptr; }

  private:
    std::size_t page_ = 0;
    unsigned char *base_ = nullptr;
};

// The portable path is in the list in any build, the SSE2 one only where it is compiled in. Tests
// loop over this list, so they need no conditional code of their own.
std::vector<scan_path> scan_paths() {
    std::vector<scan_path> paths{scan_path::portable};
#if FENWISK_SSE2_SCAN
    paths.push_back(scan_path::sse2);
#endif
    return paths;
}

// Turns the run-time path into the template argument the library expects, as do the two functions
// below. Without SSE2 the parameter would be unused, hence the cast to void.
bool change_on(scan_path path, const xmlChar *source, std::size_t length, space_edits edits) {
#if FENWISK_SSE2_SCAN
    if (path == scan_path::sse2) {
        return space_edits_change_on<scan_path::sse2>(source, length, edits);
    }
#endif
    (void)path;
    return space_edits_change_on<scan_path::portable>(source, length, edits);
}

std::size_t edit_on(scan_path path, xmlChar *destination, const xmlChar *source, std::size_t length,
                    space_edits edits) {
#if FENWISK_SSE2_SCAN
    if (path == scan_path::sse2) {
        return edit_space_on<scan_path::sse2>(destination, source, length, edits);
    }
#endif
    (void)path;
    return edit_space_on<scan_path::portable>(destination, source, length, edits);
}

// Yields a range of the source instead of edited bytes, so it can be compared with the model only
// while normalize is off.
kept_part trimmed_on(scan_path path, const xmlChar *source, std::size_t length, space_edits edits) {
#if FENWISK_SSE2_SCAN
    if (path == scan_path::sse2) {
        return trimmed_part_on<scan_path::sse2>(source, length, edits);
    }
#endif
    (void)path;
    return trimmed_part_on<scan_path::portable>(source, length, edits);
}

class ScanPaths : public testing::TestWithParam<scan_case> {};

// For each pattern this runs 101 lengths, 16 starts, 16 slacks and 8 masks, or 206,848
// combinations per scan path.
TEST_P(ScanPaths, MakeTheSameBytesAtEveryOffsetAndLength) {
    const std::string &pattern = GetParam().pattern;
    guarded_pages pages;
    ASSERT_TRUE(pages.ready());
    // Indexed by the numeric value of scan_path, so the order must follow the enumerators, and a
    // new path needs an entry here.
    const char *names[] = {"portable", "sse2"};
    for (std::size_t length = 0; length <= 100; ++length) {
        for (std::size_t start = 0; start < 16; ++start) {
            std::string source = pattern.substr(start, length);
            // substr silently shortens when the pattern runs out, which would leave the longer
            // lengths untested.
            ASSERT_EQ(source.size(), length);
            // Moving the end by 0 to 15 bytes takes the start through all alignments modulo 16.
            // Only slack 0 puts the guard directly behind the last byte.
            for (std::size_t slack = 0; slack < 16; ++slack) {
                xmlChar *text = pages.ending(0, length, slack);
                xmlChar *room = pages.ending(1, length + 1, slack);
                for (unsigned mask = 0; mask < 8; ++mask) {
                    space_edits edits{.trim_leading = (mask & 1) != 0,
                                      .trim_trailing = (mask & 2) != 0,
                                      .normalize = (mask & 4) != 0};
                    std::string expected = edited_by_definition(source, edits);
                    for (scan_path path : scan_paths()) {
                        // A lambda, because the message is costly to build and GoogleTest
                        // evaluates the streamed operands only when a check fails.
                        auto where = [&] {
                            return testing::PrintToString(source) + " at " + std::to_string(slack) +
                                   ", edits " + std::to_string(mask) + ", " +
                                   names[static_cast<int>(path)];
                        };
                        // No zero follows the text, so at slack 0 even reading one byte beyond
                        // length faults: the functions must rely on length alone.
                        std::memcpy(text, source.data(), length);
                        EXPECT_EQ(change_on(path, text, length, edits), expected != source)
                            << where();
                        if (!edits.normalize) {
                            kept_part kept = trimmed_on(path, text, length, edits);
                            // Fatal, because the subtraction below makes sense only if begin does
                            // not lie past end.
                            ASSERT_LE(kept.begin, kept.end) << where();
                            EXPECT_EQ(source.substr(kept.begin, kept.end - kept.begin), expected)
                                << where() << ", the part kept";
                        }

                        std::memset(room, 'x', length + 1);
                        std::size_t size = edit_on(path, room, text, length, edits);
                        ASSERT_EQ(std::string(reinterpret_cast<char *>(room), size), expected)
                            << where();
                        EXPECT_EQ(room[size], '\0') << where();

                        // In place, in a zero-terminated text that ends before the guard.
                        xmlChar *own = pages.ending(1, length + 1, slack);
                        // This is the same address as room, so it overwrites the result checked
                        // just above.
                        std::memcpy(own, source.data(), length);
                        own[length] = '\0';
                        bool unchanged = expected == source;
                        // With write access withdrawn, any store faults, even one that puts back
                        // the same byte or the final zero. The edit must therefore find out that
                        // nothing changes before it writes.
                        if (unchanged && slack == 0) {
                            pages.writable(1, false);
                        }
                        size = edit_on(path, own, own, length, edits);
                        // Must come before the next round, whose memset and memcpy write to this
                        // page again.
                        if (unchanged && slack == 0) {
                            pages.writable(1, true);
                        }
                        ASSERT_EQ(std::string(reinterpret_cast<char *>(own), size), expected)
                            << where() << " in place";
                        EXPECT_EQ(own[size], '\0') << where() << " in place";
                    }
                }
            }
        }
    }
}

// A pattern of pieces repeated until it is long enough for every window.
std::string repeated(const std::vector<std::string> &pieces) {
    // The windows reach at most 15 + 100 = 115 bytes, so 120 is enough. The pieces "a", " ", "bc",
    // " ", "d" make 6 bytes and are gone through 20 times. The list must hold at least one
    // non-empty piece, or the loop could not end.
    std::string text;
    for (std::size_t i = 0; text.size() < 120; ++i) {
        text += pieces[i % pieces.size()];
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanPaths,
    testing::Values(
        scan_case{
            .name = "Words",
            .pattern = repeated({"lorem", " ", "ipsum", "  ", "dolor", "\t", "sit", " \n  "})},
        scan_case{.name = "LoneSpaces", .pattern = repeated({"a", " ", "bc", " ", "d"})},
        scan_case{.name = "OnlyWhitespace",
                  .pattern = repeated({" \t\n\v\f\r", "  ", "\r\n", "\t"})},
        scan_case{.name = "NoWhitespace",
                  .pattern = repeated({"abcdefghijklmnop", "\xC3\xA9", "qrstuvwxyz"})},
        // Runs as long as a block, and one byte either side of it.
        scan_case{.name = "LongRuns",
                  .pattern = repeated({"ab", std::string(15, ' '), "c", std::string(16, '\n'), "de",
                                       std::string(17, ' '), "f", " "})},
        // The bytes either side of the whitespace ones, bytes whose low
        // seven bits are whitespace, and from 0x80 up.
        scan_case{.name = "NearWhitespace",
                  .pattern = repeated({"\x08", " ", "\x0E", "\x1F", "\x21", "  ", "\x89", "\xA0",
                                       "\x8A\x8D", "\t\x85", "\xFF", "\x01"})}),
    [](const testing::TestParamInfo<scan_case> &info) { return std::string(info.param.name); });

// edit_space_units over a text in which "[s]" and "[t]" are units that
// stand for a space and a tab, as references do: the text with its
// changes made must stand for what edit_space makes of the characters.
struct bracket_reader {
    // Only a reference, so the string must outlive the reader.
    const std::string &text;
    std::string edited{};
    // Everything before this offset of text is already accounted for in edited. What follows the
    // last change is not, and the caller has to append it.
    std::size_t copied = 0;

    // Returns the first offset holding whitespace or a '[', or end if there is none. It stops at
    // any bracket and leaves it to next to decide whether that begins a known unit.
    std::size_t skip_plain(std::size_t at, std::size_t end, bool) const {
        while (at < end && !is_trimmed_space(static_cast<unsigned char>(text[at])) &&
               text[at] != '[') {
            ++at;
        }
        return at;
    }
    // Describes the unit at one offset. The two bracketed forms are tried before the bare '[',
    // which is refused with false. lone_space holds only for what already stands for a plain
    // space: " " and "[s]" can stay as they are when normalized, a tab or "[t]" cannot.
    bool next(std::size_t at, space_unit &unit) const {
        if (text.compare(at, 3, "[s]") == 0) {
            unit = {.end = at + 3, .space = true, .lone_space = true};
        } else if (text.compare(at, 3, "[t]") == 0) {
            unit = {.end = at + 3, .space = true, .lone_space = false};
        } else if (text[at] == '[') {
            return false;
        } else {
            unit = {.end = at + 1,
                    .space = is_trimmed_space(static_cast<unsigned char>(text[at])),
                    .lone_space = text[at] == ' '};
        }
        return true;
    }
    // Replaces [begin, end) by one space or by nothing, after copying the untouched stretch since
    // the last change. On "ab  c", change(2, 4, true) makes edited "ab " and copied 4. Calls must
    // come in ascending order without overlap, or begin - copied would wrap around.
    bool change(std::size_t begin, std::size_t end, bool one_space) {
        edited += text.substr(copied, begin - copied);
        if (one_space) {
            edited += ' ';
        }
        copied = end;
        return true;
    }
};

// Expands the units to the characters they stand for: "a[s][t]b" becomes "a", a space, a tab and
// "b". Each search starts from the front again, and the loops end because no replacement contains
// a bracket.
std::string bracket_characters(std::string text) {
    for (std::size_t at; (at = text.find("[s]")) != std::string::npos;) {
        text.replace(at, 3, " ");
    }
    for (std::size_t at; (at = text.find("[t]")) != std::string::npos;) {
        text.replace(at, 3, "\t");
    }
    return text;
}

// Both sides are compared as characters, since a unit may rightly survive the edits: a kept "[s]"
// counts as the space that edit_space leaves in the expanded source.
TEST(EditSpaceUnits, StandForWhatEditSpaceMakes) {
    const std::string base = "ab cd" + e_acute + "ef g";
    const std::vector<std::string> runs = {" ",    "  ",     "[s]",     "[t]",
                                           " [s]", "[s][s]", "\n[s]\t", "[s] "};
    for (std::size_t at = 0; at <= base.size(); ++at) {
        for (const std::string &run : runs) {
            for (const std::string &second : {std::string(), std::string("[s]"), run}) {
                std::string source = base;
                source.insert(at, run);
                source.insert(std::min(source.size(), at + run.size() + 3), second);
                for (unsigned mask = 0; mask < 8; ++mask) {
                    space_edits edits{.trim_leading = (mask & 1) != 0,
                                      .trim_trailing = (mask & 2) != 0,
                                      .normalize = (mask & 4) != 0};
                    bracket_reader reader{.text = source};
                    ASSERT_TRUE(edit_space_units(reader, 0, source.size(), edits));
                    // Adds the rest after the last change, or the whole source if nothing was
                    // changed.
                    reader.edited += source.substr(reader.copied);
                    EXPECT_EQ(bracket_characters(reader.edited),
                              run_operation(edits, bracket_characters(source)))
                        << testing::PrintToString(source) << " edits " << mask;
                }
            }
        }
    }
    // "[x]" is a unit the reader refuses, and that must make the whole call fail even though no
    // edit is asked for.
    const std::string unknown = "a [x] b";
    bracket_reader unreadable{.text = unknown};
    EXPECT_FALSE(edit_space_units(unreadable, 0, unknown.size(), {}));
}

} // namespace
