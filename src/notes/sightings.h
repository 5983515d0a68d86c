// What a run saw of an element argument that selected nothing, for the note
// on it: filled by either path as it reads or searches the document, and
// worded by the notes after the run (notes.h).
#pragma once

#include <libxml/xmlstring.h>

#include <string>

struct argument_sighting {
    // A namespace in which the argument, its names given a prefix, selects
    // something: the one of the first element of its name in a namespace
    // (or of the root, for a path), with the document's prefix for it.
    bool seen = false;
    std::string uri;
    std::string prefix; // empty: none
    // For a name found in no namespace either: the first of the nearest
    // other names of the document's elements (name_distance.h).
    std::string near_name;
    int near_distance = 3;
};

// Notes the namespace of an element of the argument's local name, when it
// is the first such element in one.
void note_namespace(argument_sighting &sighting, const xmlChar *uri, const xmlChar *prefix);
