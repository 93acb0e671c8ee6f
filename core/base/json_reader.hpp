// A strict pull reader of standard JSON (RFC 8259) over text held in memory or read from a byte
// stream as it goes. The caller walks the document value by value and builds its own records
// directly, so reading needs no tree of the whole document, nor (from a stream) the whole text
// at once, and a key given twice or a value of the wrong type can be reported with the exact line
// and column where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/io.hpp"

namespace kovra {

// Failures are descriptions ending in " at line L column C".
template <class T>
using JsonResult = std::expected<T, std::string>;
using JsonStatus = std::expected<void, std::string>;

enum class JsonKind : std::uint8_t { Object, Array, String, Number, Boolean, Null };

// One number token as written (text: valid until the reader reads on). magnitude is absent when
// the digits do not fit 64 bits.
struct JsonNumber {
  std::string_view text;
  bool negative = false;
  bool integer = false;  // no fraction and no exponent
  std::optional<std::uint64_t> magnitude;
};

class JsonReader {
 public:
  // Containers nested deeper than this inside a skipped value are refused.
  static constexpr std::size_t kMaxSkipDepth = 128;

  // How much of a stream is read at a time; the reader holds this much of the text, or the one
  // token it is reading when that is longer.
  static constexpr std::size_t kStreamChunk = 64 * 1024;

  explicit JsonReader(std::string_view text) : text_(text) {}
  // Reads the text from the source, which must outlive the reader. A read of it that fails ends
  // the text there (the document then fails as cut short) and is kept in source_error().
  explicit JsonReader(ByteReader& source) : source_(&source) {}

  const std::optional<std::error_code>& source_error() const { return source_error_; }

  // The kind of the next value, after white space; nothing is consumed.
  JsonResult<JsonKind> peek();

  // Objects: begin_object consumes "{"; next_member then reads the next key and its ":", or
  // consumes the closing "}" and answers false. `first` is true until the first member is read.
  JsonStatus begin_object();
  JsonResult<bool> next_member(bool& first, std::string& key);
  // Arrays: begin_array consumes "["; next_element answers whether another element follows,
  // consuming "," or the closing "]".
  JsonStatus begin_array();
  JsonResult<bool> next_element(bool& first);

  JsonStatus read_string(std::string& out);
  JsonResult<JsonNumber> read_number();
  JsonResult<bool> read_boolean();
  JsonStatus read_null();
  // Reads and drops the next value, checking its syntax.
  JsonStatus skip_value();
  // Consumes the next value and describes it for a type error: "map", "sequence", "string",
  // "integer `5`", "floating point `1.5`", "boolean `true`", "null".
  JsonResult<std::string> describe_value();
  // Only white space may follow the document's value.
  JsonStatus finish();

  // The description followed by " at line L column C" for the reader's current position.
  std::string error(std::string_view description) const { return error_at(description, pos_); }

 private:
  std::string error_at(std::string_view description, std::size_t consumed) const;
  // Whether n more bytes are at hand from pos_ on, reading the stream as needed.
  bool have(std::size_t n) { return text_.size() - pos_ >= n || refill(n); }
  bool more() { return have(1); }
  // Drops the text before the token being read (or before pos_) and reads the next chunk.
  bool refill(std::size_t n);
  void drop_front(std::size_t count);
  JsonResult<JsonNumber> scan_number();
  void skip_space();
  JsonStatus expect_byte(char byte, std::string_view description);
  JsonStatus read_literal(std::string_view word);
  JsonResult<std::uint32_t> read_hex4();
  JsonStatus read_escape(std::string& out);

  std::string_view text_;  // all the text, or the window of a stream
  std::size_t pos_ = 0;
  std::string scratch_;
  // A stream: its window holds the text from the first byte of the token being read (token_,
  // when one is), so that the token stays in one piece; what lies before is dropped, counted in
  // lines for the error positions.
  ByteReader* source_ = nullptr;
  std::string window_;
  std::size_t token_ = std::string_view::npos;
  bool source_ended_ = false;
  std::optional<std::error_code> source_error_;
  std::uint64_t dropped_ = 0;
  std::uint64_t dropped_lines_ = 0;
  std::optional<std::uint64_t> dropped_last_newline_;
};

// A short form of a text for an error message: at most 32 bytes, cut at a character boundary.
std::string json_excerpt(std::string_view text);

}  // namespace kovra
