// Names and document bytes as a reader can take them. A file name or a line
// of the document may hold a line end that forges a line of the output, or
// an escape sequence that drives the terminal showing it: such a name is
// shown C-style in double quotes, the way git quotes paths, and such bytes
// are shown escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the UTF-8 sequence text begins with at at, 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t at);

// Whether text holds a control character: C0, DEL, C1 as UTF-8, or a byte
// from 0x80 to 0x9F that is not in a UTF-8 sequence (C1 to a terminal that
// reads bytes).
bool holds_control(std::string_view text);

// Whether git quotes the path: it holds a control character, '"', '\' or a
// byte from 0x80.
bool git_quotes(std::string_view path);

// text in double quotes, escaped as git and C have it: \a \b \t \n \v \f
// \r \" \\, and \ooo for the other control bytes and every byte from 0x80.
std::string c_quoted(std::string_view text);

// The name in messages, --check lines and -l: as it is, or C-quoted when it
// holds a control character or begins with '"' (so that a quoted form is
// never a name as it is).
bool name_needs_quotes(std::string_view name);
std::string printable_name(std::string_view name);

// A line of the document as a terminal can show it: control characters
// (other than those in kept) and bytes that are not UTF-8 as \xHH.
std::string escaped_text(std::string_view text, std::string_view kept);

// The caret line libxml2 made under line, put under escaped_text(line, "\t")
// instead: a tab stays a tab, as libxml2 keeps it, and an escaped byte is as
// wide as its escape.
std::string caret_under_escaped(std::string_view line, std::string_view caret);
