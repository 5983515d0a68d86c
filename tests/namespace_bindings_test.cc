/*
 * Checks how a namespace binding is read from a prefix=uri value and what it then selects. The
 * first tests call read_namespace_value and register_namespaces directly and look the result up in
 * a bare XPath context, or compare the reason for a refusal. The later ones run the whole program
 * with -N options on one small document and compare exit status, output and whether anything was
 * said on standard error.
 */
#include "namespace_bindings.h"
#include "process.h"
#include "xml_handles.h"

#include <gtest/gtest.h>
#include <libxml/xpathInternals.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A value and the one binding expected of it.
struct split_case {
    std::string value;
    const char *prefix; // looked up after registering; null: nothing bound
    const char *uri;
};

void PrintTo(const split_case &c, std::ostream *out) {
    *out << "[" << c.value << "]";
}

class RegisterNamespace : public testing::TestWithParam<split_case> {};

// Besides p, the lookups try "=p", "p=" and the empty prefix, so a split at the wrong sign shows
// up as a binding under the wrong name.
TEST_P(RegisterNamespace, SplitsAtTheFirstEqualsSign) {
    const split_case &c = GetParam();
    // No document is needed, because only the context's table of prefixes is used.
    XPathContextPtr context(xmlXPathNewContext(nullptr));
    namespace_binding binding;
    std::string reason;
    // A refused value binds nothing.
    if (read_namespace_value(c.value.c_str(), binding, reason)) {
        register_namespaces(context.get(), {binding});
    }
    for (const char *prefix : {"p", "=p", "p=", ""}) {
        const xmlChar *bound = xmlXPathNsLookup(context.get(), BAD_CAST prefix);
        // The null check has to come first: a std::string must not be compared with a null
        // pointer.
        if (c.prefix && std::string(prefix) == c.prefix) {
            ASSERT_TRUE(bound) << prefix;
            EXPECT_STREQ(reinterpret_cast<const char *>(bound), c.uri);
        } else {
            EXPECT_FALSE(bound) << prefix;
        }
    }
}

// Leading equals signs are skipped, the next one separates, and later ones belong to the URI, so
// "p==urn:a" binds "=urn:a". References are resolved before the split, which lets &#61; act as the
// separator. A value lacking a prefix or a URI leaves nothing bound.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterNamespace,
    testing::Values(split_case{"p=urn:a", "p", "urn:a"}, split_case{"p=urn:a=b", "p", "urn:a=b"},
                    split_case{"==p=urn:a", "p", "urn:a"}, split_case{"p==urn:a", "p", "=urn:a"},
                    split_case{"p", nullptr, nullptr}, split_case{"p=", nullptr, nullptr},
                    split_case{"", nullptr, nullptr}, split_case{"=", nullptr, nullptr},
                    split_case{"==", nullptr, nullptr},
                    // held as the parser holds a document's namespace name with "&"
                    split_case{"p=urn:a&amp;b", "p", "urn:a&#38;b"},
                    split_case{"p&#61;urn:a", "p", "urn:a"}));

// Each refusal must name the offending reference. &#0; and an empty &#; fail as characters XML
// does not allow, and &#x110000; is one past the last code point, 10FFFF.
TEST(ReadNamespaceValue, RefusesWhatDoesNotStandForACharacter) {
    struct refusal {
        const char *value;
        const char *reason;
    };
    for (const refusal &c : {
             refusal{"p=urn:a&b", "a reference that does not end with ';' (write & as &amp;)"},
             refusal{"p=urn:&nbsp;", "unknown entity reference &nbsp;"},
             refusal{"p=urn:&#xZ;", "&#xZ; is not a character reference"},
             refusal{"p=urn:&#0;", "&#0; is not a character that XML allows"},
             refusal{"p=urn:&#;", "&#; is not a character that XML allows"},
             refusal{"p=urn:&#x110000;", "&#x110000; is not a character that XML allows"},
         }) {
        namespace_binding binding;
        std::string reason;
        EXPECT_FALSE(read_namespace_value(c.value, binding, reason)) << c.value;
        EXPECT_EQ(reason, c.reason) << c.value;
    }
    namespace_binding binding;
    std::string reason;
    // Leading zeros do not count towards the value: the first reference is 0x41, the letter A. 233
    // is U+00E9, stored as the UTF-8 bytes C3 A9, and &lt; becomes a plain "<".
    ASSERT_TRUE(read_namespace_value("p=urn:&#x00000000041;&#233;&lt;", binding, reason));
    EXPECT_EQ(binding.uri, "urn:A\xC3\xA9<");
}

// The same bindings seen through the program: what an element argument selects.
const std::string document =
    "<doc xmlns:a=\"urn:a\"><a:p> 1 </a:p><b xmlns=\"urn:b\"> 2 </b></doc>";
// Expected output starts with this line and ends in a newline even when nothing was trimmed,
// although the input has neither.
const std::string declaration = "<?xml version=\"1.0\"?>\n";
const std::string untouched = declaration + document + "\n";
const std::string trimmed_p =
    declaration + "<doc xmlns:a=\"urn:a\"><a:p>1</a:p><b xmlns=\"urn:b\"> 2 </b></doc>\n";
const std::string trimmed_b =
    declaration + "<doc xmlns:a=\"urn:a\"><a:p> 1 </a:p><b xmlns=\"urn:b\">2</b></doc>\n";

// A command line and its result. In the table, status 1 still comes with the document, while
// status 2 comes with no output.
struct binding_case {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    bool note = false; // a note on standard error beside status 0
};

void PrintTo(const binding_case &c, std::ostream *out) {
    *out << c.name;
}

class Bindings : public testing::TestWithParam<binding_case> {};

// Standard error must be empty exactly when the status is 0 and no note is expected, so a silent
// failure is caught as well as an unexpected message.
TEST_P(Bindings, DecideWhatIsSelected) {
    const binding_case &c = GetParam();
    process_options options;
    options.input = document;
    options.environment = {"POSIXLY_CORRECT"};
    process_result r = run_fenwisk_process(c.arguments, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.output);
    EXPECT_EQ(r.err.empty(), c.status == 0 && !c.note) << r.err;
}

// The URI decides, not the prefix: x bound to urn:a selects a:p, while x bound to "urn:a=b" is
// valid but matches nothing. The last binding of a prefix wins, and "-N x" without a URI removes
// it, so x:p fails with status 1 while the other expression still trims b. The document's own
// prefix a is not bound by itself, and a bare b does not reach the element in the default
// namespace.
INSTANTIATE_TEST_SUITE_P(
    Table, Bindings,
    testing::Values(
        binding_case{"Plain", {"-N", "x=urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"Attached", {"-Nx=urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"SameAsTheDocument", {"-N", "a=urn:a", "a:p"}, 0, trimmed_p},
        binding_case{"ExtraEqualsBelongToTheUri", {"-N", "x=urn:a=b", "x:p"}, 0, untouched},
        binding_case{"LeadingEqualsSkipped", {"-N", "==x=urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"SecondEqualsInTheUri", {"-N", "x==urn:a", "x:p"}, 0, untouched},
        binding_case{"NoUri", {"-N", "x", "x:p"}, 1, untouched},
        binding_case{"EmptyUri", {"-N", "x=", "x:p"}, 1, untouched},
        binding_case{"Empty", {"-N", "", "x:p"}, 2, ""},
        binding_case{"OnlyEquals", {"-N", "=", "x:p"}, 2, ""},
        binding_case{"EntityReference", {"-N", "x=urn:a&amp;b", "x:p"}, 0, untouched},
        binding_case{"CharacterReferenceSeparates", {"-N", "x&#61;urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"Rebinding", {"-N", "x=urn:b", "-N", "x=urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"RebindingLastWins", {"-N", "x=urn:a", "-N", "x=urn:b", "x:p"}, 0, untouched},
        binding_case{"Unbinding", {"-N", "x=urn:a", "-N", "x", "x:p"}, 1, untouched},
        binding_case{"UnbindingOthersStillRun",
                     {"-N", "x=urn:a", "-N", "x", "x:p", "//*[local-name()='b']"},
                     1,
                     trimmed_b},
        binding_case{"Twice", {"-N", "x=urn:a", "-N", "x=urn:a", "x:p"}, 0, trimmed_p},
        binding_case{"DefaultNamespaceNeedsAPrefix", {"b"}, 0, untouched, true},
        binding_case{"DefaultNamespaceBound", {"-N", "d=urn:b", "d:b"}, 0, trimmed_b},
        binding_case{"BlankInThePrefix", {"-N", "x =urn:a", "x:p"}, 2, ""},
        binding_case{"NoBindingNoPrefix", {"a:p"}, 1, untouched}),
    [](const testing::TestParamInfo<binding_case> &info) { return info.param.name; });

TEST(Bindings, OptionAfterTheElementArgumentApplies) {
    process_options options;
    options.input = document;
    // With this variable set, getopt stops looking for options at the first other argument, so the
    // -N after x:p has to be honoured even then.
    options.environment = {"POSIXLY_CORRECT"};
    process_result r = run_fenwisk_process({"x:p", "-N", "x=urn:a"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, trimmed_p);
}

// With no value left for -N, the program must show its usage and write no document.
TEST(Bindings, LastArgumentWithoutValueIsAnOptionError) {
    process_options options;
    options.input = document;
    process_result r = run_fenwisk_process({"x:p", "-N"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: fenwisk"), std::string::npos) << r.err;
}

// -N takes the next argument as its value even when that starts with a dash, so -n is judged as a
// prefix here and refused, with status 2 and no output.
TEST(Bindings, ValueThatLooksLikeAnOptionIsNoPrefix) {
    process_options options;
    options.input = "<doc><p> a  b </p></doc>";
    process_result r = run_fenwisk_process({"-N", "-n", "p"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "fenwisk: -N '-n': '-n' is not a prefix: a prefix is an XML name without ':'\n");
}

} // namespace
