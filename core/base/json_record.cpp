/*
 * Turns values from the pull reader into typed fields, and mismatches into messages with a
 * position. The kind is peeked before anything is consumed, so a value of the wrong type can still
 * be described whole. Integers pass through one shared step that yields a token, and the caller
 * then applies the range of its own type.
 */
#include "core/base/json_record.hpp"

namespace kovra {

// Describing the value also consumes it, so the reported position lies just after it. If the value
// is itself malformed, that syntax error is returned instead.
JsonStatus JsonRecordReader::type_error(std::string_view expected) {
  const auto what = reader_.describe_value();
  if (!what) return std::unexpected(what.error());
  return std::unexpected(reader_.error("invalid type: " + *what + ", expected " + std::string(expected)));
}

JsonStatus JsonRecordReader::check_required(const RecordSchema& schema, std::uint32_t seen) const {
  for (std::size_t field = 0; field < schema.fields.size(); ++field) {
    // One bit per field limits a schema to 32 fields. With three fields, seen 0b001 and optional
    // 0b100, field 1 is reported.
    const std::uint32_t bit = 1u << field;
    if ((seen & bit) == 0 && (schema.optional_fields & bit) == 0) {
      return std::unexpected(reader_.error("missing field `" + std::string(schema.fields[field]) + "`"));
    }
  }
  return {};
}

JsonResult<JsonNumber> JsonRecordReader::read_integer(std::string_view expected) {
  const auto kind = reader_.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::Number) return std::unexpected(type_error(expected).error());
  auto number = reader_.read_number();
  if (!number) return number;
  // The notation decides, not the value: 5.0 and 5e0 are refused too.
  if (!number->integer) {
    return std::unexpected(reader_.error("invalid type: floating point `" + json_excerpt(number->text) +
                                         "`, expected " + std::string(expected)));
  }
  return number;
}

// The token's text is a view, so call this before the reader reads on.
std::string JsonRecordReader::out_of_range(const JsonNumber& number, std::string_view expected) const {
  return reader_.error("invalid value: integer `" + json_excerpt(number.text) + "`, expected " +
                       std::string(expected));
}

JsonStatus JsonRecordReader::read_signed(std::int64_t& field) {
  constexpr std::string_view expected = "i64";
  const auto number = read_integer(expected);
  if (!number) return std::unexpected(number.error());
  constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative side reaches one further: -9223372036854775808 passes, 9223372036854775808 is
  // refused.
  const std::uint64_t limit = number->negative ? kMaxPositive + 1 : kMaxPositive;
  if (!number->magnitude || *number->magnitude > limit) return std::unexpected(out_of_range(*number, expected));
  // Two's complement negation in unsigned arithmetic also covers the most negative value.
  const std::uint64_t bits = number->negative ? 0 - *number->magnitude : *number->magnitude;
  field = static_cast<std::int64_t>(bits);
  return {};
}

JsonStatus JsonRecordReader::read_text(std::string& field) {
  const auto kind = reader_.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::String) return type_error("a string");
  return reader_.read_string(field);
}

JsonStatus JsonRecordReader::read_optional_text(std::optional<std::string>& field) {
  return read_optional(field, [this](std::string& text) { return read_text(text); });
}

}  // namespace kovra
