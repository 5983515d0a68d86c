#include "namespace_bindings.h"

#include <libxml/xpathInternals.h>

NodePtr make_namespace_holder() {
    return NodePtr(xmlNewNode(nullptr, BAD_CAST "namespaces"));
}

bool add_namespace_value(xmlNode *holder, const char *value) {
    return xmlNewChild(holder, nullptr, BAD_CAST "ns", BAD_CAST value) != nullptr;
}

int register_namespace(xmlXPathContext *context, xmlChar *binding) {
    xmlChar *start = binding;
    while (*start == '=') {
        ++start;
    }
    xmlChar *prefix = *start != '\0' ? start : nullptr;
    xmlChar *uri = nullptr;
    if (prefix) {
        xmlChar *end = prefix;
        while (*end != '\0' && *end != '=') {
            ++end;
        }
        if (*end == '=') {
            *end = '\0';
            if (end[1] != '\0') {
                uri = end + 1;
            }
        }
    }
    return xmlXPathRegisterNs(context, prefix, uri);
}

bool register_namespaces(xmlXPathContext *context, const xmlNode *holder) {
    for (const xmlNode *child = holder->children; child; child = child->next) {
        XmlString binding(xmlNodeGetContent(child));
        if (!binding) {
            return false;
        }
        register_namespace(context, binding.get());
    }
    return true;
}
