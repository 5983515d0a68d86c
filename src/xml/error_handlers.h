// libxml2's error handlers (kept per thread) taken over for a while and
// given back as they were, so that a handler set further up, such as the
// one that names a file in its messages, is never lost on the way.
#pragma once

#include <libxml/xmlerror.h>

class error_handlers_taken {
  public:
    // Either may be null: libxml2's own handler then.
    error_handlers_taken(xmlGenericErrorFunc generic, void *generic_context,
                         xmlStructuredErrorFunc structured, void *structured_context)
        : generic_(xmlGenericError), generic_context_(xmlGenericErrorContext),
          structured_(xmlStructuredError), structured_context_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(generic_context, generic);
        xmlSetStructuredErrorFunc(structured_context, structured);
    }
    ~error_handlers_taken() {
        xmlSetGenericErrorFunc(generic_context_, generic_);
        xmlSetStructuredErrorFunc(structured_context_, structured_);
    }
    error_handlers_taken(const error_handlers_taken &) = delete;
    error_handlers_taken &operator=(const error_handlers_taken &) = delete;

  private:
    xmlGenericErrorFunc generic_;
    void *generic_context_;
    xmlStructuredErrorFunc structured_;
    void *structured_context_;
};

// Every message of libxml2's dropped while the object lives.
inline void drop_libxml2_message(void *, const char *, ...) {}
inline void drop_libxml2_error(void *, xmlError *) {}
class libxml2_messages_dropped : public error_handlers_taken {
  public:
    libxml2_messages_dropped()
        : error_handlers_taken(drop_libxml2_message, nullptr, drop_libxml2_error, nullptr) {}
};
