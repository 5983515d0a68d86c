// Whether libxml2 can write a document in its declared encoding so that it
// reads back the same. Some of its encoders (those it takes from ICU) drop
// a character the encoding has no byte for and write the next one as a
// reference in its place, where the others write the lost one as a
// reference; with others, what it writes it cannot read back at all: a
// declaration made of references (7-bit sets without lower case), or an
// encoding it does not detect (UTF-7, the ISO-2022 family).
#pragma once

#include <libxml/tree.h>

enum class encoder_fitness { whole, loses_characters, unreadable };

// Whole also for no encoding, UTF-8, and one libxml2 does not know, which
// the save itself refuses.
encoder_fitness judge_encoder(const char *encoding);

// Why the document cannot be saved in its declared encoding, or null when
// it can: its encoder is whole, or loses characters but the document holds
// none that the encoding lacks. A document's own bytes are in its encoding,
// so only a character reference can bring in one it lacks: in a text, an
// attribute value, an entity's value or an attribute's default.
const char *why_not_saved_whole(const xmlDoc *doc);
