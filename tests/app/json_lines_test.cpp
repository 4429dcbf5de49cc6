// The reports' JSON spelling: one top-level key a line, values on their line.

#include "app/json_lines.h"

#include <gtest/gtest.h>

namespace vortane {
namespace {

// Keys keep the order of insertion at both levels, "zeta" before "alpha" and "b" before "a";
// nested values stay on their key's line.
TEST(JsonLines, OneTopLevelKeyALineInTheOrderGiven) {
    OrderedJson report = OrderedJson::object();
    report["zeta"] = 1;
    report["alpha"] = {{"b", true}, {"a", nullptr}};
    report["list"] = {1, "two", OrderedJson::array(), OrderedJson::object()};
    report["text"] = "quote \" backslash \\ tab \t bell \a";
    EXPECT_EQ(json_lines(report),
              "{\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": {\"b\": true, \"a\": null},\n"
              "  \"list\": [1, \"two\", [], {}],\n"
              "  \"text\": \"quote \\\" backslash \\\\ tab \\t bell \\u0007\"\n"
              "}\n");
    // The layout and the escapes lose nothing: parsing gives back an equal report.
    EXPECT_EQ(OrderedJson::parse(json_lines(report)), report);
}

// The valid pair C3 A9 passes unchanged, while the lone FF becomes U+FFFD, written as EF BF BD.
TEST(JsonLines, TextThatIsNotUtf8IsKeptReadable) {
    const OrderedJson names = {{"file", std::string("caf\xC3\xA9 and \xFF")}};
    EXPECT_EQ(json_inline(names), "{\"file\": \"caf\xC3\xA9 and \xEF\xBF\xBD\"}");
    // An empty object still puts each brace on its own line.
    EXPECT_EQ(json_lines(OrderedJson::object()), "{\n}\n");
}

}  // namespace
}  // namespace vortane
