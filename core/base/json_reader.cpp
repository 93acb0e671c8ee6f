/*
 * Parses JSON step by step from a text in memory or from a byte source read through a sliding
 * window. The caller asks for the kind of the next value and then reads it, walking containers
 * with next_member and next_element. The methods share the cursor pos_; token_ marks the start of
 * a string run or number that must survive a refill. refill() discards consumed bytes and shifts
 * both offsets, while the dropped_ counters keep error positions counted from the start of the
 * input. Errors are returned as text with line and column, and finish() confirms that nothing but
 * whitespace is left.
 */
#include "core/base/json_reader.hpp"

#include <algorithm>
#include <bitset>
#include <span>

#include "core/base/text.hpp"

namespace kovra {

std::string json_excerpt(std::string_view text) {
  constexpr std::size_t kLongest = 32;
  if (text.size() <= kLongest) return std::string(text);
  // Steps back over UTF-8 continuation bytes so that no character is split: if byte 32 is the
  // second byte of a character, the cut moves to 31 and the whole character is left out.
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string JsonReader::error_at(std::string_view description, std::size_t consumed) const {
  consumed = std::min(consumed, text_.size());
  const std::string_view before = text_.substr(0, consumed);
  const auto newlines = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_newline = before.rfind('\n');
  const std::uint64_t at = dropped_ + consumed;
  std::uint64_t column = at;
  if (last_newline != std::string_view::npos) {
    column = consumed - last_newline - 1;
  } else if (dropped_last_newline_) {
    // The current line began in text that is already gone, so absolute offsets are used: with the
    // newline at 99, 120 bytes dropped and 5 consumed, the column is 125 - 99 - 1 = 25.
    column = at - *dropped_last_newline_ - 1;
  }
  return std::string(description) + " at line " + std::to_string(dropped_lines_ + newlines + 1) + " column " +
         std::to_string(column);
}

// Requires count to be no larger than pos_, nor than token_ when that is set, or the offsets would
// wrap. text_ still views the old window afterwards; refill() sets it again.
void JsonReader::drop_front(std::size_t count) {
  const std::string_view dropped = std::string_view(window_).substr(0, count);
  dropped_lines_ += static_cast<std::uint64_t>(std::count(dropped.begin(), dropped.end(), '\n'));
  if (const std::size_t newline = dropped.rfind('\n'); newline != std::string_view::npos) {
    // Needs the old dropped_ value, so it must run before the addition below; `dropped` itself is
    // a view that the erase would invalidate.
    dropped_last_newline_ = dropped_ + newline;
  }
  dropped_ += count;
  window_.erase(0, count);
  pos_ -= count;
  if (token_ != std::string_view::npos) token_ -= count;
}

// Tries to make n bytes available from pos_ on and tells whether it managed. Views taken from
// text_ before the call may no longer be valid after it, and indices change as well.
bool JsonReader::refill(std::size_t n) {
  if (source_ == nullptr) return false;
  // npos is the largest value, so without a marked token the minimum is pos_ and everything
  // consumed goes.
  drop_front(std::min(pos_, token_));
  // A read may return less than a chunk, so the loop goes on until n bytes are there or the source
  // ends.
  while (!source_ended_ && window_.size() - pos_ < n) {
    const std::size_t held = window_.size();
    window_.resize(held + kStreamChunk);
    auto read = source_->read(std::as_writable_bytes(std::span(window_).subspan(held)));
    window_.resize(held + (read ? *read : 0));
    if (!read) source_error_ = read.error();
    // A failed read counts as the end of the input, so parsing stops with an EOF message while
    // source_error_ keeps the real cause.
    source_ended_ = !read || *read == 0;
  }
  // Erasing and resizing can move the characters, so the view has to be taken anew.
  text_ = window_;
  return window_.size() - pos_ >= n;
}

void JsonReader::skip_space() {
  while (more()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

// At the end of the input the position is pos_, as there is no offending byte to count; on a
// mismatch it is pos_ + 1.
JsonStatus JsonReader::expect_byte(char byte, std::string_view description) {
  skip_space();
  if (!more()) return std::unexpected(error_at("EOF while parsing a value", pos_));
  if (text_[pos_] != byte) return std::unexpected(error_at(description, pos_ + 1));
  ++pos_;
  return {};
}

// Skips whitespace but leaves the value unread. Only its first byte is examined, so "tru" is
// reported as a Boolean and fails when it is read.
JsonResult<JsonKind> JsonReader::peek() {
  skip_space();
  if (!more()) return std::unexpected(error_at("EOF while parsing a value", pos_));
  const char c = text_[pos_];
  switch (c) {
    case '{': return JsonKind::Object;
    case '[': return JsonKind::Array;
    case '"': return JsonKind::String;
    case 't':
    case 'f': return JsonKind::Boolean;
    case 'n': return JsonKind::Null;
    default:
      if (c == '-' || is_ascii_digit(c)) return JsonKind::Number;
      return std::unexpected(error_at("expected value", pos_ + 1));
  }
}

JsonStatus JsonReader::begin_object() { return expect_byte('{', "expected `{`"); }
JsonStatus JsonReader::begin_array() { return expect_byte('[', "expected `[`"); }

// The caller starts with first = true and passes the same variable each time. On true the cursor
// is behind the colon, so the value must be read or skipped before the next call; false means the
// closing brace was consumed.
JsonResult<bool> JsonReader::next_member(bool& first, std::string& key) {
  constexpr std::string_view kEof = "EOF while parsing an object";
  skip_space();
  if (!more()) return std::unexpected(error_at(kEof, pos_));
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error_at("expected `,` or `}`", pos_ + 1));
    ++pos_;
    skip_space();
    if (!more()) return std::unexpected(error_at(kEof, pos_));
    c = text_[pos_];
    // A comma promises another member, so {"a":1,} is refused here, while an empty {} has already
    // returned above.
    if (c == '}') return std::unexpected(error_at("trailing comma", pos_ + 1));
  }
  if (c != '"') return std::unexpected(error_at("key must be a string", pos_ + 1));
  first = false;
  if (auto status = read_string(key); !status) return std::unexpected(std::move(status.error()));
  skip_space();
  if (!more()) return std::unexpected(error_at(kEof, pos_));
  if (text_[pos_] != ':') return std::unexpected(error_at("expected `:`", pos_ + 1));
  ++pos_;
  return true;
}

// Works like next_member without a key. In [,1] the first call returns true with the cursor on the
// comma, and the value read that follows rejects it.
JsonResult<bool> JsonReader::next_element(bool& first) {
  constexpr std::string_view kEof = "EOF while parsing a list";
  skip_space();
  if (!more()) return std::unexpected(error_at(kEof, pos_));
  if (text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return std::unexpected(error_at("expected `,` or `]`", pos_ + 1));
    ++pos_;
    skip_space();
    if (!more()) return std::unexpected(error_at(kEof, pos_));
    if (text_[pos_] == ']') return std::unexpected(error_at("trailing comma", pos_ + 1));
  }
  first = false;
  return true;
}

// Copies the string in runs of ordinary bytes, with escapes decoded between them. After a failure
// `out` may hold the part read so far.
JsonStatus JsonReader::read_string(std::string& out) {
  out.clear();
  if (auto status = expect_byte('"', "expected a string"); !status) return status;
  for (;;) {
    // Marks the start of the run so that a refill during the scan keeps its bytes. Both offsets
    // may shift together, which is why the view is made only after the loop.
    token_ = pos_;
    while (more()) {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      ++pos_;
    }
    // A run ends only at an ASCII byte, which never lies inside a multi-byte character, so
    // each run must be valid UTF-8 on its own.
    const std::string_view run = text_.substr(token_, pos_ - token_);
    // From here a refill may drop the run, so it has to be checked and appended before more() is
    // called again.
    token_ = std::string_view::npos;
    if (!is_valid_utf8(run)) return std::unexpected(error_at("invalid unicode code point", pos_));
    out.append(run);
    if (!more()) return std::unexpected(error_at("EOF while parsing a string", pos_));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    // The scan stops at a quote, a backslash or a byte below 0x20, so only the last is left here.
    if (c != '\\') {
      return std::unexpected(
          error_at("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1));
    }
    ++pos_;
    if (auto status = read_escape(out); !status) return status;
  }
}

// Each digit moves the value up by four bits: "00e9" goes 0, 0, 14 and then 14 * 16 + 9 = 233.
JsonResult<std::uint32_t> JsonReader::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (!more()) return std::unexpected(error_at("EOF while parsing a string", pos_));
    const char c = text_[pos_++];
    std::uint32_t digit = 0;
    if (is_ascii_digit(c)) {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::unexpected(error_at("invalid escape", pos_));
    }
    value = value * 16 + digit;
  }
  return value;
}

// Called with the cursor just behind the backslash. It is advanced before the character is judged,
// so the error position includes that character.
JsonStatus JsonReader::read_escape(std::string& out) {
  if (!more()) return std::unexpected(error_at("EOF while parsing a string", pos_));
  const char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error_at("invalid escape", pos_));
  }
  auto code = read_hex4();
  if (!code) return std::unexpected(std::move(code.error()));
  // The second half of a surrogate pair has no meaning without the first half before it.
  if (is_low_surrogate(*code)) return std::unexpected(error_at("invalid unicode code point", pos_));
  if (is_high_surrogate(*code)) {
    if (!have(2) || text_.substr(pos_, 2) != "\\u") {
      return std::unexpected(error_at("lone leading surrogate in hex escape", pos_));
    }
    pos_ += 2;
    auto trail = read_hex4();
    if (!trail) return std::unexpected(std::move(trail.error()));
    if (!is_low_surrogate(*trail)) return std::unexpected(error_at("lone leading surrogate in hex escape", pos_));
    *code = join_surrogates(*code, *trail);
  }
  append_utf8(out, *code);
  return {};
}

// Clears the token mark in one place for all the ways scan_number can return. With a byte source
// the number's text is a view into the window, so use or copy it before reading on.
JsonResult<JsonNumber> JsonReader::read_number() {
  auto number = scan_number();
  token_ = std::string_view::npos;
  return number;
}

JsonResult<JsonNumber> JsonReader::scan_number() {
  skip_space();
  token_ = pos_;
  JsonNumber number;
  auto at_digit = [this] { return more() && is_ascii_digit(text_[pos_]); };
  // Tells a number that is cut off, such as "-" at the end of the input, from one with a wrong
  // byte, such as "-x".
  auto bad_number = [this] {
    if (!more()) return std::unexpected(error_at("EOF while parsing a value", pos_));
    return std::unexpected(error_at("invalid number", pos_ + 1));
  };

  if (more() && text_[pos_] == '-') {
    number.negative = true;
    ++pos_;
  }
  if (!at_digit()) return bad_number();
  // The digits before any point or exponent, without the sign; empty once they no longer fit 64
  // bits.
  std::optional<std::uint64_t> magnitude = 0;
  if (text_[pos_] == '0') {
    ++pos_;
    // JSON forbids leading zeros, so "01" fails at the 1, while "0" and "0.5" pass.
    if (at_digit()) return std::unexpected(error_at("invalid number", pos_ + 1));
  } else {
    while (at_digit()) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so nothing overflows: 18446744073709551615 still fits, and with
      // a final 6 the limit is one lower and the value is dropped.
      if (magnitude && *magnitude <= (UINT64_MAX - digit) / 10) {
        *magnitude = *magnitude * 10 + digit;
      } else {
        // Once empty it stays empty, but the scan continues so that the text covers the whole
        // number.
        magnitude.reset();
      }
      ++pos_;
    }
  }
  // Decided by spelling, not by value: 1.0 and 1e3 are not integers. The magnitude then covers
  // only the leading digits, 12 for 12.5.
  number.integer = true;
  if (more() && text_[pos_] == '.') {
    ++pos_;
    if (!at_digit()) return bad_number();
    while (at_digit()) ++pos_;
    number.integer = false;
  }
  if (more() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (more() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!at_digit()) return bad_number();
    while (at_digit()) ++pos_;
    number.integer = false;
  }
  number.magnitude = magnitude;
  number.text = text_.substr(token_, pos_ - token_);
  return number;
}

// Does not look at what follows the word: after "nullx" it succeeds and leaves the x to the next
// call.
JsonStatus JsonReader::read_literal(std::string_view word) {
  skip_space();
  for (const char expected : word) {
    if (!more()) return std::unexpected(error_at("EOF while parsing a value", pos_));
    if (text_[pos_] != expected) return std::unexpected(error_at("expected value", pos_ + 1));
    ++pos_;
  }
  return {};
}

JsonResult<bool> JsonReader::read_boolean() {
  skip_space();
  // Anything that does not start with t is checked against "false", so a value of another kind
  // gives the usual "expected value" error.
  const bool value = more() && text_[pos_] == 't';
  if (auto status = read_literal(value ? "true" : "false"); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return value;
}

JsonStatus JsonReader::read_null() { return read_literal("null"); }

JsonStatus JsonReader::skip_value() {
  // Iterative, so that a deeply nested value cannot exhaust the stack; the bit set remembers
  // which open containers are objects.
  std::bitset<kMaxSkipDepth> is_object;
  // The number of open containers; bit depth - 1 describes the innermost one.
  std::size_t depth = 0;
  bool just_opened = false;
  for (;;) {
    if (depth > 0) {
      // Only the step right after an opening bracket counts as first. In [[],1] the flag is false
      // again once the inner list closes, so the outer list requires its comma.
      bool first = just_opened;
      just_opened = false;
      const auto more = is_object[depth - 1] ? next_member(first, scratch_) : next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // Closing the outermost container ends the value; closing an inner one only completes an
        // item of its parent.
        if (--depth == 0) return {};
        continue;
      }
    }
    const auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    JsonStatus status;
    switch (*kind) {
      case JsonKind::Object:
      case JsonKind::Array:
        // Must come before the bit is written, as kMaxSkipDepth is one past the last valid index.
        // Exactly that many levels are accepted.
        if (depth == kMaxSkipDepth) return std::unexpected(error_at("recursion limit exceeded", pos_ + 1));
        is_object[depth++] = *kind == JsonKind::Object;
        just_opened = true;
        // peek() left the bracket unread, and next_member and next_element expect to start behind
        // it.
        ++pos_;
        continue;
      case JsonKind::String: status = read_string(scratch_); break;
      case JsonKind::Number: {
        const auto number = read_number();
        if (!number) status = std::unexpected(number.error());
        break;
      }
      case JsonKind::Boolean: {
        const auto value = read_boolean();
        if (!value) status = std::unexpected(value.error());
        break;
      }
      case JsonKind::Null: status = read_null(); break;
    }
    if (!status) return status;
    // Outside a container, a single scalar is the whole value.
    if (depth == 0) return {};
  }
}

// Names the next value for use in a message, such as "integer `12`". Scalars are read completely,
// which also checks them, but for an object or array the opening bracket stays unread.
JsonResult<std::string> JsonReader::describe_value() {
  const auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case JsonKind::Object: return std::string("map");
    case JsonKind::Array: return std::string("sequence");
    case JsonKind::String: {
      if (auto status = read_string(scratch_); !status) return std::unexpected(status.error());
      return std::string("string");
    }
    case JsonKind::Number: {
      const auto number = read_number();
      if (!number) return std::unexpected(number.error());
      return std::string(number->integer ? "integer `" : "floating point `") +
             json_excerpt(number->text) + "`";
    }
    case JsonKind::Boolean: {
      const auto value = read_boolean();
      if (!value) return std::unexpected(value.error());
      return std::string(*value ? "boolean `true`" : "boolean `false`");
    }
    case JsonKind::Null:
      if (auto status = read_null(); !status) return std::unexpected(status.error());
      return std::string("null");
  }
  return std::string("value");
}

// Call after the top-level value: whitespace may follow it, but a second value as in "1 2" is an
// error.
JsonStatus JsonReader::finish() {
  skip_space();
  if (more()) return std::unexpected(error_at("trailing characters", pos_ + 1));
  return {};
}

}  // namespace kovra
