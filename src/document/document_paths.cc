#include "document_paths.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "checked_allocator.h"
#include "document_stream.h"
#include "entity_expansion.h"
#include "namespace_bindings.h"
#include "namespace_names.h"
#include "node_trimming.h"
#include "notes.h"
#include "output_encoding.h"
#include "prefaulting.h"
#include "report.h"
#include "selection.h"
#include "source_edits.h"
#include "source_text.h"
#include "standard_output.h"
#include "tree_trimming.h"
#include "xml_handles.h"

namespace {

std::string subject_prefix(const char *subject) {
    return subject ? std::string(subject) + ": " : std::string();
}

// An encoding the preserving writer cannot edit: what the user ran cannot,
// and how to make the file one that it can.
std::string encoding_refusal(const path_setting &setting, const char *encoding) {
    std::string from = std::strncmp(encoding, "UTF-16", 6) == 0 ? "UTF-16" : encoding;
    return subject_prefix(setting.subject) + encoding + " input cannot be " + setting.mode.refusal +
           ", which writes the document's own bytes; convert it to UTF-8 first (iconv -f " + from +
           " -t UTF-8)";
}

// The text of every text node, in document order: all that trimming edits.
void gather_texts(const xmlNode *node, std::string &texts) {
    for (; node; node = node->next) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
            node->content) {
            texts += reinterpret_cast<const char *>(node->content);
            texts += '\0';
        } else if (node->type == XML_ELEMENT_NODE) {
            gather_texts(node->children, texts);
        }
    }
}
std::string texts_of(const xmlDoc *doc) {
    std::string texts;
    gather_texts(doc->children, texts);
    return texts;
}

// The XPath context and compiled arguments for one document, from the
// plan, and back to it after.
class borrowed_selection {
  public:
    borrowed_selection(xmlDoc *doc, const path_setting &setting)
        : pool_(setting.plan.tree_selections), selection_(pool_.take(setting.options)) {
        xmlXPathContext *context = selection_->context.get();
        context->doc = doc;
        context->node = nullptr;
        context->contextSize = -1;
        context->proximityPosition = -1;
    }
    ~borrowed_selection() {
        selection_->context->doc = nullptr;
        selection_->context->node = nullptr;
        pool_.give_back(std::move(selection_));
    }
    borrowed_selection(const borrowed_selection &) = delete;
    borrowed_selection &operator=(const borrowed_selection &) = delete;
    xmlXPathContext *context() const { return selection_->context.get(); }
    xmlXPathCompExpr *argument(std::size_t i) const { return selection_->arguments[i].get(); }

  private:
    tree_selection_pool &pool_;
    std::unique_ptr<tree_selection> selection_;
};

// The whole tree: every element argument in command-line order, each on
// the document as the ones before it left it, then the tree written.
class tree_path final : public document_path {
  public:
    explicit tree_path(const path_setting &setting) : setting_(setting) {}

    void listen(parse_listeners &) override {
        chosen_ = true;
        note_.emplace(setting_.plan.whole_document);
        // The tree holds the whole document: its memory is made present
        // ahead of the parse (where the allocator allows it), for a run of
        // one document.
        if (setting_.mode.reaches_reader) {
            prefaulted_.emplace();
        }
    }

    void finish(read_document &input, document_outcome &outcome) override {
        prefaulted_.reset(); // the tree is built
        trim(input, outcome);
        if (outcome.document_good) {
            write(input, outcome);
        }
    }

  private:
    void trim(read_document &input, document_outcome &outcome);
    void write(read_document &input, document_outcome &outcome);
    void write_preserved(const xmlDoc *doc, document_outcome &outcome);

    path_setting setting_; // references, copied from the caller's
    bool chosen_ = false;  // not handed the document by the stream
    source_encoding encoding_;
    // This thread's state while the path holds the document, begun as it
    // is chosen and ended here alone: the line said if memory runs out
    // (kept until the path goes, after its outcome is reported), and the
    // prefaulting of the parse.
    std::optional<out_of_memory_note> note_;
    std::optional<prefaulted> prefaulted_;
    bool uneditable_ = false; // in an encoding the preserving writer cannot edit
};

void tree_path::trim(read_document &input, document_outcome &outcome) {
    const document_options &options = setting_.options;
    outcome.input_empty = input.empty;
    add_error(outcome, input.error);
    xmlDoc *doc = input.doc.get();
    if (!doc) {
        return;
    }
    // The save would write what does not read back as this document.
    if (!options.preserve_formatting && input.facts.unwritable[0] != '\0') {
        add_error(outcome, input.facts.unwritable);
        return;
    }
    // An encoding the preserving writer cannot edit is refused only when
    // the trimming changed a text: unchanged, the document is its own bytes.
    std::string texts_before;
    uneditable_ = options.preserve_formatting &&
                  !describe_source_encoding(input.facts.encoder_name, encoding_);
    if (uneditable_) {
        texts_before = texts_of(doc);
    }
    // XPath's string values expand the references, which a few bytes of
    // declarations can make gigabytes of.
    char refusal[256];
    if (!entity_expansion_within_bound(doc, input.facts.size, refusal, sizeof refusal)) {
        add_error(outcome, refusal);
        return;
    }
    if (std::any_of(
            options.arguments.begin(), options.arguments.end(),
            [](const element_argument &argument) { return argument.needs_document_order; })) {
        number_elements_in_document_order(doc);
    }
    declarations_unlinked unlinked(doc, input.facts.entity_references);
    borrowed_selection selection(doc, setting_);
    xmlXPathContext *context = selection.context();
    const std::string *whole_document = chosen_ ? &setting_.plan.whole_document : nullptr;
    for (std::size_t i = 0; i < outcome.results.size(); ++i) {
        const element_argument &argument = options.arguments[i];
        argument_result &result = outcome.results[i];
        result.outcome = trim_selected_nodes(
            context, selection.argument(i), argument,
            {.normalize = options.normalize, .respect_xml_space = options.respect_xml_space},
            whole_document);
        // The notes' searches are made for an argument that selected
        // nothing, and for no other.
        if (result.outcome == argument_outcome::selected_nothing) {
            result.sighting =
                sight_in_tree(context, doc, input.facts.elements_in_a_namespace, argument);
        }
    }
    if (uneditable_ && texts_of(doc) != texts_before) {
        add_error(outcome, encoding_refusal(setting_, input.facts.encoder_name));
        return;
    }
    outcome.document_good = true;
}

void tree_path::write(read_document &input, document_outcome &outcome) {
    xmlDoc *doc = input.doc.get();
    if (setting_.options.preserve_formatting) {
        write_preserved(doc, outcome);
    } else if (const char *why = why_not_saved_whole(doc)) {
        add_error(outcome, subject_prefix(setting_.subject) + "cannot write the document in " +
                               reinterpret_cast<const char *>(doc->encoding) + ": " + why);
        outcome.output_failed = true;
    } else {
        // A compressed input would otherwise be saved compressed, or not at all.
        xmlSetDocCompressMode(doc, 0);
        if (input.facts.namespace_names_to_escape) {
            escape_namespace_names_for_saving(doc);
        }
        if (!save_document(doc, setting_.sink)) {
            add_error(outcome, "cannot write the document");
            outcome.output_failed = true;
        }
    }
}

// The document's own bytes and its edits, taken by the mode: read (--check),
// or made over the bytes, which are then written.
void tree_path::write_preserved(const xmlDoc *doc, document_outcome &outcome) {
    kept_source &kept = setting_.source.kept;
    edit_reader *reader = setting_.mode.edits;
    if (uneditable_) {
        // Unchanged: no edit, and the output is the input.
        if (!reader) {
            setting_.sink.write(kept.bytes.get(), kept.size);
        }
        return;
    }
    edit_maker maker(kept.bytes.get());
    source_document source{kept.bytes.get(), kept.size, &encoding_};
    std::size_t failed_at = 0;
    const char *failed_what = nullptr;
    if (!edits_into(doc, source, reader ? *reader : maker, failed_at, failed_what)) {
        fail_edit(outcome, failed_at, failed_what);
        return;
    }
    if (!reader) {
        maker.end({kept.bytes.get(), 0, kept.size});
        setting_.sink.write(kept.bytes.get(), maker.length());
    }
}

// As the parse reads it: the stream trims and writes (or holds) the
// document from its root element on; one it declines there goes on to the
// tree path, unless --stream refuses it.
class stream_path final : public document_path {
  public:
    explicit stream_path(const path_setting &setting)
        : setting_(setting), stream_(request(setting), setting.sink), declined_to_(setting) {}

    void listen(parse_listeners &listeners) override { listeners.add(stream_.listener()); }

    void finish(read_document &input, document_outcome &outcome) override {
        if (stream_.required && stream_.declined) {
            refuse(input, outcome);
        } else if (stream_.streaming) {
            settle(input, outcome);
            release(outcome);
        } else {
            declined_to_.finish(input, outcome);
        }
    }

  private:
    static stream_request request(const path_setting &setting) {
        return {.selection = setting.plan.selection,
                .shadow = setting.plan.shadow.has_paths() ? &setting.plan.shadow : nullptr,
                .normalize = setting.options.normalize,
                .respect_xml_space = setting.options.respect_xml_space,
                .count = setting.options.arguments.size(),
                .kept = setting.options.preserve_formatting ? &setting.source : nullptr,
                .required = setting.options.stream,
                .reader = setting.mode.edits};
    }
    void refuse(const read_document &input, document_outcome &outcome);
    void settle(const read_document &input, document_outcome &outcome);
    void release(document_outcome &outcome);

    path_setting setting_; // references, copied from the caller's
    document_stream stream_;
    tree_path declined_to_;
};

// --stream, and the document would have taken the tree path: the run fails
// with why, and writes nothing.
void stream_path::refuse(const read_document &input, document_outcome &outcome) {
    outcome.document_good = false;
    // Declined for what the tree path refuses as well: said as it says it.
    if (!setting_.options.preserve_formatting && input.facts.unwritable[0] != '\0') {
        add_error(outcome, input.facts.unwritable);
        return;
    }
    add_error(outcome, subject_prefix(setting_.subject) + "--stream: " +
                           (stream_.declined_why.empty() ? std::string("the document cannot stream")
                                                         : stream_.declined_why));
}

// What each argument came to is taken before anything held is sent.
void stream_path::settle(const read_document &input, document_outcome &outcome) {
    outcome.document_good = input.doc != nullptr;
    settle_notes(stream_);
    add_error(outcome, input.error);
    // Found in the content, after the stream began: what it holds is dropped.
    if (outcome.document_good && stream_.unwritable[0] != '\0') {
        add_error(outcome, stream_.unwritable);
        outcome.document_good = false;
    }
    for (std::size_t i = 0; i < outcome.results.size(); ++i) {
        if (stream_.selected[i] != 0) {
            outcome.results[i].outcome = argument_outcome::selected;
        } else {
            outcome.results[i].sighting = stream_.sightings[i];
        }
    }
}

void stream_path::release(document_outcome &outcome) {
    stream_end end = finish_stream(stream_, outcome.document_good);
    if (end == stream_end::written) {
        return;
    }
    if (stream_.failure.failed && outcome.document_good) {
        fail_edit(outcome, stream_.failure.at, stream_.failure.what);
    }
    if (end == stream_end::partly_written || end == stream_end::left_over) {
        outcome.sent_before_failure = stream_.out.sent;
        outcome.left_in_file = end == stream_end::left_over;
    }
    outcome.document_good = false;
}

} // namespace

std::unique_ptr<document_path> choose_path(const path_setting &setting) {
    if (setting.plan.streams) {
        return std::make_unique<stream_path>(setting);
    }
    return std::make_unique<tree_path>(setting);
}
