// Words as the shell needs them written, for the commands that messages
// suggest: as they are when plain, else between single quotes.
#pragma once

#include <string>
#include <string_view>

// Plain: made of letters, digits and plain_bytes alone.
std::string shell_quoted(std::string_view text, const char *plain_bytes);
// A word of a command line: an option value, an argument, a file name.
std::string shell_word(std::string_view word);
