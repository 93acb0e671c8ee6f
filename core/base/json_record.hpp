// Typed reading of the system's own JSON records (the archive manifest, the vault file) straight
// from the pull reader: a record is an object whose members may come in any order, or, where its
// schema allows it, an array of its values in field order. A key given twice, a missing required
// field, a value of the wrong type and an integer out of range each fail with the reader's
// position, in the words the records' first readers used ("missing field `x`", "invalid type:
// string, expected u32"), so messages stay the same whichever program wrote the file.
//
//   JsonRecordReader in(text);
//   auto status = in.read_record(kSchema, record, [&](Record& r, std::size_t field) {
//     return field == 0 ? in.read_text(r.name) : in.read_unsigned(r.size);
//   });
//   if (status) status = in.finish();
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/base/json_reader.hpp"

namespace kovra {

// How a record may be written: as an object with these keys, or (when array_form) as an array of
// the values in this order, of which the first min_elements must be present.
struct RecordSchema {
  std::string_view name;  // for type errors: "struct Manifest"
  std::span<const std::string_view> fields;
  std::uint32_t optional_fields;  // bit i set: field i may be missing (a reader of it may take null)
  std::size_t min_elements = 0;
  bool array_form = true;
};

template <class T>
constexpr std::string_view json_unsigned_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  return "u64";
}

class JsonRecordReader {
 public:
  explicit JsonRecordReader(std::string_view json) : reader_(json) {}
  explicit JsonRecordReader(ByteReader& json) : reader_(json) {}

  JsonReader& reader() { return reader_; }
  // Only white space may follow the record.
  JsonStatus finish() { return reader_.finish(); }
  std::string error(std::string_view description) const { return reader_.error(description); }

  // Reads one record; read_field(record, i) reads the value of field i.
  template <class Record, class ReadField>
  JsonStatus read_record(const RecordSchema& schema, Record& record, ReadField read_field) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == JsonKind::Object) return read_object_form(schema, record, read_field);
    if (*kind == JsonKind::Array && schema.array_form) return read_array_form(schema, record, read_field);
    return type_error(schema.name);
  }

  // Reads an array; read_element() reads each element in turn.
  template <class ReadElement>
  JsonStatus read_sequence(ReadElement read_element) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != JsonKind::Array) return type_error("a sequence");
    if (auto status = reader_.begin_array(); !status) return status;
    bool first = true;
    for (;;) {
      const auto more = reader_.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto status = read_element(); !status) return status;
    }
  }

  // Consumes the value that has the wrong type and reports what it was and what was expected.
  JsonStatus type_error(std::string_view expected);

  template <class T>
  JsonStatus read_unsigned(T& field) {
    constexpr std::string_view expected = json_unsigned_name<T>();
    const auto number = read_integer(expected);
    if (!number) return std::unexpected(number.error());
    if (number->negative || !number->magnitude || *number->magnitude > std::numeric_limits<T>::max()) {
      return std::unexpected(out_of_range(*number, expected));
    }
    field = static_cast<T>(*number->magnitude);
    return {};
  }
  // A null is read as absent.
  template <class T>
  JsonStatus read_optional_unsigned(std::optional<T>& field) {
    return read_optional(field, [this](T& value) { return read_unsigned(value); });
  }

  JsonStatus read_signed(std::int64_t& field);
  // The string is read into `field` as it is: appended after clear(), so a caller that reserved
  // enough room beforehand gets no reallocation (decoding never makes a string longer).
  JsonStatus read_text(std::string& field);
  JsonStatus read_optional_text(std::optional<std::string>& field);

  // Null reads as absent; anything else as the value, read by read_value(field.emplace()).
  template <class T, class ReadValue>
  JsonStatus read_optional(std::optional<T>& field, ReadValue read_value) {
    const auto kind = reader_.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == JsonKind::Null) {
      field.reset();
      return reader_.read_null();
    }
    return read_value(field.emplace());
  }

 private:
  template <class Record, class ReadField>
  JsonStatus read_object_form(const RecordSchema& schema, Record& record, ReadField read_field) {
    if (auto status = reader_.begin_object(); !status) return status;
    std::uint32_t seen = 0;
    std::set<std::string> unknown_keys;
    std::string key;
    bool first = true;
    for (;;) {
      const auto more = reader_.next_member(first, key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      const auto known = std::find(schema.fields.begin(), schema.fields.end(), key);
      const bool repeated = known == schema.fields.end()
                                ? !unknown_keys.insert(key).second
                                : (seen & (1u << (known - schema.fields.begin()))) != 0;
      if (repeated) return std::unexpected(reader_.error("duplicate field `" + json_excerpt(key) + "`"));
      if (known == schema.fields.end()) {
        if (auto status = reader_.skip_value(); !status) return status;
        continue;
      }
      const auto field = static_cast<std::size_t>(known - schema.fields.begin());
      seen |= 1u << field;
      if (auto status = read_field(record, field); !status) return status;
    }
    return check_required(schema, seen);
  }

  template <class Record, class ReadField>
  JsonStatus read_array_form(const RecordSchema& schema, Record& record, ReadField read_field) {
    if (auto status = reader_.begin_array(); !status) return status;
    const std::string expected =
        "expected " + std::string(schema.name) + " with " + std::to_string(schema.fields.size()) + " elements";
    bool first = true;
    for (std::size_t field = 0; field < schema.fields.size(); ++field) {
      const auto more = reader_.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (field >= schema.min_elements) return {};
        return std::unexpected(reader_.error("invalid length " + std::to_string(field) + ", " + expected));
      }
      if (auto status = read_field(record, field); !status) return status;
    }
    const auto more = reader_.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader_.error("too many elements, " + expected));
    return {};
  }

  JsonStatus check_required(const RecordSchema& schema, std::uint32_t seen) const;
  // The next value as an integer token, or the error for a value that is not one.
  JsonResult<JsonNumber> read_integer(std::string_view expected);
  std::string out_of_range(const JsonNumber& number, std::string_view expected) const;

  JsonReader reader_;
};

}  // namespace kovra
