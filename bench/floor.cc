// The work fenwisk cannot avoid, and nothing else: the same parse, the same
// evaluation of the same element expressions, the same save and free, with
// no trimming. usage: floor [element argument...] < in.xml > out.xml
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <cstring>

#include "selection.h"
#include "xml_handles.h"

int main(int argc, char **argv) {
    // Nothing but standard input is opened, as fenwisk opens nothing else.
    xmlSetExternalEntityLoader([](const char *url, const char *, xmlParserCtxt *context) {
        return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
    });
    DocPtr doc(xmlReadFile("-", nullptr, 0));
    if (!doc) {
        return 1;
    }
    xmlSetDocCompressMode(doc.get(), 0);
    {
        XPathContextPtr context(xmlXPathNewContext(doc.get()));
        for (int i = 1; i < argc; ++i) {
            element_argument argument(argv[i]);
            XPathObjectPtr result(
                xmlXPathEvalExpression(BAD_CAST argument.expression.c_str(), context.get()));
        }
    }
    xmlSaveFile("-", doc.get());
    doc.reset();
    xmlCleanupParser();
    return 0;
}
