#include "core/config/strict_json.hpp"

#include <limits>
#include <set>

namespace kovra {
namespace {

constexpr std::string_view kJsonWhiteSpace = " \t\n\r";

std::unexpected<std::string> type_error(std::string_view expected) {
  return std::unexpected("invalid type: expected " + std::string(expected));
}

// The integer value of a JSON number that was written without fraction or exponent, widened so
// that both signed and unsigned readings fit.
struct JsonInteger {
  bool negative;
  std::uint64_t magnitude;
};

std::optional<JsonInteger> json_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return JsonInteger{false, value.get<std::uint64_t>()};
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return JsonInteger{false, static_cast<std::uint64_t>(signed_value)};
    // Two's-complement negation in unsigned arithmetic also covers the smallest value.
    return JsonInteger{true, 0 - static_cast<std::uint64_t>(signed_value)};
  }
  return std::nullopt;
}

std::expected<std::uint64_t, std::string> json_unsigned(const nlohmann::json& value, std::uint64_t max) {
  const auto integer = json_integer(value);
  if (!integer) return type_error("an integer");
  if (integer->negative || integer->magnitude > max) {
    return std::unexpected(std::string("invalid value: integer out of range"));
  }
  return integer->magnitude;
}

}  // namespace

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  const auto first = text.find_first_not_of(kJsonWhiteSpace);
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;

  // The parser itself keeps the last of two equal keys; the keys of every open object are
  // tracked so that a repeated one fails the text instead.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  bool repeated_key = false;
  const nlohmann::json::parser_callback_t watch_keys =
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
          open_objects.emplace_back();
        } else if (event == Event::object_end) {
          open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
          if (!open_objects.back().insert(parsed.get_ref<const std::string&>()).second) repeated_key = true;
        }
        return true;
      };
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), watch_keys,
                                      /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (parsed.is_discarded() || repeated_key) return std::nullopt;
  return parsed;
}

template <>
std::expected<bool, std::string> json_as<bool>(const nlohmann::json& value) {
  if (!value.is_boolean()) return type_error("a boolean");
  return value.get<bool>();
}

template <>
std::expected<std::string, std::string> json_as<std::string>(const nlohmann::json& value) {
  if (!value.is_string()) return type_error("a string");
  return value.get<std::string>();
}

template <>
std::expected<std::uint32_t, std::string> json_as<std::uint32_t>(const nlohmann::json& value) {
  auto number = json_unsigned(value, std::numeric_limits<std::uint32_t>::max());
  if (!number) return std::unexpected(std::move(number.error()));
  return static_cast<std::uint32_t>(*number);
}

template <>
std::expected<std::uint64_t, std::string> json_as<std::uint64_t>(const nlohmann::json& value) {
  return json_unsigned(value, std::numeric_limits<std::uint64_t>::max());
}

template <>
std::expected<std::int64_t, std::string> json_as<std::int64_t>(const nlohmann::json& value) {
  const auto integer = json_integer(value);
  if (!integer) return type_error("an integer");
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!integer->negative) {
    if (integer->magnitude > kMax) return std::unexpected(std::string("invalid value: integer out of range"));
    return static_cast<std::int64_t>(integer->magnitude);
  }
  // The magnitude of a negative number nlohmann read as signed is at most 2^63.
  return static_cast<std::int64_t>(0 - integer->magnitude);
}

}  // namespace kovra
