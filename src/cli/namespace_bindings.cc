/*
 * Checks the values of -N, stores them as child elements and registers them as XPath namespace
 * bindings. A value passes through in a fixed order: its references are checked in the raw text,
 * it is added to the holder, where libxml2 decodes those references, and its prefix is checked in
 * the decoded text. Registration reads the same decoded text and splits it by the same function as
 * the prefix check, so both see the same prefix and URI. The holder is only read at that point, as
 * each split cuts up a copy.
 */
#include "namespace_bindings.h"

#include <libxml/tree.h>
#include <libxml/xpathInternals.h>

#include <cstdio>
#include <cstring>

#include "checked_allocator.h"
#include "namespace_names.h"

namespace {

// The gaps are the other control characters, the surrogates from 0xD800 to 0xDFFF, and 0xFFFE and
// 0xFFFF; so &#0; and &#xD800; are refused.
bool is_xml_character(unsigned long code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// One reference at reference (its "&"); sets end behind its ";".
bool check_reference(const char *reference, const char *&end, char *reason, std::size_t size) {
    const char *close = std::strchr(reference, ';');
    int length = close ? static_cast<int>(close - reference + 1) : 0;
    if (!close) {
        std::snprintf(reason, size, "a reference that does not end with ';' (write & as &amp;)");
        return false;
    }
    end = close + 1;
    if (reference[1] != '#') {
        static const char *const known[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        for (const char *name : known) {
            // The comparison takes in both "&" and ";" and minds case, so &AMP; is unknown.
            if (std::strncmp(reference, name, static_cast<std::size_t>(length)) == 0 &&
                std::strlen(name) == static_cast<std::size_t>(length)) {
                return true;
            }
        }
        std::snprintf(reason, size, "unknown entity reference %.*s", length, reference);
        return false;
    }
    // Only a small x marks hexadecimal, as in XML: in &#X41; the X is met as a decimal digit and
    // refused.
    bool hex = reference[2] == 'x';
    const char *digit = reference + (hex ? 3 : 2);
    unsigned long code = 0;
    bool any = false;
    for (; digit < close; ++digit) {
        int value = -1;
        if (*digit >= '0' && *digit <= '9') {
            value = *digit - '0';
        } else if (hex && *digit >= 'a' && *digit <= 'f') {
            value = *digit - 'a' + 10;
        } else if (hex && *digit >= 'A' && *digit <= 'F') {
            value = *digit - 'A' + 10;
        }
        if (value < 0) {
            std::snprintf(reason, size, "%.*s is not a character reference", length, reference);
            return false;
        }
        // Once past 0x10FFFF the code stops growing, so a long run of digits cannot overflow and
        // wrap round to an allowed character. For &#65; it goes 6, then 6 * 10 + 5 = 65.
        code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + static_cast<unsigned>(value);
        any = true;
    }
    // No digits at all, as in &#; or &#x;, ends here too.
    if (!any || !is_xml_character(code)) {
        std::snprintf(reason, size, "%.*s is not a character that XML allows", length, reference);
        return false;
    }
    return true;
}

} // namespace

bool check_namespace_value(const char *value, char *reason, std::size_t size) {
    for (const char *c = std::strchr(value, '&'); c; c = std::strchr(c, '&')) {
        // c is passed twice: by value as the reference to read, and by reference as the place to
        // go on from. On success it stands behind the ";", so the next search cannot find the same
        // "&" again.
        if (!check_reference(c, c, reason, size)) {
            return false;
        }
    }
    return true;
}

NodePtr make_namespace_holder() {
    return NodePtr(xmlNewNode(nullptr, BAD_CAST "namespaces"));
}

// xmlNewChild parses references in the content, so the value should have passed
// check_namespace_value first. The child goes behind the earlier ones, which keeps the
// command-line order, and is freed with the holder.
bool add_namespace_value(xmlNode *holder, const char *value) {
    return xmlNewChild(holder, nullptr, BAD_CAST "ns", BAD_CAST value) != nullptr;
}

// Both results point into binding, which must outlive them. "=a=b" gives a and b, "a=b=c" gives a
// and b=c, "a=" gives a and no URI, and "==" gives neither.
void split_binding(xmlChar *binding, xmlChar *&prefix, xmlChar *&uri) {
    xmlChar *start = binding;
    while (*start == '=') {
        ++start;
    }
    prefix = *start != '\0' ? start : nullptr;
    uri = nullptr;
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
}

bool check_namespace_prefix(const xmlNode *value, char *reason, std::size_t size) {
    XmlString binding(xmlNodeGetContent(value));
    if (!binding) {
        die_out_of_memory();
    }
    xmlChar *prefix = nullptr;
    xmlChar *uri = nullptr;
    split_binding(binding.get(), prefix, uri);
    if (!prefix) {
        std::snprintf(reason, size, "no prefix: write -N prefix=URI");
        return false;
    }
    const char *name = reinterpret_cast<const char *>(prefix);
    if (xmlValidateNCName(prefix, 0) != 0) {
        const char *colon = std::strchr(name, ':');
        if (binding.get()[0] == '=' && !uri) {
            std::snprintf(reason, size,
                          "XPath 1.0 names have no default namespace; bind a prefix, as in "
                          "-N d=%s, and write d:name",
                          name);
        } else if (colon && !uri) {
            std::snprintf(reason, size,
                          "'%s' is not a prefix; if ':' was typed for '=', write -N %.*s=%s", name,
                          static_cast<int>(colon - name), name, colon + 1);
        } else {
            std::snprintf(reason, size, "'%s' is not a prefix: a prefix is an XML name without ':'",
                          name);
        }
        return false;
    }
    if (std::strcmp(name, "xml") == 0 || std::strcmp(name, "xmlns") == 0) {
        std::snprintf(reason, size, "the prefix %s is reserved and cannot be bound", name);
        return false;
    }
    return true;
}

int register_namespace(xmlXPathContext *context, xmlChar *binding) {
    xmlChar *prefix = nullptr;
    xmlChar *uri = nullptr;
    split_binding(binding, prefix, uri);
    if (!prefix) {
        return -1;
    }
    if (!uri) {
        return xmlXPathRegisterNs(context, prefix, nullptr);
    }
    XmlString held = namespace_name_as_held(uri);
    // libxml2 keeps its own copy of the name, so held may be freed on return. A prefix bound
    // before gets the new URI: the last -N for it wins.
    return xmlXPathRegisterNs(context, prefix, held.get());
}

bool register_namespaces(xmlXPathContext *context, const xmlNode *holder) {
    for (const xmlNode *child = holder->children; child; child = child->next) {
        // xmlNodeGetContent returns a fresh string, so the split may write into it and the holder
        // can be registered again on another context.
        XmlString binding(xmlNodeGetContent(child));
        if (!binding) {
            return false;
        }
        register_namespace(context, binding.get());
    }
    return true;
}
