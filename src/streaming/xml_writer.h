// The writer of the streaming path's default form: each event written as
// libxml2's save writes the node its SAX2 handlers would have built, through
// libxml2's encoder for an output encoding other than UTF-8.
#pragma once

#include <libxml/xmlIO.h>

#include "held_output.h"
#include "stream_writer.h"
#include "xml_handles.h"

struct xml_writer final : markup_writer {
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

    bool prolog(xmlDoc *doc) override;
    void start_tag(const xmlChar *prefix, const xmlChar *name) override;
    void namespace_declaration(const xmlChar *prefix, const xmlChar *uri) override;
    void attribute(const xmlChar *prefix, const xmlChar *name, const attribute_part *parts,
                   std::size_t count) override;
    void text(const xmlChar *text, std::size_t length, text_piece piece) override;
    void edited_text(xmlChar *text, std::size_t length, space_edits edits) override;
    void cdata(const xmlChar *text, std::size_t length) override;
    void comment(const xmlChar *text) override;
    void processing_instruction(const xmlChar *target, const xmlChar *data) override;
    void reference(const xmlChar *name) override;
    void end_tag(const xmlChar *prefix, const xmlChar *name) override;
    void line_end() override;
    void flush() override;
    void end() override;
};

// Readies the writer for a document saved in encoding (null: none
// declared); false when libxml2 has no encoder for it.
bool open_xml_writer(xml_writer &writer, held_output &out, const char *encoding);
