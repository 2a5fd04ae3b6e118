#pragma once
// A validating scan of one JSON object that keeps each top-level member's value as the exact
// text the client sent. Forwarded data is passed on byte for byte, without building a tree.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::relay {

struct JsonMember {
  std::string_view key;    // the key's token, quotes and escapes included
  std::string_view value;  // the value's text, exactly as sent
};

// The members of `text` when it is exactly one well-formed JSON object (RFC 8259, nesting at
// most 64 deep), else nothing. Views point into `text`.
std::optional<std::vector<JsonMember>> scan_json_object(std::string_view text);

// The value of the last member named `name` (a duplicate key counts as JSON.parse counts it).
std::optional<std::string_view> member_value(const std::vector<JsonMember>& members, std::string_view name);

// The text of a JSON string token; nothing when `token` is not a string.
std::optional<std::string> json_string_value(std::string_view token);

// `text` as a JSON string token, quotes included.
std::string json_quoted(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);

}  // namespace quon::relay
