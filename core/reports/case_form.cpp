/*
 * Parses a posted form body in one pass and then takes the result apart. Each piece between '&'
 * signs is split at its first '=', decoded and stored in a map under its decoded key. The case
 * fields are then moved out of the map, their limits checked, and the action taken last. Whatever
 * the map still holds after that is an unknown key, so these steps depend on each other's order.
 */
#include "core/reports/case_form.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "core/base/text.hpp"

namespace kovra {
namespace {

constexpr std::string_view kTooManyFields = "Zbyt wiele pól formularza.";
constexpr std::string_view kRepeatedField = "Powtórzone pole formularza.";
constexpr std::string_view kBadEscape = "Kodowanie formularza.";
constexpr std::string_view kNotUtf8 = "Formularz musi być UTF-8.";
constexpr std::string_view kUnknownAction = "Nieznana czynność raportu.";
constexpr std::string_view kActionKey = "action";

std::optional<std::uint8_t> hex_digit_value(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  return std::nullopt;
}

// The two bytes after '%' read as an unsigned hexadecimal number, which also takes a '+' sign
// before a single digit: "%+a" is the byte 10.
std::optional<char> escaped_byte(char first, char second) {
  const auto low = hex_digit_value(second);
  if (!low) return std::nullopt;
  if (first == '+') return static_cast<char>(*low);
  const auto high = hex_digit_value(first);
  if (!high) return std::nullopt;
  // "C5" gives 12 * 16 + 5 = 197, the byte 0xC5.
  return static_cast<char>(*high * 16 + *low);
}

CoreError form_error(std::string_view message) { return CoreError::invalid_input(std::string(message)); }

using StoredFields = std::map<std::string, std::string, std::less<>>;

Status store_piece(StoredFields& fields, std::string_view piece) {
  // Tested before the piece is decoded, so a body with a long run of distinct keys stops early
  // instead of filling the map.
  if (fields.size() > kCaseFormMaxStoredFields) return fail(form_error(kTooManyFields));
  const std::size_t equals = piece.find('=');
  auto key = decode_form_component(piece.substr(0, equals));
  if (!key) return fail(key.error());
  // A piece without '=' is a key with an empty value. An empty piece, as after a trailing '&', is
  // stored under the empty key and so ends as an unknown field.
  auto value = decode_form_component(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
  if (!value) return fail(value.error());
  // Keys are compared after decoding, so "title" and "%74itle" are the same field and the second
  // one is refused.
  if (!fields.try_emplace(std::move(*key), std::move(*value)).second) return fail(form_error(kRepeatedField));
  return {};
}

// A missing field and an empty one both come back as an empty string. The value is moved out
// before the erase, which destroys it in the map.
std::string take_field(StoredFields& fields, std::string_view key) {
  const auto found = fields.find(key);
  if (found == fields.end()) return {};
  std::string value = std::move(found->second);
  fields.erase(found);
  return value;
}

CaseForm take_case_fields(StoredFields& fields) {
  CaseForm form;
  // The pointers refer to members of the local form, which the loop fills before it is returned. A
  // new case field needs its pair here, or its key is left over and the form is refused.
  const std::array<std::pair<std::string_view, std::string*>, 9> keys{{{"title", &form.title},
                                                                        {"institution", &form.institution},
                                                                        {"sender", &form.sender},
                                                                        {"addressee", &form.addressee},
                                                                        {"subject", &form.subject},
                                                                        {"received", &form.received},
                                                                        {"notes", &form.notes},
                                                                        {"mail", &form.mail},
                                                                        {"source", &form.source}}};
  for (const auto& [key, field] : keys) *field = take_field(fields, key);
  return form;
}

}  // namespace

Result<std::string> decode_form_component(std::string_view component) {
  std::string decoded;
  decoded.reserve(component.size());
  for (std::size_t at = 0; at < component.size(); ++at) {
    const char c = component[at];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c != '%') {
      decoded.push_back(c);
    } else {
      // Both digits must be there: in "%4" the index at + 2 equals the size, so the escape is
      // refused without reading past the end.
      const auto byte = at + 2 < component.size() ? escaped_byte(component[at + 1], component[at + 2]) : std::nullopt;
      if (!byte) return fail(form_error(kBadEscape));
      decoded.push_back(*byte);
      at += 2;
    }
  }
  // Checked on the whole result, since one character may span several escapes: "%C5%82" gives two
  // bytes that are valid UTF-8 only together.
  if (!is_valid_utf8(decoded)) return fail(form_error(kNotUtf8));
  return decoded;
}

Result<PostedCaseForm> parse_case_form(std::string_view body) {
  StoredFields fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = body.find('&', start);
    if (auto stored = store_piece(fields, body.substr(start, end == std::string_view::npos ? end : end - start)); !stored) {
      return fail(stored.error());
    }
    if (end == std::string_view::npos) break;
    // At most body.size(), where substr still gives an empty piece rather than throwing.
    start = end + 1;
  }
  PostedCaseForm posted{take_case_fields(fields), {}};
  if (auto limits = check_report_field_limits(posted.form); !limits) return fail(limits.error());
  posted.action = take_field(fields, kActionKey);
  // An absent action reads as an empty string and fails here like a wrong one.
  if (posted.action != kCaseFormPdfAction || !fields.empty()) return fail(form_error(kUnknownAction));
  return posted;
}

}  // namespace kovra
