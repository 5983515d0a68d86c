/*
 * Turns one -N value into a prefix and a URI in three steps, decoding, splitting and checking,
 * where a failed step ends the reading with its reason. Decoding comes first, so an "=" written as
 * "&#61;" splits the value like a plain one. Registration is a separate pass that can be repeated
 * for each context, since it only reads the bindings. It converts each URI at that point, so the
 * bindings themselves keep the decoded text.
 */
#include "namespace_bindings.h"

#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xpathInternals.h>

#include "namespace_names.h"
#include "references.h"
#include "shell_words.h"

namespace {

// The value with its references read; false, with the reason, for one
// that does not stand for a character.
bool decode_value(const char *value, std::string &decoded, std::string &reason) {
    const auto *text = reinterpret_cast<const unsigned char *>(value);
    std::size_t size = std::char_traits<char>::length(value);
    for (std::size_t at = 0; at < size;) {
        if (text[at] != '&') {
            decoded += static_cast<char>(text[at++]);
            continue;
        }
        // The rest of the value is passed with its size, and the length that comes back covers the
        // whole reference: "a&amp;b" gives "a&b", with at going from 1 to 6.
        reference read = read_reference(text + at, size - at);
        std::string written(value + at, read.length);
        switch (read.reading) {
        case reference_reading::character: {
            // Four bytes hold the longest UTF-8 form of a character; no terminator is written, so
            // the append below goes by length.
            xmlChar utf8[4];
            int length = xmlCopyCharMultiByte(utf8, static_cast<int>(read.code));
            decoded.append(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
            at += read.length;
            continue;
        }
        case reference_reading::unterminated:
            reason = "a reference that does not end with ';' (write & as &amp;)";
            break;
        case reference_reading::other_entity:
            reason = "unknown entity reference " + written;
            break;
        case reference_reading::not_a_reference:
            reason = written + " is not a character reference";
            break;
        case reference_reading::not_allowed:
            reason = written + " is not a character that XML allows";
            break;
        }
        // Reached only by the cases that break out of the switch; decoded then still holds the
        // text before the refused reference.
        return false;
    }
    return true;
}

// Takes the decoded value besides the binding because the split drops leading "=", and the message
// for a default namespace depends on having seen one.
bool check_prefix(const std::string &value, const namespace_binding &binding, std::string &reason) {
    const std::string &name = binding.prefix;
    if (name.empty()) {
        reason = "no prefix: write -N prefix=URI";
        return false;
    }
    if (xmlValidateNCName(BAD_CAST name.c_str(), 0) != 0) {
        std::size_t colon = name.find(':');
        if (value[0] == '=' && binding.uri.empty()) {
            reason = "XPath 1.0 names have no default namespace; bind a prefix, as in -N " +
                     shell_word("d=" + name) + ", and write d:name";
        } else if (colon != std::string::npos && binding.uri.empty()) {
            reason = "'" + name + "' is not a prefix; if ':' was typed for '=', write -N " +
                     shell_word(name.substr(0, colon) + "=" + name.substr(colon + 1));
        } else {
            reason = "'" + name + "' is not a prefix: a prefix is an XML name without ':'";
        }
        return false;
    }
    if (name == "xml" || name == "xmlns") {
        reason = "the prefix " + name + " is reserved and cannot be bound";
        return false;
    }
    return true;
}

// Leading "=" are skipped, the prefix runs to the next "=", the URI is
// the whole rest.
namespace_binding split_namespace_value(const std::string &value) {
    namespace_binding binding;
    std::size_t start = value.find_first_not_of('=');
    if (start == std::string::npos) {
        return binding;
    }
    std::size_t equals = value.find('=', start);
    // Without a second "=", the count is far larger than the value and substr stops at its end.
    // "==p=u=v" gives the prefix "p" and the URI "u=v".
    binding.prefix = value.substr(start, equals - start);
    if (equals != std::string::npos) {
        binding.uri = value.substr(equals + 1);
    }
    return binding;
}

} // namespace

bool read_namespace_value(const char *value, namespace_binding &binding, std::string &reason) {
    std::string decoded;
    if (!decode_value(value, decoded, reason)) {
        return false;
    }
    // The binding is filled in before the check, so it is changed even when the prefix is refused;
    // a failed decoding leaves it as it was.
    binding = split_namespace_value(decoded);
    return check_prefix(decoded, binding, reason);
}

void register_namespaces(xmlXPathContext *context, const std::vector<namespace_binding> &bindings) {
    for (const namespace_binding &binding : bindings) {
        const auto *prefix = BAD_CAST binding.prefix.c_str();
        if (binding.prefix.empty()) {
            continue;
        }
        if (binding.uri.empty()) {
            // A null URI makes libxml2 drop the prefix from the context, so a later binding
            // without a URI undoes an earlier one.
            xmlXPathRegisterNs(context, prefix, nullptr);
            continue;
        }
        XmlString held = namespace_name_as_held(BAD_CAST binding.uri.c_str());
        // libxml2 stores its own copy of the URI, so held may be freed at the end of each turn.
        xmlXPathRegisterNs(context, prefix, held.get());
    }
}
