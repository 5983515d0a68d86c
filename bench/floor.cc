// The work fenwisk cannot avoid, and nothing else: the same parse, the same
// evaluation of the same element expressions, the same save and free, with
// no trimming. usage: floor [element argument...] < in.xml > out.xml
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <cstring>

#include "xml_handles.h"

// Like fenwisk, open nothing but standard input (no catalog either).
static xmlParserInput *load_standard_input_only(const char *url, const char *,
                                                xmlParserCtxt *context) {
    return url && std::strcmp(url, "-") == 0 ? xmlNewInputFromFile(context, url) : nullptr;
}

int main(int argc, char **argv) {
    xmlSetExternalEntityLoader(load_standard_input_only);
    DocPtr doc(xmlReadFile("-", nullptr, 0));
    if (!doc) {
        return 1;
    }
    xmlSetDocCompressMode(doc.get(), 0);
    {
        XPathContextPtr context(xmlXPathNewContext(doc.get()));
        for (int i = 1; i < argc; ++i) {
            XmlString expression(std::strchr(argv[i], '/')
                                     ? xmlStrdup(BAD_CAST argv[i])
                                     : xmlStrncatNew(BAD_CAST "//", BAD_CAST argv[i], -1));
            XPathObjectPtr result(xmlXPathEvalExpression(expression.get(), context.get()));
        }
    }
    xmlSaveFile("-", doc.get());
    doc.reset();
    xmlCleanupParser();
    return 0;
}
