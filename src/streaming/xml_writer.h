// The writer of the streaming path's default form: each event written as
// libxml2's save writes the node its SAX2 handlers would have built, through
// libxml2's encoder for an output encoding other than UTF-8.
#pragma once

#include <libxml/xmlIO.h>

#include "held_output.h"
#include "stream_writer.h"
#include "xml_handles.h"

struct xml_writer {
    held_output *out = nullptr;
    // Null: UTF-8, written straight into the held output.
    xmlOutputBuffer *encoded = nullptr;
    // A document of no declared encoding is saved with every character
    // from 0x80 up as a reference.
    bool references_for_non_ascii = false;
    bool tag_open = false;
    byte_buffer scratch; // escaped text on its way to the encoder

    xml_writer() = default;
    ~xml_writer();
    xml_writer(const xml_writer &) = delete;
    xml_writer &operator=(const xml_writer &) = delete;
};

// Readies the writer for a document saved in encoding (null: none
// declared); false when libxml2 has no encoder for it.
bool open_xml_writer(xml_writer &writer, held_output &out, const char *encoding);
stream_writer xml_stream_writer(xml_writer &writer);
