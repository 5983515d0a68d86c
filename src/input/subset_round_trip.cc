/*
 * Writes a document's internal subset to a buffer as a save would, parses those bytes in a fresh
 * context and compares the two DTDs. The comparison goes from the document type's name and
 * identifiers to the notations and then to the declarations in order, and stops at the first
 * mismatch. That mismatch travels as a bare pointer into the original document, from which both
 * the line and the wording of the message are found. The DTD's own address stands for a difference
 * that no single declaration accounts for, and null means that the subset reads back.
 */
#include "subset_round_trip.h"

#include <libxml/hash.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>

#include "attribute_references.h"
#include "checked_allocator.h"
#include "xml_handles.h"

namespace {

struct buffer_deleter {
    void operator()(xmlBuffer *buffer) const { xmlBufferFree(buffer); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, buffer_deleter>;

const char *text(const xmlChar *name) {
    return name ? reinterpret_cast<const char *>(name) : "";
}

std::string qualified(const xmlChar *prefix, const xmlChar *name) {
    return prefix ? std::string(text(prefix)) + ":" + text(name) : std::string(text(name));
}

bool same_enumeration(const xmlEnumeration *a, const xmlEnumeration *b) {
    for (; a && b; a = a->next, b = b->next) {
        if (!xmlStrEqual(a->name, b->name)) {
            return false;
        }
    }
    // At least one list has run out here, so the pointers are equal just when both have, which
    // also covers two declarations without a list.
    return a == b;
}

// Sequences and choices chain through c2, which is walked, not recursed.
bool same_content(const xmlElementContent *a, const xmlElementContent *b) {
    // For (a,b,c) c1 holds a and c2 the node that holds b and c, so the recursion into c1 goes no
    // deeper than the groups are nested, however long they are.
    for (; a && b; a = a->c2, b = b->c2) {
        if (a->type != b->type || a->ocur != b->ocur || !xmlStrEqual(a->name, b->name) ||
            !xmlStrEqual(a->prefix, b->prefix) || !same_content(a->c1, b->c1)) {
            return false;
        }
    }
    return a == b;
}

// xmlStrEqual takes two nulls as equal and one null as different, so a default value lost on the
// way shows up as a mismatch.
bool same_declaration(const xmlNode *a, const xmlNode *b) {
    if (a->type != b->type) {
        return false;
    }
    switch (a->type) {
    case XML_ELEMENT_DECL: {
        auto *x = reinterpret_cast<const xmlElement *>(a);
        auto *y = reinterpret_cast<const xmlElement *>(b);
        return xmlStrEqual(x->name, y->name) && xmlStrEqual(x->prefix, y->prefix) &&
               x->etype == y->etype && same_content(x->content, y->content);
    }
    case XML_ATTRIBUTE_DECL: {
        auto *x = reinterpret_cast<const xmlAttribute *>(a);
        auto *y = reinterpret_cast<const xmlAttribute *>(b);
        return xmlStrEqual(x->elem, y->elem) && xmlStrEqual(x->name, y->name) &&
               xmlStrEqual(x->prefix, y->prefix) && x->atype == y->atype && x->def == y->def &&
               xmlStrEqual(x->defaultValue, y->defaultValue) && same_enumeration(x->tree, y->tree);
    }
    case XML_ENTITY_DECL: {
        auto *x = reinterpret_cast<const xmlEntity *>(a);
        auto *y = reinterpret_cast<const xmlEntity *>(b);
        return xmlStrEqual(x->name, y->name) && x->etype == y->etype &&
               xmlStrEqual(x->ExternalID, y->ExternalID) && xmlStrEqual(x->SystemID, y->SystemID) &&
               xmlStrEqual(x->content, y->content);
    }
    default:
        return true;
    }
}

// Comments and processing instructions are not declarations, and a subset
// of nothing else is written without them.
const xmlNode *next_declaration(const xmlNode *node) {
    while (node && node->type != XML_ELEMENT_DECL && node->type != XML_ATTRIBUTE_DECL &&
           node->type != XML_ENTITY_DECL) {
        node = node->next;
    }
    return node;
}

struct notation_comparison {
    const xmlDtd *again;
    const xmlNotation *differing = nullptr;
};

// xmlHashScan offers no way to stop early, so later calls leave the first mismatch found in place.
// What is kept is the notation of the DTD read first, since line_of looks for that address and not
// the second one's.
void compare_notation(void *payload, void *data, const xmlChar *name) {
    auto *comparison = static_cast<notation_comparison *>(data);
    auto *notation = static_cast<const xmlNotation *>(payload);
    const xmlNotation *read_again =
        xmlGetDtdNotationDesc(const_cast<xmlDtd *>(comparison->again), name);
    if (!comparison->differing &&
        (!read_again || !xmlStrEqual(notation->PublicID, read_again->PublicID) ||
         !xmlStrEqual(notation->SystemID, read_again->SystemID))) {
        comparison->differing = notation;
    }
}

int table_size(void *table) {
    return table ? xmlHashSize(static_cast<xmlHashTable *>(table)) : 0;
}

// The first declaration read that is not read back, or the DTD itself
// when what differs is not one declaration; null when none differs.
const void *first_difference(const xmlDtd *read, const xmlDtd *again) {
    if (!again) {
        return read;
    }
    if (!xmlStrEqual(read->name, again->name) ||
        !xmlStrEqual(read->ExternalID, again->ExternalID) ||
        !xmlStrEqual(read->SystemID, again->SystemID)) {
        return read;
    }
    notation_comparison notations{again};
    if (read->notations) {
        xmlHashScan(static_cast<xmlHashTable *>(read->notations), compare_notation, &notations);
    }
    if (notations.differing) {
        return notations.differing;
    }
    // The scan looks up what was read and cannot see an extra notation read back: with 1 read and
    // 2 read back it finds nothing, and the sizes tell.
    if (table_size(read->notations) != table_size(again->notations)) {
        return read;
    }
    // Both lists are walked in step, so a declaration lost from the middle shows as a mismatch
    // with the one that followed it, and one lost from the end as a left over.
    const xmlNode *a = next_declaration(read->children);
    const xmlNode *b = next_declaration(again->children);
    for (; a && b; a = next_declaration(a->next), b = next_declaration(b->next)) {
        if (!same_declaration(a, b)) {
            return a;
        }
    }
    if (a) {
        return a;
    }
    // A surplus declaration in b belongs to the second document, which is soon freed and has no
    // lines in the origin: the DTD is reported in its place.
    return b ? static_cast<const void *>(read) : nullptr;
}

int line_of(const void *declaration, const subset_origin &origin) {
    if (origin.lines) {
        for (const declaration_line &line : *origin.lines) {
            if (line.declaration == declaration) {
                return line.line;
            }
        }
    }
    return origin.end_line;
}

// What the message says of the declaration that does not read back.
std::string cause(const void *declaration, const xmlDtd *dtd) {
    if (declaration == dtd) {
        return "the document type declaration is written so that it does not read back the same";
    }
    auto *node = static_cast<const xmlNode *>(declaration);
    switch (node->type) {
    case XML_ATTRIBUTE_DECL: {
        auto *attribute = reinterpret_cast<const xmlAttribute *>(node);
        std::string named = "attribute " + qualified(attribute->prefix, attribute->name) + " of " +
                            text(attribute->elem);
        // libxml2 drops a default it finds invalid, and keeps the rest.
        if (!attribute->defaultValue &&
            (attribute->def == XML_ATTRIBUTE_NONE || attribute->def == XML_ATTRIBUTE_FIXED)) {
            // #REQUIRED and #IMPLIED attributes have no default by right; a plain or #FIXED one
            // must have a value, so its absence means that it was dropped.
            return "the default value of " + named + " is not valid for its type";
        }
        return "the declaration of " + named + " is written so that it does not read back the same";
    }
    case XML_ELEMENT_DECL: {
        auto *element = reinterpret_cast<const xmlElement *>(node);
        return "the declaration of element " + qualified(element->prefix, element->name) +
               " is written so that it does not read back the same";
    }
    case XML_ENTITY_DECL: {
        auto *entity = reinterpret_cast<const xmlEntity *>(node);
        bool parameter = entity->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                         entity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
        return std::string("the declaration of ") + (parameter ? "parameter entity " : "entity ") +
               text(entity->name) + " is written so that it does not read back the same";
    }
    default: // a notation, the only other thing told apart
        return std::string("the declaration of notation ") +
               text(static_cast<const xmlNotation *>(declaration)->name) +
               " is written so that it does not read back the same";
    }
}

void say_nothing(void *, xmlError *) {}
// A null handler would bring back libxml2's default one, which prints to standard error, so
// silence takes a function that does nothing.
void say_nothing_generic(void *, const char *, ...) {}

// The parse below reports through libxml2's globals too (a predefined
// entity declared anew): they say nothing while it runs.
class silenced_errors {
  public:
    silenced_errors()
        : generic_(xmlGenericError), generic_context_(xmlGenericErrorContext),
          structured_(xmlStructuredError), structured_context_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, say_nothing_generic);
        xmlSetStructuredErrorFunc(nullptr, say_nothing);
    }
    ~silenced_errors() {
        xmlSetGenericErrorFunc(generic_context_, generic_);
        xmlSetStructuredErrorFunc(structured_context_, structured_);
    }
    silenced_errors(const silenced_errors &) = delete;
    silenced_errors &operator=(const silenced_errors &) = delete;

  private:
    xmlGenericErrorFunc generic_;
    void *generic_context_;
    xmlStructuredErrorFunc structured_;
    void *structured_context_;
};

} // namespace

bool subset_reads_back(xmlDoc *doc, int parser_options, const subset_origin &origin, char *reason,
                       std::size_t size) {
    xmlDtd *dtd = doc ? doc->intSubset : nullptr;
    if (!dtd) {
        return true;
    }
    // As the save writes it: xmlNodeDump is the same writer of the node.
    BufferPtr written(xmlBufferCreate());
    if (!written) {
        die_out_of_memory();
    }
    xmlNodeDump(written.get(), doc, reinterpret_cast<xmlNode *>(dtd), 0, 0);
    // A document type declaration alone is not a document; any root element completes it. Its name
    // need not match the DTD's, since the parse does not validate.
    xmlBufferCCat(written.get(), "<a/>");
    ParserContextPtr parser(
        xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(xmlBufferContent(written.get())),
                                  xmlBufferLength(written.get())));
    if (!parser) {
        die_out_of_memory();
    }
    // A subset read under XML_PARSE_HUGE must not fail here on the limits that option lifts. The
    // document's other options are left out, so nothing here asks for the external subset to be
    // loaded.
    xmlCtxtUseOptions(parser.get(), (parser_options & XML_PARSE_HUGE) | XML_PARSE_NONET);
    parser->sax->serror = say_nothing;
    parser->sax->warning = nullptr;
    parser->sax->error = nullptr;
    // Validity messages go through the validation context's own callbacks, not the SAX ones.
    parser->vctxt.error = nullptr;
    parser->vctxt.warning = nullptr;
    {
        silenced_errors silenced;
        xmlParseDocument(parser.get());
    }
    // Freeing a parser context does not free its document, so again takes ownership, even of a
    // partial tree; the pointer is cleared to leave it one owner.
    DocPtr again(parser->myDoc);
    parser->myDoc = nullptr;
    // The comparison comes before wellFormed because a parse that failed partway may have left out
    // the offending declaration, and naming that one says more than blaming the whole DTD.
    const void *differing = first_difference(dtd, again ? again->intSubset : nullptr);
    if (!differing && !parser->wellFormed) {
        differing = dtd;
    }
    if (!differing) {
        return true;
    }
    describe_refusal(reason, size, origin.file, line_of(differing, origin),
                     "%s, and the document cannot be written back; --preserve-formatting keeps "
                     "it as it is",
                     cause(differing, dtd).c_str());
    return false;
}
