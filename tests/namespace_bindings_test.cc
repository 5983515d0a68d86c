/*
 * Checks how an XML namespace binding written as prefix=URI is read and what it then makes
 * selectable, at two levels. The first tests call the reader directly, register its result in a
 * libxml2 XPath context and look the prefix up there, or compare the refusal text. The later ones
 * run the whole program on a small document and compare exit status, output and standard error.
 * Both levels are mostly table driven, so a new case is normally one more row, and the value forms
 * tried directly largely come back as command arguments.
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

// prefix and uri are null together: such a row expects none of the probed prefixes to be bound,
// and uri is then not read.
struct split_case {
    std::string value;
    const char *prefix; // looked up after registering; null: nothing bound
    const char *uri;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// split_case. The brackets keep an empty value visible in a failure message.
void PrintTo(const split_case &c, std::ostream *out) {
    *out << "[" << c.value << "]";
}

class RegisterNamespace : public testing::TestWithParam<split_case> {};

TEST_P(RegisterNamespace, SplitsAtTheFirstEqualsSign) {
    const split_case &c = GetParam();
    XPathContextPtr context(xmlXPathNewContext(nullptr));
    namespace_binding binding;
    std::string reason;
    // A refused value binds nothing.
    if (read_namespace_value(c.value.c_str(), binding, reason)) {
        register_namespaces(context.get(), {binding});
    }
    // Besides the right prefix, these are the names a wrong split would leave behind. For
    // "==p=urn:a", failing to skip the leading signs could bind "" or "=p"; splitting "p==urn:a"
    // at its second sign would bind "p=".
    for (const char *prefix : {"p", "=p", "p=", ""}) {
        const xmlChar *bound = xmlXPathNsLookup(context.get(), BAD_CAST prefix);
        // The null test must come first, because comparing a std::string with a null pointer is
        // undefined.
        if (c.prefix && std::string(prefix) == c.prefix) {
            ASSERT_TRUE(bound) << prefix;
            EXPECT_STREQ(reinterpret_cast<const char *>(bound), c.uri);
        } else {
            EXPECT_FALSE(bound) << prefix;
        }
    }
}

// Leading '=' signs are skipped, then the next one separates: "==p=urn:a" gives p and urn:a, while
// "p==urn:a" gives p and "=urn:a". References are resolved before the split, so "&#61;" serves as
// the separator in the last row.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterNamespace,
    testing::Values(split_case{.value = "p=urn:a", .prefix = "p", .uri = "urn:a"},
                    split_case{.value = "p=urn:a=b", .prefix = "p", .uri = "urn:a=b"},
                    split_case{.value = "==p=urn:a", .prefix = "p", .uri = "urn:a"},
                    split_case{.value = "p==urn:a", .prefix = "p", .uri = "=urn:a"},
                    split_case{.value = "p", .prefix = nullptr, .uri = nullptr},
                    split_case{.value = "p=", .prefix = nullptr, .uri = nullptr},
                    split_case{.value = "", .prefix = nullptr, .uri = nullptr},
                    split_case{.value = "=", .prefix = nullptr, .uri = nullptr},
                    split_case{.value = "==", .prefix = nullptr, .uri = nullptr},
                    // held as the parser holds a document's namespace name with "&"
                    split_case{.value = "p=urn:a&amp;b", .prefix = "p", .uri = "urn:a&#38;b"},
                    split_case{.value = "p&#61;urn:a", .prefix = "p", .uri = "urn:a"}));

// The reason is compared as a whole string, so rewording a message in the reader means changing
// this table too.
TEST(ReadNamespaceValue, RefusesWhatDoesNotStandForACharacter) {
    struct refusal {
        const char *value;
        const char *reason;
    };
    for (const refusal &c : {
             refusal{.value = "p=urn:a&b",
            .reason = "a reference that does not end with ';' (write & as &amp;)"},
             refusal{.value = "p=urn:&nbsp;", .reason = "unknown entity reference &nbsp;"},
             refusal{.value = "p=urn:&#xZ;", .reason = "&#xZ; is not a character reference"},
             refusal{.value = "p=urn:&#0;", .reason = "&#0; is not a character that XML allows"},
             refusal{.value = "p=urn:&#;", .reason = "&#; is not a character that XML allows"},
             refusal{.value = "p=urn:&#x110000;",
             .reason = "&#x110000; is not a character that XML allows"},
         }) {
        namespace_binding binding;
        std::string reason;
        EXPECT_FALSE(read_namespace_value(c.value, binding, reason)) << c.value;
        EXPECT_EQ(reason, c.reason) << c.value;
    }
    namespace_binding binding;
    std::string reason;
    // Leading zeros do not count against the size of the number: x00000000041 is still 'A'.
    // Character 233 becomes the two UTF-8 bytes C3 A9.
    ASSERT_TRUE(read_namespace_value("p=urn:&#x00000000041;&#233;&lt;", binding, reason));
    EXPECT_EQ(binding.uri, "urn:A\xC3\xA9<");
}

// The same bindings seen through the program: what an element argument selects.
const std::string document =
    "<doc xmlns:a=\"urn:a\"><a:p> 1 </a:p><b xmlns=\"urn:b\"> 2 </b></doc>";
// The input has no XML declaration and no final newline, yet the expected output has both, even
// where nothing is selected.
const std::string declaration = "<?xml version=\"1.0\"?>\n";
// Built from the strings above during start-up, which runs top to bottom within a source file, so
// document and declaration must stay defined before it.
const std::string untouched = declaration + document + "\n";
const std::string trimmed_p =
    declaration + "<doc xmlns:a=\"urn:a\"><a:p>1</a:p><b xmlns=\"urn:b\"> 2 </b></doc>\n";
const std::string trimmed_b =
    declaration + "<doc xmlns:a=\"urn:a\"><a:p> 1 </a:p><b xmlns=\"urn:b\">2</b></doc>\n";

struct binding_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::vector<std::string> arguments;
    // In the table, 1 goes with an element argument that could not be used while the document is
    // still written, and 2 with a refused option value and no output.
    int status;
    std::string output;
    bool note = false; // a note on standard error beside status 0
};

void PrintTo(const binding_case &c, std::ostream *out) {
    *out << c.name;
}

// The parameterized tests are registered under "Table/Bindings", which is why the plain tests
// further down can use the suite name Bindings without this fixture.
class Bindings : public testing::TestWithParam<binding_case> {};

TEST_P(Bindings, DecideWhatIsSelected) {
    const binding_case &c = GetParam();
    process_options options;
    options.input = document;
    options.environment = {"POSIXLY_CORRECT"};
    process_result r = run_fenwisk_process(c.arguments, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.output);
    // Standard error must be empty exactly when the status is 0 and no note is expected. A failure
    // without a message is therefore an error here, and so is a stray message on success.
    EXPECT_EQ(r.err.empty(), c.status == 0 && !c.note) << r.err;
}

// For a repeated prefix the last -N decides: urn:b then urn:a trims a:p, the reverse order selects
// nothing. A prefix without a URI removes the earlier binding, so x:p then fails with status 1,
// though other element arguments still take effect. An unprefixed name in XPath 1.0 means no
// namespace, so "b" misses the element in urn:b until a prefix is bound to it.
INSTANTIATE_TEST_SUITE_P(
    Table, Bindings,
    testing::Values(
        binding_case{.name = "Plain",
                     .arguments = {"-N", "x=urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "Attached",
                     .arguments = {"-Nx=urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "SameAsTheDocument",
                     .arguments = {"-N", "a=urn:a", "a:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "ExtraEqualsBelongToTheUri",
                     .arguments = {"-N", "x=urn:a=b", "x:p"},
                     .status = 0,
                     .output = untouched},
        binding_case{.name = "LeadingEqualsSkipped",
                     .arguments = {"-N", "==x=urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "SecondEqualsInTheUri",
                     .arguments = {"-N", "x==urn:a", "x:p"},
                     .status = 0,
                     .output = untouched},
        binding_case{
            .name = "NoUri", .arguments = {"-N", "x", "x:p"}, .status = 1, .output = untouched},
        binding_case{
            .name = "EmptyUri", .arguments = {"-N", "x=", "x:p"}, .status = 1, .output = untouched},
        binding_case{.name = "Empty", .arguments = {"-N", "", "x:p"}, .status = 2, .output = ""},
        binding_case{
            .name = "OnlyEquals", .arguments = {"-N", "=", "x:p"}, .status = 2, .output = ""},
        binding_case{.name = "EntityReference",
                     .arguments = {"-N", "x=urn:a&amp;b", "x:p"},
                     .status = 0,
                     .output = untouched},
        binding_case{.name = "CharacterReferenceSeparates",
                     .arguments = {"-N", "x&#61;urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "Rebinding",
                     .arguments = {"-N", "x=urn:b", "-N", "x=urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "RebindingLastWins",
                     .arguments = {"-N", "x=urn:a", "-N", "x=urn:b", "x:p"},
                     .status = 0,
                     .output = untouched},
        binding_case{.name = "Unbinding",
                     .arguments = {"-N", "x=urn:a", "-N", "x", "x:p"},
                     .status = 1,
                     .output = untouched},
        binding_case{.name = "UnbindingOthersStillRun",
                     .arguments = {"-N", "x=urn:a", "-N", "x", "x:p", "//*[local-name()='b']"},
                     .status = 1,
                     .output = trimmed_b},
        binding_case{.name = "Twice",
                     .arguments = {"-N", "x=urn:a", "-N", "x=urn:a", "x:p"},
                     .status = 0,
                     .output = trimmed_p},
        binding_case{.name = "DefaultNamespaceNeedsAPrefix",
                     .arguments = {"b"},
                     .status = 0,
                     .output = untouched,
                     .note = true},
        binding_case{.name = "DefaultNamespaceBound",
                     .arguments = {"-N", "d=urn:b", "d:b"},
                     .status = 0,
                     .output = trimmed_b},
        binding_case{.name = "BlankInThePrefix",
                     .arguments = {"-N", "x =urn:a", "x:p"},
                     .status = 2,
                     .output = ""},
        binding_case{
            .name = "NoBindingNoPrefix", .arguments = {"a:p"}, .status = 1, .output = untouched}),
    [](const testing::TestParamInfo<binding_case> &info) { return info.param.name; });

TEST(Bindings, OptionAfterTheElementArgumentApplies) {
    process_options options;
    options.input = document;
    // With this variable set, GNU getopt ends option parsing at the first operand. The -N after
    // x:p has to count even so.
    options.environment = {"POSIXLY_CORRECT"};
    process_result r = run_fenwisk_process({"x:p", "-N", "x=urn:a"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, trimmed_p);
}

TEST(Bindings, LastArgumentWithoutValueIsAnOptionError) {
    process_options options;
    options.input = document;
    process_result r = run_fenwisk_process({"x:p", "-N"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: fenwisk"), std::string::npos) << r.err;
}

// -N takes the next argument as its value even when it starts with a dash. "-n" has no '=', so all
// of it is checked as a prefix, and an XML name cannot begin with '-'.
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
