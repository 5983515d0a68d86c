// Whether libxml2 can write a document in its declared encoding without
// losing characters: some of its encoders (those it takes from ICU) drop a
// character the encoding has no byte for and write the next one as a
// reference in its place, where the others write the lost one as a
// reference.
#pragma once

#include <libxml/tree.h>

// True also for an encoding libxml2 does not know, which the save itself
// refuses.
bool encoder_keeps_characters(const char *encoding);

// Whether the document can be saved in its declared encoding whole: its
// encoder keeps every character, or the document holds none that the
// encoding lacks. A document's own bytes are in its encoding, so only a
// character reference can bring in one it lacks: in a text, an attribute
// value, an entity's value or an attribute's default.
bool document_saves_whole(const xmlDoc *doc);
