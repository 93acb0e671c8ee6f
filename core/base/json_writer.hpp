// Compact JSON output: objects written member by member straight into one text, with no white
// space, in the order the caller writes them. The escaping is the one the archive manifest
// fixes byte for byte, so the same record always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// One JSON object being written: the output text it appends to and whether it already has a
// member (every member after the first is preceded by ",").
struct JsonObjectWriter {
  std::string& out;
  bool has_entry = false;
};

// Appends "{" and returns the writer for the new object; json_end_object closes it.
JsonObjectWriter json_begin_object(std::string& out);
void json_end_object(JsonObjectWriter& writer);

// Appends the text as a JSON string: quotation mark and backslash escaped with a backslash,
// code points below 32 as \b \t \n \f \r or \u00xx (lower-case hex), every other byte as is.
void json_append_string(std::string& out, std::string_view text);
// The number of bytes json_append_string appends for the text, quotation marks included, so
// that a buffer for secrets can be sized once and never reallocated.
std::size_t json_string_size(std::string_view text);

// Member writers: "," unless first, the quoted key, ":" and the value.
void json_write_u32_entry(JsonObjectWriter& writer, std::string_view key, std::uint32_t value);
void json_write_u64_entry(JsonObjectWriter& writer, std::string_view key, std::uint64_t value);
void json_write_i64_entry(JsonObjectWriter& writer, std::string_view key, std::int64_t value);
void json_write_string_entry(JsonObjectWriter& writer, std::string_view key, std::string_view text);
// An absent text is written as null.
void json_write_opt_string_entry(JsonObjectWriter& writer, std::string_view key,
                                 const std::optional<std::string>& text);
// Writes "," unless first, the quoted key and ":", and leaves the value (an array or a nested
// object) to the caller.
void json_write_key(JsonObjectWriter& writer, std::string_view key);


}  // namespace kovra
