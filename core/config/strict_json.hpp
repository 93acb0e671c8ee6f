// Strict reading of the program's own JSON records (the settings file, packing profiles and the
// workstation policy): a record is an object whose members may come in any order, or an array of
// its values in field order; a key given twice, a value of the wrong JSON type and trailing text
// all fail. Failure messages are for logs and tests; callers mostly discard them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

using JsonRead = std::expected<void, std::string>;

// The whole text as one JSON object or array: leading JSON white space is skipped, the next byte
// must open an object or an array (a byte-order mark does not), only white space may follow it,
// and no object anywhere in it may name a key twice. None on any failure.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

// Typed values: no conversion between JSON types, integers only within the target's range
// (a fraction, an exponent or a number out of range fails).
template <class T>
std::expected<T, std::string> json_as(const nlohmann::json& value);
template <>
std::expected<bool, std::string> json_as<bool>(const nlohmann::json& value);
template <>
std::expected<std::string, std::string> json_as<std::string>(const nlohmann::json& value);
template <>
std::expected<std::uint32_t, std::string> json_as<std::uint32_t>(const nlohmann::json& value);
template <>
std::expected<std::uint64_t, std::string> json_as<std::uint64_t>(const nlohmann::json& value);
template <>
std::expected<std::int64_t, std::string> json_as<std::int64_t>(const nlohmann::json& value);

// One field of a record: its key and how its value is read into the record.
template <class Record>
struct JsonField {
  std::string_view key;
  JsonRead (*read)(const nlohmann::json& value, Record& record);
};

// The reader of a field that is a plain member of a JSON-typed value.
template <class Record, class T, T Record::*member>
JsonRead read_json_member(const nlohmann::json& value, Record& record) {
  auto typed = json_as<T>(value);
  if (!typed) return std::unexpected(std::move(typed.error()));
  record.*member = std::move(*typed);
  return {};
}

// Reads an object or array into `record`, which holds the values that missing fields keep.
// The first `required` fields must be present (in the array form: the array holds at least that
// many values); members with other keys are skipped, an array longer than the field list fails.
template <class Record>
JsonRead read_json_record(const nlohmann::json& value, std::span<const JsonField<Record>> fields,
                          std::size_t required, Record& record) {
  if (value.is_array()) {
    if (value.size() < required) return std::unexpected("invalid length " + std::to_string(value.size()));
    if (value.size() > fields.size()) return std::unexpected(std::string("trailing values"));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = fields[i].read(value[i], record); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(std::string("expected an object or an array"));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (auto read = fields[i].read(member, record); !read) return read;
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (!seen[i]) return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
  }
  return {};
}

}  // namespace kovra
