// The work fenwisk cannot avoid, and nothing else: the same parse, the same
// evaluation of the same element expressions, the same save and free, with
// no trimming. usage: floor [element argument...] < in.xml > out.xml
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "run.h"
#include "selection.h"
#include "xml_handles.h"

int main(int argc, char **argv) {
    open_standard_input_only();
    DocPtr doc(xmlReadFile("-", nullptr, 0));
    if (!doc) {
        return 1;
    }
    xmlSetDocCompressMode(doc.get(), 0);
    {
        XPathContextPtr context(xmlXPathNewContext(doc.get()));
        for (int i = 1; i < argc; ++i) {
            XmlString expression = make_element_expression(argv[i]);
            XPathObjectPtr result(xmlXPathEvalExpression(expression.get(), context.get()));
        }
    }
    xmlSaveFile("-", doc.get());
    doc.reset();
    xmlCleanupParser();
    return 0;
}
