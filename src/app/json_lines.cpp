/*
 * Formats a JSON object with one top-level member per line and everything nested inside it on that
 * same line. json_lines writes the outer frame, and json_inline calls itself through objects and
 * arrays down to the scalars, keeping member order.
 */
#include "app/json_lines.h"

namespace vortane {

namespace {

// The replace handler puts U+FFFD in place of invalid UTF-8, such as a file name in another
// encoding, where the default would throw.
std::string scalar(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string quoted_key(const std::string& key) { return scalar(OrderedJson(key)); }

}  // namespace

std::string json_inline(const OrderedJson& value) {
    if (value.is_object()) {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) text += ", ";
            first = false;
            text += quoted_key(key) + ": " + json_inline(member);
        }
        return text + "}";
    }
    if (value.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) text += ", ";
            text += json_inline(value[i]);
        }
        return text + "]";
    }
    return scalar(value);
}

std::string json_lines(const OrderedJson& object) {
    std::string text = "{\n";
    std::size_t left = object.size();
    for (const auto& [key, member] : object.items()) {
        text += "  " + quoted_key(key) + ": " + json_inline(member);
        // Counting down leaves the last member without a comma; an empty object gives just the two
        // braces on separate lines.
        text += --left > 0 ? ",\n" : "\n";
    }
    return text + "}\n";
}

}  // namespace vortane
