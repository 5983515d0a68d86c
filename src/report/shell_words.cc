/*
 * Writes a word so that a shell reads it back as one argument, adding single quotes unless it is
 * plain; an empty word becomes ''.
 */
#include "shell_words.h"

#include <cctype>
#include <cstring>

std::string shell_quoted(std::string_view text, const char *plain_bytes) {
    bool plain = !text.empty();
    for (char c : text) {
        plain &= std::isalnum(static_cast<unsigned char>(c)) || std::strchr(plain_bytes, c);
    }
    if (plain) {
        return std::string(text);
    }
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes them, follows escaped,
        // and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string shell_word(std::string_view word) {
    return shell_quoted(word, "_-./:@=");
}
