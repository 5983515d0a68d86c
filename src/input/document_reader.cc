#include "document_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "attribute_references.h"
#include "checked_allocator.h"
#include "input_stream.h"
#include "namespace_names.h"
#include "parse_messages.h"
#include "subset_round_trip.h"

// Exported by libxml2 2.9 but declared only in a private header.
extern "C" size_t xmlBufUse(xmlBufPtr buf);

namespace {

// What the parse carries along, reached from the parser context.
struct reader_state {
    input_stream *stream;
    document_facts *facts;
    const parse_listener *listeners;
    int listener_count;
    char refusal[256] = {}; // why the document cannot be taken, found during the parse
    // Where the internal subset's declarations were read, for its check.
    std::vector<declaration_line> declaration_lines;
};

// SAX handlers get the parser context as their void pointer, because no other user data is given
// when the context is made; read_callback gets the reader_state itself.
reader_state &state_of(void *parser) {
    return *static_cast<reader_state *>(static_cast<xmlParserCtxt *>(parser)->_private);
}

// Calls one hook of every listener that has it: once for every event of
// the parse, so kept short.
template <typename Hook, typename... Arguments>
inline void tell(const reader_state &state, Hook parse_listener::*hook, Arguments... arguments) {
    const parse_listener *end = state.listeners + state.listener_count;
    for (const parse_listener *listener = state.listeners; listener != end; ++listener) {
        if (listener->*hook) {
            (listener->*hook)(listener->context, arguments...);
        }
    }
}

// A plain file says how large it is, which spares a kept copy its growing;
// its opener may have said it already.
std::size_t plain_file_size(const input_stream &stream, std::size_t known) {
    if (stream.format != input_format::plain) {
        return 0;
    }
    struct stat status {};
    if (known == 0 && fstat(stream.fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > 0) {
        known = static_cast<std::size_t>(status.st_size);
    }
    return known;
}

// Returns the number of bytes, 0 at the end of the input (the listeners are told of that empty
// read too), or -1 on failure; the reason then stays in the stream, where it is looked up after
// the parse.
int read_callback(void *context, char *buffer, int length) {
    auto *state = static_cast<reader_state *>(context);
    std::size_t produced = 0;
    if (!read_document_bytes(*state->stream, reinterpret_cast<unsigned char *>(buffer),
                             static_cast<std::size_t>(length), produced)) {
        return -1;
    }
    tell(*state, &parse_listener::bytes_read, static_cast<const char *>(buffer), produced);
    return static_cast<int>(produced);
}

// The descriptor is left open: it came with the request, and the stream is needed after the parse
// to look for leftover bytes.
int close_callback(void *) {
    return 0;
}

document_facts &facts_of(void *parser) {
    return *state_of(parser).facts;
}

// The facts are gathered from the arguments; the listeners come last, since only
// xmlSAX2StartElementNs makes the new element the current node.
void note_start_element(void *parser, const xmlChar *name, const xmlChar *prefix,
                        const xmlChar *uri, int namespace_count, const xmlChar **namespaces,
                        int attribute_count, int defaulted, const xmlChar **attributes) {
    document_facts &facts = facts_of(parser);
    facts.elements_in_a_namespace |= uri != nullptr;
    // The array holds pairs of prefix and URI: with two declarations the URIs are at 1 and 3.
    for (int i = 0; i < namespace_count; ++i) {
        if (namespace_name_needs_escaping(namespaces[2 * i + 1])) {
            facts.namespace_names_to_escape = true;
        }
    }
    xmlSAX2StartElementNs(parser, name, prefix, uri, namespace_count, namespaces, attribute_count,
                          defaulted, attributes);
    tell(state_of(parser), &parse_listener::element_started, static_cast<xmlParserCtxt *>(parser));
}

void after_markup(void *parser) {
    tell(state_of(parser), &parse_listener::markup_added, static_cast<xmlParserCtxt *>(parser));
}

void note_reference(void *parser, const xmlChar *name) {
    reader_state &state = state_of(parser);
    auto *context = static_cast<xmlParserCtxt *>(parser);
    if (refuse_reference_in_attribute(context, name, state.refusal, sizeof state.refusal)) {
        return;
    }
    note_undeclared_after_parameter_references(context, name, state.facts->unwritable,
                                               sizeof state.facts->unwritable);
    facts_of(parser).entity_references = true;
    xmlSAX2Reference(parser, name);
    after_markup(parser);
}

// The declarations of the internal subset, each noted with the line of the
// document it was read on (a parameter entity's text has lines of its own).
int document_line(const xmlParserCtxt *parser) {
    const xmlParserInput *input = document_input(parser);
    return input ? input->line : 0;
}

xmlDtd *internal_subset(void *parser) {
    auto *context = static_cast<xmlParserCtxt *>(parser);
    return context->inSubset == 1 && context->myDoc ? context->myDoc->intSubset : nullptr;
}

const xmlNode *last_declaration(void *parser) {
    const xmlDtd *subset = internal_subset(parser);
    return subset ? subset->last : nullptr;
}

// Called after libxml2's handler, with what was last before it.
void note_declaration(void *parser, const xmlNode *last_before) {
    const xmlNode *last = last_declaration(parser);
    if (last && last != last_before) {
        state_of(parser).declaration_lines.push_back(
            {last, document_line(static_cast<xmlParserCtxt *>(parser))});
    }
}

void element_declaration(void *parser, const xmlChar *name, int type, xmlElementContent *content) {
    const xmlNode *before = last_declaration(parser);
    xmlSAX2ElementDecl(parser, name, type, content);
    note_declaration(parser, before);
}

void attribute_declaration(void *parser, const xmlChar *element, const xmlChar *name, int type,
                           int kind, const xmlChar *value, xmlEnumeration *tree) {
    const xmlNode *before = last_declaration(parser);
    xmlSAX2AttributeDecl(parser, element, name, type, kind, value, tree);
    note_declaration(parser, before);
}

void entity_declaration(void *parser, const xmlChar *name, int type, const xmlChar *public_id,
                        const xmlChar *system_id, xmlChar *content) {
    const xmlNode *before = last_declaration(parser);
    xmlSAX2EntityDecl(parser, name, type, public_id, system_id, content);
    note_declaration(parser, before);
}

void unparsed_entity_declaration(void *parser, const xmlChar *name, const xmlChar *public_id,
                                 const xmlChar *system_id, const xmlChar *notation) {
    const xmlNode *before = last_declaration(parser);
    xmlSAX2UnparsedEntityDecl(parser, name, public_id, system_id, notation);
    note_declaration(parser, before);
}

// Notations are kept in a table, not among the DTD's children; the first
// declaration of a name is the one kept, and so the first line noted.
void notation_declaration(void *parser, const xmlChar *name, const xmlChar *public_id,
                          const xmlChar *system_id) {
    xmlSAX2NotationDecl(parser, name, public_id, system_id);
    if (xmlDtd *subset = internal_subset(parser)) {
        if (const xmlNotation *notation = xmlGetDtdNotationDesc(subset, name)) {
            state_of(parser).declaration_lines.push_back(
                {notation, document_line(static_cast<xmlParserCtxt *>(parser))});
        }
    }
}

// While the internal subset is read: an entity that is not declared.
xmlEntity *entity_in_subset(void *parser, const xmlChar *name) {
    xmlEntity *entity = xmlSAX2GetEntity(parser, name);
    if (!entity) {
        document_facts &facts = facts_of(parser);
        note_undeclared_in_default_value(static_cast<xmlParserCtxt *>(parser), name,
                                         facts.unwritable, sizeof facts.unwritable);
    }
    return entity;
}

void subset_started(void *parser, const xmlChar *name, const xmlChar *external_id,
                    const xmlChar *system_id) {
    xmlSAX2InternalSubset(parser, name, external_id, system_id);
    static_cast<xmlParserCtxt *>(parser)->sax->getEntity = entity_in_subset;
}

// The document type declaration is complete (libxml2 calls this after the
// internal subset, whether there is an external one or not): its subset
// is checked for the default form's save.
void subset_ended(void *parser, const xmlChar *name, const xmlChar *external_id,
                  const xmlChar *system_id) {
    xmlSAX2ExternalSubset(parser, name, external_id, system_id);
    auto *context = static_cast<xmlParserCtxt *>(parser);
    context->sax->getEntity = xmlSAX2GetEntity; // the content's lookups pay nothing more
    reader_state &state = state_of(parser);
    document_facts &facts = *state.facts;
    subset_origin origin{context->input ? context->input->filename : nullptr,
                         &state.declaration_lines, document_line(context)};
    if (facts.unwritable[0] == '\0') {
        subset_reads_back(context->myDoc, context->options, origin, facts.unwritable,
                          sizeof facts.unwritable);
    }
    state.declaration_lines.clear();
    state.declaration_lines.shrink_to_fit();
    tell(state, &parse_listener::subset_read, context, static_cast<const char *>(facts.unwritable));
}

// The handlers below are installed only when someone listens.
void end_element(void *parser, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri) {
    auto *context = static_cast<xmlParserCtxt *>(parser);
    // Taken before the call below, which pops the element and makes its parent the current node.
    xmlNode *element = context->node;
    xmlSAX2EndElementNs(parser, name, prefix, uri);
    tell(state_of(parser), &parse_listener::element_ended, context, element);
}

void comment(void *parser, const xmlChar *text) {
    xmlSAX2Comment(parser, text);
    after_markup(parser);
}

void processing_instruction(void *parser, const xmlChar *target, const xmlChar *data) {
    xmlSAX2ProcessingInstruction(parser, target, data);
    after_markup(parser);
}

void cdata_block(void *parser, const xmlChar *text, int length) {
    xmlSAX2CDataBlock(parser, text, length);
    after_markup(parser);
}

void characters(void *parser, const xmlChar *text, int length) {
    auto *context = static_cast<xmlParserCtxt *>(parser);
    // Lets a listener tell new text from extended text: if the last child is still this node
    // afterwards, the text was appended to it.
    const xmlNode *last_before = context->node ? context->node->last : nullptr;
    xmlSAX2Characters(parser, text, length);
    tell(state_of(parser), &parse_listener::text_added, context, last_before, text, length);
}

// The reason goes through "%s" so that a percent sign in it, from a file name for instance, is not
// read as a format; a long one is cut to fit.
void refuse(read_document &result, const char *reason) {
    std::snprintf(result.error, sizeof result.error, "%s", reason);
}

void refuse_unread_bytes(read_document &result, const char *name, unsigned char first) {
    std::snprintf(result.error, sizeof result.error, "%s: %s", name,
                  first == '\0' ? "a NUL byte after the end of the document"
                                : "data after the end of the document");
}

// The parser ends at the end of the root element and what may follow it;
// whatever it did not take (a NUL byte stops it silently) is refused.
bool input_fully_consumed(xmlParserCtxt *context, input_stream &stream, read_document &result) {
    // Unread input can sit in three places, looked at from the nearest to the parser outwards.
    // First come bytes in the parser's buffer that it did not step over: for a root element
    // followed by a NUL, cur points at that NUL.
    const xmlParserInput *input = context->input;
    if (input && input->cur && input->end && input->cur < input->end) {
        refuse_unread_bytes(result, stream.name, *input->cur);
        return false;
    }
    // Next, raw bytes waiting for conversion to UTF-8: what is left here did not make up a whole
    // character.
    if (input && input->buf && input->buf->raw && xmlBufUse(input->buf->raw) > 0) {
        std::snprintf(result.error, sizeof result.error,
                      "%s: an incomplete character at the end of the document", stream.name);
        return false;
    }
    // Last, what the parser never asked for. One more read settles it, and also brings out a
    // failure that lies after the document, such as trailing data behind a gzip stream.
    unsigned char probe[512];
    std::size_t produced = 0;
    if (!read_document_bytes(stream, probe, sizeof probe, produced)) {
        refuse(result, stream.error);
        return false;
    }
    if (produced > 0) {
        refuse_unread_bytes(result, stream.name, probe[0]);
        return false;
    }
    return true;
}

// A job's parser, kept from one document to the next: a context made and
// freed for each would make and free its dictionary, and libxml2 guards
// every dictionary's creation and release with one lock for the process.
struct kept_parser {
    ParserContextPtr context;
    int options = 0;
    unsigned documents = 0;
};

// The strings of every document a context parses stay in its dictionary:
// a fresh context after this many documents, or this many bytes of it.
constexpr unsigned documents_per_dictionary = 1024;
constexpr std::size_t dictionary_bytes = std::size_t{4} << 20;
// A document that shares the dictionary takes a reference to it and gives
// it back when freed, each under that lock; one this small keeps its own
// copies of its names instead, which costs less than the lock.
constexpr std::size_t own_names_below = std::size_t{64} << 10;

// Each thread's, freed when it ends: kept in thread-specific data, whose
// first keys take no allocation (a thread_local with a destructor would
// take one, and end the process when it fails).
pthread_key_t kept_key;
pthread_once_t kept_key_made = PTHREAD_ONCE_INIT;

void free_kept(void *kept) {
    delete static_cast<kept_parser *>(kept);
}

void make_kept_key() {
    if (pthread_key_create(&kept_key, free_kept) != 0) {
        die_out_of_memory();
    }
}

kept_parser &kept_for_this_thread() {
    pthread_once(&kept_key_made, make_kept_key);
    auto *kept = static_cast<kept_parser *>(pthread_getspecific(kept_key));
    if (!kept) {
        kept = new (std::nothrow) kept_parser;
        if (!kept || pthread_setspecific(kept_key, kept) != 0) {
            die_out_of_memory();
        }
    }
    return *kept;
}

// The job's context, emptied of the last document and ready for another
// read through state.
xmlParserCtxt *parser_for(const read_request &request, reader_state &state, std::size_t size) {
    kept_parser &kept = kept_for_this_thread();
    if (kept.context &&
        (kept.options != request.parser_options || kept.documents >= documents_per_dictionary ||
         xmlDictGetUsage(kept.context->dict) > dictionary_bytes)) {
        kept.context.reset();
    }
    if (!kept.context) {
        kept.context.reset(xmlNewParserCtxt());
        if (!kept.context) {
            die_out_of_memory();
        }
        kept.options = request.parser_options;
        kept.documents = 0;
    }
    ++kept.documents;
    xmlParserCtxt *context = kept.context.get();
    xmlCtxtReset(context);
    xmlSAXVersion(context->sax, 2);
    xmlParserInputBuffer *buffer =
        xmlParserInputBufferCreateIO(read_callback, close_callback, &state, XML_CHAR_ENCODING_NONE);
    if (!buffer) {
        die_out_of_memory();
    }
    xmlParserInput *input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        die_out_of_memory(); // it has freed the buffer
    }
    inputPush(context, input);
    xmlCtxtUseOptions(context, request.parser_options);
    // A size of 0 is one not known, standard input's.
    context->dictNames = size > 0 && size < own_names_below ? 0 : 1;
    // The limit a fresh dictionary would have, above what earlier
    // documents left in it.
    if ((request.parser_options & XML_PARSE_HUGE) == 0) {
        xmlDictSetLimit(context->dict, xmlDictGetUsage(context->dict) + XML_MAX_DICTIONARY_LIMIT);
    }
    return context;
}

// Leaves the kept context holding nothing of the document: its input
// reads through a reader_state that ends with the parse.
struct parser_release {
    xmlParserCtxt *context;
    ~parser_release() { xmlCtxtReset(context); }
};

} // namespace

read_document parse_document(const read_request &request) {
    read_document result;
    input_stream stream;
    reader_state state{&stream, &result.facts, request.listeners, request.listener_count, {}, {}};
    stream.fd = request.fd;
    stream.name = request.name;
    // A standard input that cannot be read at all gets our word alone.
    if (!open_document_input(stream)) {
        refuse(result, stream.error);
        return result;
    }
    std::size_t size = plain_file_size(stream, request.size);
    xmlParserCtxt *context = parser_for(request, state, size);
    parser_release release{context};
    context->_private = &state;
    context->sax->startElementNs = note_start_element;
    context->sax->reference = note_reference;
    // Called only for a document type declaration.
    context->sax->internalSubset = subset_started;
    context->sax->elementDecl = element_declaration;
    context->sax->attributeDecl = attribute_declaration;
    context->sax->entityDecl = entity_declaration;
    context->sax->unparsedEntityDecl = unparsed_entity_declaration;
    context->sax->notationDecl = notation_declaration;
    context->sax->externalSubset = subset_ended;
    if (request.listener_count > 0) {
        context->sax->endElementNs = end_element;
        context->sax->comment = comment;
        context->sax->processingInstruction = processing_instruction;
        context->sax->cdataBlock = cdata_block;
        // Both, so that the parser still takes them for one handler.
        context->sax->characters = characters;
        context->sax->ignorableWhitespace = characters;
    }
    // Parse diagnostics name standard input "-", as they always have.
    if (context->input && !context->input->filename) {
        context->input->filename = reinterpret_cast<char *>(xmlStrdup(BAD_CAST request.parse_name));
    }
    tell(state, &parse_listener::parse_starting, context, size);
    bool stopped = false;
    {
        parse_messages messages(request.parse_name, request.compiler_form);
        xmlParseDocument(context);
        messages.finish();
        // A limit crossed near the end leaves wellFormed set and the input
        // taken whole: the document is cut all the same.
        stopped = messages.stopped || context->disableSAX != 0;
    }
    const xmlParserInput *input = context->input;
    if (input && input->buf && input->buf->encoder) {
        const char *name = input->buf->encoder->name;
        std::snprintf(result.facts.encoder_name, sizeof result.facts.encoder_name, "%s",
                      name ? name : "unknown");
    }
    DocPtr doc(context->myDoc);
    context->myDoc = nullptr;
    result.empty = stream.total == 0;
    if (stream.failed) {
        refuse(result, stream.error);
    } else if (state.refusal[0] != '\0') {
        refuse(result, state.refusal);
    } else if (doc && context->wellFormed && !stopped &&
               input_fully_consumed(context, stream, result)) {
        result.doc = std::move(doc);
        result.facts.size =
            input ? input->consumed + static_cast<std::size_t>(input->cur - input->base) : 0;
    }
    return result;
}
