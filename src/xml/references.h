// The references that stand for text: character references and the five
// predefined entities. One reader for every place that meets them written
// out: the -N values, and the input's own bytes in the preserving mode.
#pragma once

#include <cstddef>

enum class reference_reading {
    character,       // code is the character it stands for
    unterminated,    // no ';'
    not_a_reference, // "&#" or "&#x" followed by something else
    not_allowed,     // a character reference to a character XML does not allow
    other_entity,    // a reference to an entity that is not predefined
};

struct reference {
    reference_reading reading;
    unsigned code = 0;
    std::size_t length = 0; // from '&' to ';' inclusive, when terminated
};

// Reads the reference at text[0] ('&'), of the size bytes there.
reference read_reference(const unsigned char *text, std::size_t size);
