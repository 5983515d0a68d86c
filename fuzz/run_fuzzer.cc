// The whole run in this process: the input is element arguments and
// options, one a line, then a zero byte, then the document (no zero byte:
// the whole input is the document and there are no arguments).
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "namespace_names.h"
#include "run.h"
#include "xml_handles.h"

namespace {

// Aborts, so a broken expectation ends the process as a crash that the fuzzer can report; unlike
// assert, it stays in builds with NDEBUG.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void ignore_error(void *, const char *, ...) {}

int make_file(const std::string &content) {
    int fd = memfd_create("fenwisk-fuzz", 0);
    require(fd >= 0);
    require(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    // The write left the offset at the end; whoever reads this descriptor must start at the first
    // byte.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string read_all(int fd) {
    std::string content;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// fenwisk reading the document on standard input and writing standard output.
int run_in_process(std::vector<std::string> arguments, const std::string &document,
                   std::string &output) {
    int saved_in = dup(STDIN_FILENO);
    int saved_out = dup(STDOUT_FILENO);
    int in = make_file(document);
    int out = make_file("");
    // Text already buffered belongs to the real standard output, so it goes out before descriptor
    // 1 changes.
    std::fflush(stdout);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);

    std::vector<char *> argv;
    std::string name = "fenwisk";
    argv.push_back(name.data());
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int status = run_fenwisk(static_cast<int>(argv.size() - 1), argv.data());
    // Flushed while descriptor 1 is still the memory file, or buffered output would miss it.
    // Clearing the error state keeps one failed run from affecting the next.
    std::fflush(stdout);
    std::clearerr(stdout);

    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    output = read_all(out);
    for (int fd : {saved_in, saved_out, in, out}) {
        close(fd);
    }
    return status;
}

DocPtr parse(const std::string &text, const xmlChar *encoding = nullptr) {
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                reinterpret_cast<const char *>(encoding), 0));
}

std::string serialize(xmlDoc *doc) {
    xmlChar *memory = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &memory, &size, reinterpret_cast<const char *>(doc->encoding),
                              0);
    XmlString owned(memory);
    return memory ? std::string(reinterpret_cast<const char *>(memory), size) : std::string();
}

// Element and attribute names in document order.
void collect_structure(const xmlNode *node, std::string &structure) {
    // Siblings by the loop, children by recursion. Text and comments add nothing, so trimming text
    // leaves the result unchanged. An element a with attribute x around an empty b gives "<a
    // x><b>//": each slash marks where an element ends, which keeps nesting distinct.
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            structure += "<";
            structure += reinterpret_cast<const char *>(node->name);
            for (const xmlAttr *attribute = node->properties; attribute;
                 attribute = attribute->next) {
                structure += " ";
                structure += reinterpret_cast<const char *>(attribute->name);
            }
            structure += ">";
            collect_structure(node->children, structure);
            structure += "/";
        }
    }
}

std::string structure_of(xmlDoc *doc) {
    std::string structure;
    collect_structure(doc->children, structure);
    return structure;
}

bool looks_compressed(const std::string &document) {
    // With position 0, rfind looks only at the start. The second literal is split because 7 is a
    // hex digit and would otherwise be read as part of the escape.
    return document.rfind("\x1F\x8B", 0) == 0 || document.rfind("\xFD"
                                                                "7zXZ",
                                                                0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlSetGenericErrorFunc(nullptr, ignore_error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> arguments;
    std::string document = input;
    if (std::size_t zero = input.find('\0'); zero != std::string::npos) {
        document = input.substr(zero + 1);
        std::string line;
        // Stops after sixteen newline-ended arguments. What follows the last newline read is one
        // more, even when empty: "a\nb" gives a and b, and a zero byte in first place gives one
        // empty argument.
        for (std::size_t i = 0; i < zero && arguments.size() < 16; ++i) {
            if (input[i] == '\n') {
                arguments.push_back(line);
                line.clear();
            } else {
                line += input[i];
            }
        }
        arguments.push_back(line);
    }
    // Set again for each input, so that the silence does not depend on what an earlier run left in
    // this process-wide handler.
    xmlSetGenericErrorFunc(nullptr, ignore_error);

    std::string output;
    int status = run_in_process(arguments, document, output);
    require(status == 0 || status == 1 || status == 2);
    if (status != 0) {
        return 0;
    }
    // These outputs come with status 0 but are not documents to compare.
    if (output.rfind("Usage: fenwisk ", 0) == 0 || output.rfind("fenwisk (korrabel) ", 0) == 0) {
        return 0;
    }
    // xmlReadMemory parses the bytes as they stand, so a compressed document gives no tree here to
    // compare with.
    if (looks_compressed(document)) {
        return 0;
    }
    DocPtr original = parse(document);
    require(original != nullptr);
    // Status 0 promises a whole document, and so one that reads back (in
    // its own encoding, which libxml2 cannot always detect, as for UTF-7).
    DocPtr trimmed = parse(output, original->encoding);
    require(trimmed != nullptr);
    // Without arguments the output must match libxml2's own save byte for byte. The escaping
    // changes the original tree in place, so it comes before serialize.
    if (arguments.empty()) {
        escape_namespace_names_for_saving(original.get());
        require(output == serialize(original.get()));
        return 0;
    }
    // With arguments the text may differ, so only the names, order and nesting of elements and
    // attributes are compared.
    require(structure_of(trimmed.get()) == structure_of(original.get()));
    return 0;
}
