/*
 * Appends JSON to a string the caller owns. Each object has a small writer that refers to that
 * string and remembers whether a comma is due, and the entry functions write the key through one
 * shared step before their value. A nested object gets its own writer on the same string, so it
 * must be closed before the outer one continues.
 */
#include "core/base/json_writer.hpp"

#include <charconv>

namespace kovra {

namespace {

template <class Integer>
void append_decimal(std::string& out, Integer value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 characters hold every 64-bit value
  // No terminator is written, so the end pointer alone marks the length. The longest values, such
  // as -9223372036854775808, take 20 characters.
  out.append(digits, end);
}

}  // namespace

JsonObjectWriter json_begin_object(std::string& out) {
  out.push_back('{');
  return JsonObjectWriter{out};
}

void json_end_object(JsonObjectWriter& writer) { writer.out.push_back('}'); }

void json_append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, bytes of 0x80 and above are negative and would pass for control
    // characters; the unsigned copy keeps UTF-8 text unescaped.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Must stay in step with the switch in json_append_string. The letter a, a newline and byte 0x01
// give 2 + 1 + 2 + 6 = 11.
std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool short_escape = ch == '"' || ch == '\\' || ch == '\b' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
    size += short_escape ? 2 : byte < 0x20 ? 6 : 1;
  }
  return size;
}

void json_write_key(JsonObjectWriter& writer, std::string_view key) {
  if (writer.has_entry) writer.out.push_back(',');
  // Set before the value exists, so exactly one value must follow each key.
  writer.has_entry = true;
  json_append_string(writer.out, key);
  writer.out.push_back(':');
}

void json_write_u32_entry(JsonObjectWriter& writer, std::string_view key, std::uint32_t value) {
  json_write_key(writer, key);
  append_decimal(writer.out, value);
}

void json_write_u64_entry(JsonObjectWriter& writer, std::string_view key, std::uint64_t value) {
  json_write_key(writer, key);
  append_decimal(writer.out, value);
}

void json_write_i64_entry(JsonObjectWriter& writer, std::string_view key, std::int64_t value) {
  json_write_key(writer, key);
  append_decimal(writer.out, value);
}

void json_write_string_entry(JsonObjectWriter& writer, std::string_view key, std::string_view text) {
  json_write_key(writer, key);
  json_append_string(writer.out, text);
}

void json_write_opt_string_entry(JsonObjectWriter& writer, std::string_view key,
                                 const std::optional<std::string>& text) {
  // The key is still written, so an absent text differs from an empty one, which gives "".
  if (!text) {
    json_write_key(writer, key);
    writer.out.append("null");
    return;
  }
  json_write_string_entry(writer, key, *text);
}


}  // namespace kovra
