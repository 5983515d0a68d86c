#include "document_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <cstdio>

#include "checked_allocator.h"
#include "input_stream.h"
#include "namespace_names.h"

// Exported by libxml2 2.9 but declared only in a private header.
extern "C" size_t xmlBufUse(xmlBufPtr buf);

namespace {

int read_callback(void *context, char *buffer, int length) {
    auto *stream = static_cast<input_stream *>(context);
    std::size_t produced = 0;
    if (!read_document_bytes(*stream, reinterpret_cast<unsigned char *>(buffer),
                             static_cast<std::size_t>(length), produced)) {
        return -1;
    }
    return static_cast<int>(produced);
}

int close_callback(void *) {
    return 0;
}

document_facts &facts_of(void *parser) {
    return *static_cast<document_facts *>(static_cast<xmlParserCtxt *>(parser)->_private);
}

void note_start_element(void *parser, const xmlChar *name, const xmlChar *prefix,
                        const xmlChar *uri, int namespace_count, const xmlChar **namespaces,
                        int attribute_count, int defaulted, const xmlChar **attributes) {
    document_facts &facts = facts_of(parser);
    facts.elements_in_a_namespace |= uri != nullptr;
    for (int i = 0; i < namespace_count; ++i) {
        if (namespace_name_needs_escaping(namespaces[2 * i + 1])) {
            facts.namespace_names_to_escape = true;
        }
    }
    xmlSAX2StartElementNs(parser, name, prefix, uri, namespace_count, namespaces, attribute_count,
                          defaulted, attributes);
}

void note_reference(void *parser, const xmlChar *name) {
    facts_of(parser).entity_references = true;
    xmlSAX2Reference(parser, name);
}

void refuse(read_document &result, const char *reason) {
    std::snprintf(result.error, sizeof result.error, "%s", reason);
}

const char *unread_bytes(unsigned char first) {
    return first == '\0' ? "standard input: a NUL byte after the end of the document"
                         : "standard input: data after the end of the document";
}

// The parser ends at the end of the root element and what may follow it;
// whatever it did not take (a NUL byte stops it silently) is refused.
bool input_fully_consumed(xmlParserCtxt *context, input_stream &stream, read_document &result) {
    const xmlParserInput *input = context->input;
    if (input && input->cur && input->end && input->cur < input->end) {
        refuse(result, unread_bytes(*input->cur));
        return false;
    }
    if (input && input->buf && input->buf->raw && xmlBufUse(input->buf->raw) > 0) {
        refuse(result, "standard input: an incomplete character at the end of the document");
        return false;
    }
    unsigned char probe[512];
    std::size_t produced = 0;
    if (!read_document_bytes(stream, probe, sizeof probe, produced)) {
        refuse(result, stream.error);
        return false;
    }
    if (produced > 0) {
        refuse(result, unread_bytes(probe[0]));
        return false;
    }
    return true;
}

} // namespace

read_document read_standard_input_document(int parser_options) {
    read_document result;
    input_stream stream;
    stream.fd = STDIN_FILENO;
    // A standard input that cannot be read at all gets our word alone.
    if (!open_document_input(stream)) {
        refuse(result, stream.error);
        return result;
    }
    ParserContextPtr context(xmlCreateIOParserCtxt(nullptr, nullptr, read_callback, close_callback,
                                                   &stream, XML_CHAR_ENCODING_NONE));
    if (!context) {
        die_out_of_memory();
    }
    xmlCtxtUseOptions(context.get(), parser_options);
    context->_private = &result.facts;
    context->sax->startElementNs = note_start_element;
    context->sax->reference = note_reference;
    // Parse diagnostics name the input "-", as they always have.
    if (context->input && !context->input->filename) {
        context->input->filename = reinterpret_cast<char *>(xmlStrdup(BAD_CAST "-"));
    }
    xmlParseDocument(context.get());
    DocPtr doc(context->myDoc);
    context->myDoc = nullptr;
    result.empty = stream.total == 0;
    if (stream.failed) {
        refuse(result, stream.error);
    } else if (doc && context->wellFormed && input_fully_consumed(context.get(), stream, result)) {
        result.doc = std::move(doc);
    }
    return result;
}
