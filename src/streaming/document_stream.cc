#include "document_stream.h"

#include "event_stream.h"
#include "output_encoding.h"
#include "source_text.h"

#include <cstdio>
#include <string>

namespace {

document_stream &stream_of(void *context) {
    return *static_cast<document_stream *>(context);
}

// The output encoding must keep the ASCII bytes as they are, as UTF-8 and
// the single-byte encodings do, for the start tag to be found in it.
bool can_stream(document_stream &stream, xmlParserCtxt *parser, const xmlChar *encoding) {
    xmlDtd *subset = xmlGetIntSubset(parser->myDoc);
    // xmlIsXHTML says -1 for a DOCTYPE without identifiers: not XHTML.
    if (subset && xmlIsXHTML(subset->SystemID, subset->ExternalID) == 1) {
        stream.declined_why = "the document is XHTML 1.0, which is written from the whole tree";
        return false; // its save is another one
    }
    // The tree path says what such an encoder would do wrong.
    if (judge_encoder(reinterpret_cast<const char *>(encoding)) != encoder_fitness::whole) {
        stream.declined_why = std::string("the document is in ") +
                              reinterpret_cast<const char *>(encoding) +
                              ", which libxml2 cannot write so that it reads back the same";
        return false;
    }
    source_encoding described;
    if (encoding &&
        !describe_source_encoding(reinterpret_cast<const char *>(encoding), described)) {
        stream.declined_why = std::string("the document is in ") +
                              reinterpret_cast<const char *>(encoding) +
                              ", which is written from the whole tree";
        return false;
    }
    return true;
}

// The writer of the default form: everything before the root is written as
// the save writes a document that ends there. False when it cannot be made,
// which leaves the document to the tree path, whose save says what is wrong.
bool open_default_form(document_stream &stream, xmlParserCtxt *parser) {
    // The tree path refuses it, having read it all, as the messages say.
    if (stream.unwritable[0] != '\0') {
        stream.declined_why = stream.unwritable;
        return false;
    }
    xmlDoc *doc = parser->myDoc;
    // The encoding the end of the parse would give the document.
    const xmlChar *encoding = doc->encoding;
    if (!encoding) {
        encoding = parser->encoding ? parser->encoding : parser->input->encoding;
    }
    if (!can_stream(stream, parser, encoding)) {
        return false;
    }
    if (encoding && !doc->encoding) {
        doc->encoding = xmlStrdup(encoding);
    }
    if (!open_xml_writer(stream.form, stream.out, reinterpret_cast<const char *>(doc->encoding))) {
        return false;
    }
    return true;
}

// The writer of the preserving form. An encoding that cannot be edited byte
// for byte is the tree path's to refuse.
bool open_preserving_form(document_stream &stream, xmlParserCtxt *parser) {
    const xmlCharEncodingHandler *encoder =
        parser->input->buf ? parser->input->buf->encoder : nullptr;
    source_encoding encoding;
    if (!describe_source_encoding(encoder ? encoder->name : nullptr, encoding)) {
        stream.declined_why = std::string("--preserve-formatting: ") +
                              (encoder ? encoder->name : "its") + " input is not supported";
        return false;
    }
    open_source_writer(stream.source_form, stream.out, *stream.source, encoding, parser,
                       stream.selection.has_attributes(), stream.reader, stream.failure);
    return true;
}

// The root element has begun: everything before it is complete, and the
// parser's events write the rest.
bool start_root(document_stream &stream, xmlParserCtxt *parser, xmlNode *root) {
    if (!(stream.source ? open_preserving_form(stream, parser)
                        : open_default_form(stream, parser))) {
        return false;
    }
    stream.events = std::make_unique<event_stream>(stream, parser);
    bool started = stream.source
                       ? stream.events->start(root, stream.source_form, &stream.source_form)
                       : stream.events->start(root, stream.form, nullptr);
    if (!started) {
        stream.events.reset();
        stream.declined_why = "the output cannot be written as the document streams";
        return false;
    }
    return true;
}

void element_started(void *context, xmlParserCtxt *parser) {
    document_stream &stream = stream_of(context);
    xmlNode *element = parser->node;
    if (stream.declined || stream.streaming || parser->inputNr != 1 || !element) {
        return;
    }
    // The first element is the root, and comes from the document's own
    // parser; entity content is parsed later, by others.
    stream.parser = parser;
    if (element->parent != reinterpret_cast<xmlNode *>(parser->myDoc) ||
        !start_root(stream, parser, element)) {
        stream.declined = true;
        if (stream.required) {
            xmlStopParser(parser); // --stream: not read on
        }
        return;
    }
    stream.streaming = true;
}

} // namespace

document_stream::document_stream(const stream_request &request, document_sink &output)
    : stream_matching(request.selection, request.normalize, request.count, request.held_bound),
      required(request.required), file(output_file_of(output)), source(request.kept),
      reader(request.reader) {
    shadow = request.shadow;
    respect_xml_space = request.respect_xml_space;
    out.to = &output;
    if (source) {
        source->kept.sliding = true;
    }
}

document_stream::~document_stream() = default;

namespace {

void parse_starting(void *context, xmlParserCtxt *, std::size_t size) {
    stream_of(context).out.input_size = size;
}

// The preserving form writes the document's own bytes, whatever the save
// would make of them.
void subset_read(void *context, xmlParserCtxt *, const char *unwritable) {
    document_stream &stream = stream_of(context);
    if (stream.source) {
        return;
    }
    std::snprintf(stream.unwritable, sizeof stream.unwritable, "%s", unwritable);
}

} // namespace

parse_listener document_stream::listener() {
    return {this, parse_starting, nullptr, element_started, nullptr, nullptr, nullptr, subset_read};
}

void settle_notes(document_stream &stream) {
    if (!stream.shadow) {
        return;
    }
    for (std::size_t i = 0; i < stream.selected.size(); ++i) {
        argument_sighting &note = stream.sightings[i];
        if (!stream.selected[i] && stream.shadow_selected[i] && !note.seen) {
            note.seen = true;
            note.uri = stream.shadow_state.document_namespace;
            note.prefix = stream.shadow_state.document_prefix;
        }
    }
}

stream_end finish_stream(document_stream &stream, bool document_good) {
    if (document_good && stream.failure.failed) {
        if (stream.out.sent == 0) {
            return stream_end::not_editable;
        }
        document_good = false; // what is out must be taken back
    }
    if (document_good && stream.events) {
        stream.events->end();
    }
    switch (settle_held(stream.out, stream.file, document_good)) {
    case held_end::sent:
        return stream_end::written;
    case held_end::nothing_out:
        return stream_end::nothing_written;
    case held_end::cut_back:
        return stream_end::cut_back;
    case held_end::left_over:
        return stream_end::left_over;
    case held_end::partly_out:
        break;
    }
    return stream_end::partly_written;
}
