#include "selection.h"

#include <unordered_map>

#include "report.h"

#include "error_handlers.h"
#include "tree_walk.h"

#include <libxml/entities.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

// What one evaluation reported. The strings are copied because libxml2 owns the error's own and
// may reuse them for the next one; fixed arrays let the handler store them without allocating.
struct evaluation_errors {
    long count = 0;
    int code = 0;
    int level = 0;
    char message[512] = {};
    char expression[512] = {};
    int position = -1;
};

// libxml2 reports each failure through the structured handler; at its
// node-set limit that is once per node past the limit, so only the first
// is kept.
void keep_first_error(void *data, xmlError *error) {
    auto *errors = static_cast<evaluation_errors *>(data);
    // The count goes up on every call, also one without an error object, because the callers take
    // a count above zero as failure.
    if (errors->count++ > 0 || !error) {
        return;
    }
    errors->code = error->code;
    errors->level = error->level;
    std::snprintf(errors->message, sizeof errors->message, "%s",
                  error->message ? error->message : "");
    // An XPath error carries the expression in str1 and the byte offset of the failure in int1.
    // The memory error is left out, so position stays -1 and no caret is shown.
    if (error->str1 && error->code != XML_ERR_NO_MEMORY) {
        std::snprintf(errors->expression, sizeof errors->expression, "%s", error->str1);
        errors->position = error->int1;
    }
}

std::string_view without_newlines(const char *text) {
    std::string_view line(text);
    while (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

// libxml2's own form of an XPath message, with the caret under the place
// where the expression went wrong.
void show_libxml2_message(const evaluation_errors &errors) {
    std::string_view message = without_newlines(errors.message);
    std::string text = "XPath error : ";
    text.append(message);
    text += '\n';
    int size = static_cast<int>(std::strlen(errors.expression));
    // The offset counts in the expression as evaluated, with any "//" put before the argument, so
    // that same text is printed above the caret. An offset of 100 or more, or one at the end of
    // the text, gets no caret.
    if (errors.position >= 0 && errors.position < 100 && errors.position < size) {
        text += errors.expression;
        text += '\n';
        text.append(static_cast<std::size_t>(errors.position), ' ');
        text += "^\n";
    }
    // Through the reporter, which keeps a file's messages together.
    report_text(text.data(), text.size());
}

// The first prefix in the argument that the context has no binding for.
std::string unbound_prefix(xmlXPathContext *context, const element_argument &argument) {
    for (const std::string &prefix : argument.prefixes) {
        if (!xmlXPathNsLookup(context, BAD_CAST prefix.c_str())) {
            return prefix;
        }
    }
    return {};
}

void explain_failure(xmlXPathContext *context, const element_argument &argument,
                     const evaluation_errors &errors) {
    show_libxml2_message(errors);
    std::string reason;
    switch (errors.code) {
    case XML_ERR_NO_MEMORY:
        reason = "selects more nodes than libxml2 allows in one node set; nothing of it is "
                 "trimmed";
        break;
    case XML_XPATH_UNDEF_PREFIX_ERROR: {
        std::string prefix = unbound_prefix(context, argument);
        reason = prefix.empty() ? std::string("a prefix in it is not bound (bind it with -N)")
                                : "the prefix " + prefix + " is not bound (bind it with -N " +
                                      prefix + "=URI)";
        break;
    }
    case XML_XPATH_NUMBER_ERROR:
    case XML_XPATH_UNFINISHED_LITERAL_ERROR:
    case XML_XPATH_START_LITERAL_ERROR:
    case XML_XPATH_INVALID_PREDICATE_ERROR:
    case XML_XPATH_EXPR_ERROR:
    case XML_XPATH_UNCLOSED_ERROR:
    case XML_XPATH_INVALID_CHAR_ERROR:
        reason = "not a valid expression";
        break;
    case XML_XPATH_UNKNOWN_FUNC_ERROR:
        reason = "calls a function that XPath 1.0 does not have";
        break;
    case XML_XPATH_UNDEF_VARIABLE_ERROR:
        reason = "uses a variable, and none is defined";
        break;
    default:
        reason = without_newlines(errors.message);
        break;
    }
    report("'%s': %s", argument.text.c_str(), reason.c_str());
}

// Nothing is stored for each reference when the links are cut: linking again looks each entity up
// by name, so the document's entity declarations must still be in place by then.
void set_reference_children(xmlDoc *doc, bool linked) {
    for (xmlNode *node = doc->children; node;
         node = next_in_walk(node, doc, node->type == XML_ELEMENT_NODE)) {
        if (node->type == XML_ENTITY_REF_NODE) {
            // As the parser linked it: to the entity the name found then.
            auto *entity =
                linked ? reinterpret_cast<xmlNode *>(xmlGetDocEntity(doc, node->name)) : nullptr;
            node->children = entity;
            node->last = entity;
        }
    }
}

} // namespace

void number_elements_in_document_order(xmlDoc *doc) {
    xmlXPathOrderDocElems(doc);
}

selected_nodes select_nodes(xmlXPathContext *context, const element_argument &argument) {
    evaluation_errors errors;
    XPathObjectPtr result;
    {
        error_handlers_taken kept(xmlGenericError, xmlGenericErrorContext, keep_first_error,
                                  &errors);
        result.reset(xmlXPathEvalExpression(BAD_CAST argument.expression.c_str(), context));
    }
    if (errors.count > 0) {
        explain_failure(context, argument, errors);
        return {nullptr, errors.code == XML_ERR_NO_MEMORY};
    }
    if (!result) {
        report("'%s': the expression does not evaluate", argument.text.c_str());
    }
    return {std::move(result)};
}

XPathCompiledPtr compile_element_argument(xmlXPathContext *context,
                                          const element_argument &argument) {
    libxml2_messages_dropped quiet; // said when it is evaluated
    const std::string &expression =
        argument.sibling.context.empty() ? argument.expression : argument.sibling.context;
    return XPathCompiledPtr(xmlXPathCtxtCompile(context, BAD_CAST expression.c_str()));
}

namespace {

// Whether node passes the sibling step's name test, as libxml2's own step
// decides it: an element, of that local name (any for "*"), in uri's
// namespace (none for an unprefixed name).
bool passes(const xmlNode *node, const element_argument::sibling_step &step, const xmlChar *uri) {
    if (node->type != XML_ELEMENT_NODE) {
        return false;
    }
    if (step.local != "*" && !xmlStrEqual(node->name, BAD_CAST step.local.c_str())) {
        return false;
    }
    if (!uri) {
        return step.local == "*" && step.prefix.empty() ? true : node->ns == nullptr;
    }
    return node->ns && xmlStrEqual(node->ns->href, uri);
}

// The sibling step from every node of context at once, in one pass over each
// parent's children: the following siblings of a parent's earliest node in
// the set are those of all its nodes, and the preceding siblings of its
// latest likewise. Null when the set cannot be made (libxml2's node-set
// limit among its causes): libxml2 then evaluates the whole expression.
XPathObjectPtr take_sibling_step(xmlXPathContext *context, xmlNodeSet *from,
                                 const element_argument::sibling_step &step) {
    const xmlChar *uri = nullptr;
    if (!step.prefix.empty() && !(uri = xmlXPathNsLookup(context, BAD_CAST step.prefix.c_str()))) {
        return nullptr; // libxml2's message on the unbound prefix
    }
    // In document order (libxml2 leaves a location path's set so, and then
    // this costs one comparison a node), each parent's earliest or latest.
    xmlXPathNodeSetSort(from);
    std::unordered_map<const xmlNode *, const xmlNode *> bound;
    for (int i = 0; from && i < from->nodeNr; ++i) {
        const xmlNode *node = from->nodeTab[i];
        if (!node || !node->parent || node->type == XML_ATTRIBUTE_NODE ||
            node->type == XML_NAMESPACE_DECL) {
            continue; // no siblings on these axes
        }
        auto [at, added] = bound.try_emplace(node->parent, node);
        if (!added && !step.following) {
            at->second = node;
        }
    }
    xmlNodeSet *set = xmlXPathNodeSetCreate(nullptr);
    XPathObjectPtr result(xmlXPathWrapNodeSet(set));
    if (!set || !result) {
        xmlXPathFreeNodeSet(result ? nullptr : set);
        return nullptr;
    }
    for (const auto &[parent, node] : bound) {
        const xmlNode *first = step.following ? node->next : parent->children;
        const xmlNode *end = step.following ? nullptr : node;
        for (const xmlNode *sibling = first; sibling != end; sibling = sibling->next) {
            if (passes(sibling, step, uri) &&
                xmlXPathNodeSetAddUnique(set, const_cast<xmlNode *>(sibling)) != 0) {
                return nullptr;
            }
        }
    }
    return result;
}

} // namespace

selected_nodes select_compiled(xmlXPathContext *context, xmlXPathCompExpr *compiled,
                               const element_argument &argument) {
    if (compiled) {
        evaluation_errors errors;
        XPathObjectPtr result;
        {
            // Its messages are said by the evaluation again, if it fails.
            error_handlers_taken kept(drop_libxml2_message, nullptr, keep_first_error, &errors);
            result.reset(xmlXPathCompiledEval(compiled, context));
        }
        if (errors.count == 0 && result && !argument.sibling.context.empty()) {
            if (result->type == XPATH_NODESET) {
                error_handlers_taken kept(drop_libxml2_message, nullptr, keep_first_error, &errors);
                result = take_sibling_step(context, result->nodesetval, argument.sibling);
            } else {
                result.reset();
            }
            if (errors.count == 0 && result) {
                return {std::move(result)};
            }
        } else if (errors.count == 0 && result) {
            return {std::move(result)};
        }
    }
    return select_nodes(context, argument);
}

// The document must outlive this object, whose destructor writes to it. The subset's child list is
// held only here meanwhile, so anything added to the subset would be lost when the old pointers
// return. Without references the walk over the tree is skipped.
declarations_unlinked::declarations_unlinked(xmlDoc *doc, bool document_has_references)
    : doc_(doc), references_(document_has_references) {
    if (references_) {
        set_reference_children(doc_, false);
    }
    if (xmlDtd *subset = doc_->intSubset) {
        subset_first_ = subset->children;
        subset_last_ = subset->last;
        subset->children = nullptr;
        subset->last = nullptr;
    }
}

declarations_unlinked::~declarations_unlinked() {
    if (xmlDtd *subset = doc_->intSubset) {
        subset->children = subset_first_;
        subset->last = subset_last_;
    }
    if (references_) {
        set_reference_children(doc_, true);
    }
}
