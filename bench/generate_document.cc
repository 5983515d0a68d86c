// Writes a deterministic, realistic, whitespace-heavy XML document of about
// the requested size to standard output: pretty-printed sections of mixed
// content, padded leaf texts and attributes, comments, CDATA, a default and
// a prefixed namespace, and non-ASCII UTF-8 with no-break spaces.
// usage: generate_document MEGABYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fixed start value, so the sequence is the same on every run. It must not be zero: the shifts
// and xors below would then give zero for ever.
std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint64_t next_random() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Gives 0 to n - 1 and takes one step of the shared sequence, so an added or removed call changes
// everything generated after it. n must be above zero.
int pick(int n) {
    return static_cast<int>(next_random() % static_cast<std::uint64_t>(n));
}

// No word holds markup characters, so each can go unescaped into text, attributes, comments and
// CDATA. The literals are split after \xA0 because a hex escape takes in every hex digit that
// follows, such as the b of "break".
const char *const words[] = {
    "lorem",
    "ipsum",
    "dolor",
    "sit",
    "amet",
    "consectetur",
    "café",
    "naïve",
    "Zürich",
    "data",
    "record",
    "value",
    "entry",
    "東京",
    "résumé",
    "quality",
    "item",
    "straße",
    "fjord",
    "proof",
    "build",
    "x",
    "über",
    "año",
    "façade",
    "coördinate",
    "test",
    "Ω",
    "state",
    "merge",
    "pipe",
    "no\xC2\xA0"
    "break",
    "half\xC2\xA0"
    "space",
    "end",
    "and",
};
constexpr int word_count = sizeof words / sizeof words[0];

// A run of whitespace of the kinds XML text holds.
std::string gap() {
    // Half of the draws, 4 to 7, fall to the single space.
    switch (pick(8)) {
    case 0:
        return "  ";
    case 1:
        return "\t";
    case 2:
        return " \n      ";
    case 3:
        return "   ";
    default:
        return " ";
    }
}

std::string sentence(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        if (i) {
            text += gap();
        }
        text += words[pick(word_count)];
    }
    return text;
}

// May be empty, so some values stay unpadded. The 6 must match the number of pads.
std::string padding() {
    static const char *const pads[] = {"", " ", "  ", "\n        ", "\t", " \n    "};
    return pads[pick(6)];
}

void write_section(std::string &out, long number) {
    out += "  <section id=\"" + padding() + "s" + std::to_string(number) + padding() +
           "\" kind=\"  " + words[pick(word_count)] + "  \">\n";
    out += "    <title>" + padding() + sentence(2 + pick(4)) + padding() + "</title>\n";
    if (pick(3) == 0) {
        out += "    <!-- " + sentence(3) + " -->\n";
    }
    out += "    <m:note m:level=\" " + std::to_string(pick(5)) + " \">  " + sentence(4) +
           "  </m:note>\n";
    // The number of items, 2 to 5, is drawn once here; in the condition it would be drawn again on
    // each pass.
    for (int i = 0, items = 2 + pick(4); i < items; ++i) {
        out += "    <item n=\" " + std::to_string(i) + " \">" + padding() + sentence(1 + pick(6)) +
               padding() + "</item>\n";
    }
    out += "    <p>\n      " + sentence(6 + pick(10)) + " <em> " + sentence(1 + pick(2)) +
           " </em>" + gap() + sentence(4 + pick(8)) + "\n      <b>" + sentence(2) + "</b>  " +
           sentence(3) + "\n    </p>\n";
    if (pick(4) == 0) {
        out += "    <code><![CDATA[  " + sentence(3) + "  ]]></code>\n";
    }
    // The default namespace covers this element and its child alone, while the m prefix is bound
    // on the root that main writes.
    if (pick(5) == 0) {
        out += "    <meta xmlns=\"urn:example:dc\">\n      <creator> " + sentence(2) +
               " </creator>\n    </meta>\n";
    }
    out += "  </section>\n";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: generate_document MEGABYTES\n", stderr);
        return 2;
    }
    const long long target = std::atoll(argv[1]) * 1000 * 1000;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<library xmlns:m=\"urn:example:meta\">\n";
    long long written = 0;
    const std::string end = "</library>\n";
    for (long number = 1;; ++number) {
        write_section(out, number);
        // Counts the bytes already written, those held and the closing tag, so the result reaches
        // the target and passes it by less than one section. For 1 the target is 1,000,000, met
        // before the 1,048,576 bytes that start a write below. A target of 0 still gives one
        // section.
        if (written + static_cast<long long>(out.size() + end.size()) >= target) {
            break;
        }
        // Written out in pieces so that memory does not grow with the document.
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            written += static_cast<long long>(out.size());
            out.clear();
        }
    }
    out += end;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
