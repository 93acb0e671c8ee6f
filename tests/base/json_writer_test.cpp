/*
 * Each test appends JSON to a std::string and compares the whole text, which pins separators,
 * member order and escapes byte for byte.
 */
#include "core/base/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

TEST(JsonWriterTest, MembersAreCommaSeparatedWithoutWhiteSpace) {
  std::string out;
  auto object = json_begin_object(out);
  // The three integers sit at the ends of their ranges; the magnitude of the int64 minimum does
  // not fit in an int64, so negating it before printing would overflow.
  json_write_u32_entry(object, "a", std::numeric_limits<std::uint32_t>::max());
  json_write_u64_entry(object, "b", std::numeric_limits<std::uint64_t>::max());
  json_write_i64_entry(object, "c", std::numeric_limits<std::int64_t>::min());
  json_write_opt_string_entry(object, "d", std::nullopt);
  json_write_opt_string_entry(object, "e", std::string("x"));
  json_write_key(object, "f");
  // The nested object follows its key as the value and tracks its own commas: "g" gets none
  // although five members precede "f".
  auto inner = json_begin_object(out);
  json_write_u32_entry(inner, "g", 0);
  json_end_object(inner);
  json_end_object(object);
  EXPECT_EQ(out,
            R"({"a":4294967295,"b":18446744073709551615,"c":-9223372036854775808,"d":null,"e":"x","f":{"g":0}})");
}

TEST(JsonWriterTest, EmptyObject) {
  std::string out;
  auto object = json_begin_object(out);
  json_end_object(object);
  EXPECT_EQ(out, "{}");
}

TEST(JsonWriterTest, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The control-character text passes its length, 4, because it begins with NUL and would
  // otherwise be read as empty.
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      // Slash, DEL and every non-ASCII character are written as they are.
      {"a/b\x7f", "\"a/b\x7f\""},
      {"zażółć 😀", "\"zażółć 😀\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json_append_string(out, c.text);
    EXPECT_EQ(out, c.json);
    // The size a buffer for secrets is allocated at, before anything is written.
    EXPECT_EQ(json_string_size(c.text), c.json.size()) << c.json;
  }
}

}  // namespace
}  // namespace kovra
