// The limit of a streaming design on libxml2: its SAX parse of standard
// input with handlers that do nothing, and no output.
// usage: sax_parse < in.xml
#include <libxml/parser.h>

#include <cstring>
#include <unistd.h>

namespace {

int read_input(void *, char *buffer, int length) {
    ssize_t got = read(STDIN_FILENO, buffer, static_cast<std::size_t>(length));
    return got < 0 ? -1 : static_cast<int>(got);
}

int close_input(void *) {
    return 0;
}

void start_element(void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **,
                   int, int, const xmlChar **) {}
void end_element(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void characters(void *, const xmlChar *, int) {}
void comment(void *, const xmlChar *) {}
void processing_instruction(void *, const xmlChar *, const xmlChar *) {}
void reference(void *, const xmlChar *) {}

} // namespace

int main() {
    // SAX2's own handlers for the document and its DTD, which are small;
    // nothing for the content.
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = start_element;
    handler.endElementNs = end_element;
    handler.characters = characters;
    handler.ignorableWhitespace = characters;
    handler.cdataBlock = characters;
    handler.comment = comment;
    handler.processingInstruction = processing_instruction;
    handler.reference = reference;
    xmlParserCtxt *parser = xmlCreateIOParserCtxt(&handler, nullptr, read_input, close_input,
                                                  nullptr, XML_CHAR_ENCODING_NONE);
    if (!parser) {
        return 1;
    }
    xmlParseDocument(parser);
    int status = parser->wellFormed ? 0 : 1;
    xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
    xmlCleanupParser();
    return status;
}
