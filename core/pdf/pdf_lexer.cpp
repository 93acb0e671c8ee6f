/*
 * Reads PDF syntax into PdfObject values with one cursor, position_, that moves through the data.
 * parse() skips white space, picks a routine by the first character, and arrays and dictionaries
 * call parse() again one level deeper. Each parse() call is charged to the budget before anything
 * is built, and names and strings are charged again for their decoded bytes. A keyword, unsigned
 * number or reference tail that does not match leaves its token unread, so a caller can try
 * something else; a failed parse() leaves the cursor where reading stopped.
 */
#include "core/pdf/pdf_lexer.hpp"

#include <charconv>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/pdf/pdf_filters.hpp"

namespace kovra {

namespace {

// Callers test the result for a negative value, so -1 must stay the answer for every other
// character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number without exponent, as PDF writes reals; digits beyond the nineteenth only
// scale the value.
float real_value(std::string_view text) {
  // parse_number has already removed a leading plus, so only minus is handled. "-12.50" gives
  // mantissa 1250 and scale -2, hence 1250 / 100 and then -12.5; text without digits gives zero.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::uint64_t mantissa = 0;
  int scale = 0;
  int digits = 0;
  bool fraction = false;
  for (const char c : text) {
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (!pdf_is_digit(c)) break;
    // Nineteen decimal digits always fit in 64 unsigned bits, twenty may not. Later digits before
    // the point each raise the scale by one, later ones after it are dropped.
    if (digits < 19) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;
    }
  }
  const double magnitude = std::pow(10.0, std::abs(scale));
  // A negative scale divides by a power of ten instead of multiplying by its inverse, because 0.01
  // and the like have no exact binary form.
  const double value = scale < 0 ? static_cast<double>(mantissa) / magnitude : static_cast<double>(mantissa) * magnitude;
  return static_cast<float>(negative ? -value : value);
}

// Repeated keys keep their first value. A hash of the keys keeps this linear however many keys
// a hostile dictionary holds.
void drop_repeated_keys(std::vector<PdfDictionaryEntry>& entries) {
  // The set holds views of the key strings, which moving an entry would invalidate. All repeats
  // are therefore flagged first, and the set is gone before the second loop moves anything.
  std::vector<bool> repeated(entries.size());
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) repeated[i] = !seen.insert(entries[i].key).second;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (repeated[i]) continue;
    // Survivors slide down in their old order: keys A, B, A end as A, B. The test avoids moving an
    // entry onto itself.
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

}  // namespace

void PdfLexer::skip_space() {
  while (position_ < data_.size()) {
    const char c = data_[position_];
    // A comment runs up to its line end, which the next round then skips as white space.
    if (c == '%') {
      while (position_ < data_.size() && data_[position_] != '\n' && data_[position_] != '\r') ++position_;
    } else if (pdf_is_space(c)) {
      ++position_;
    } else {
      return;
    }
  }
}

// White space before the keyword stays consumed even when the keyword does not match.
bool PdfLexer::take_keyword(std::string_view keyword) {
  skip_space();
  if (data_.substr(position_, keyword.size()) != keyword) return false;
  const std::size_t end = position_ + keyword.size();
  // The match must end at white space, a delimiter or the end of data; otherwise "R" would be
  // found in "RG".
  if (end < data_.size() && pdf_is_regular(data_[end])) return false;
  position_ = end;
  return true;
}

// Skips no white space first, so at a space or delimiter the result is empty and the cursor stays
// put. The view points into the lexer's data and lives no longer than that.
std::string_view PdfLexer::take_word() {
  const std::size_t start = position_;
  while (position_ < data_.size() && pdf_is_regular(data_[position_])) ++position_;
  return data_.substr(start, position_ - start);
}

void PdfLexer::skip_inline_image() {
  // Image data is binary and can hold the letters "EI" by chance, so a hit counts only with white
  // space before it and no regular character after it. Without such a hit the cursor goes to the
  // end of the data.
  for (std::size_t at = data_.find("EI", position_); at != std::string_view::npos; at = data_.find("EI", at + 2)) {
    const bool alone = at > 0 && pdf_is_space(data_[at - 1]) && (at + 2 >= data_.size() || !pdf_is_regular(data_[at + 2]));
    if (alone) {
      position_ = at + 2;
      return;
    }
  }
  position_ = data_.size();
}

std::optional<std::uint64_t> PdfLexer::take_unsigned() {
  skip_space();
  std::size_t end = position_;
  while (end < data_.size() && pdf_is_digit(data_[end]) && end - position_ < kPdfMaxNumberDigits) ++end;
  // The digits must be the whole token: "12.5" and "12abc" are refused, as is a number with more
  // digits than the limit, since its next digit is a regular character.
  if (end == position_ || (end < data_.size() && pdf_is_regular(data_[end]))) return std::nullopt;
  std::uint64_t value = 0;
  const auto parsed = std::from_chars(data_.data() + position_, data_.data() + end, value);
  // The digit limit still admits values too large for 64 bits; those fail here, before the cursor
  // moves past them.
  if (parsed.ec != std::errc{}) return std::nullopt;
  position_ = end;
  return value;
}

Result<PdfObject> PdfLexer::parse(std::size_t depth) {
  // Checked on entry, so recursion through arrays and dictionaries stops at a fixed depth whatever
  // the input holds.
  if (depth > kPdfMaxNesting) return std::unexpected(CoreError::limit("PDF objects nested too deeply"));
  // Values without text cost something too: "[null null]" is charged three times, once for the
  // array and once for each item.
  if (auto paid = charge(kPdfParsedValueCost); !paid) return std::unexpected(paid.error());
  skip_space();
  if (at_end()) return std::unexpected(CoreError::corrupted("unexpected end of PDF data"));
  const char c = data_[position_];
  if (c == '/') return parse_name();
  if (c == '(') return parse_literal();
  if (c == '[') return parse_array(depth);
  if (c == '<') {
    // "<<" has to be ruled out before a single "<" is taken as the start of a hexadecimal string.
    if (data_.substr(position_, 2) == "<<") return parse_dictionary(depth);
    return parse_hex();
  }
  if (pdf_is_digit(c) || c == '-' || c == '+' || c == '.') return parse_number();
  if (take_keyword("true")) return PdfObject(PdfBoolean{true});
  if (take_keyword("false")) return PdfObject(PdfBoolean{false});
  if (take_keyword("null")) return PdfObject(PdfNull{});
  return std::unexpected(CoreError::corrupted("unexpected PDF token at offset " + std::to_string(position_)));
}

Result<PdfDictionary> PdfLexer::parse_dictionary(std::size_t depth) {
  // The caller guarantees "<<" at the cursor; it is stepped over unchecked.
  position_ += 2;
  PdfDictionary dictionary;
  while (true) {
    skip_space();
    if (data_.substr(position_, 2) == ">>") {
      position_ += 2;
      // Repeats are removed once at the end, not searched for at each insertion. Their values have
      // been parsed and charged all the same.
      drop_repeated_keys(dictionary.entries);
      return dictionary;
    }
    if (at_end() || data_[position_] != '/') return std::unexpected(CoreError::corrupted("bad PDF dictionary key"));
    auto key = parse_name();
    if (!key) return std::unexpected(key.error());
    auto value = parse(depth + 1);
    if (!value) return std::unexpected(value.error());
    // parse_name yields a PdfName whenever it succeeds, so this std::get cannot throw.
    dictionary.entries.push_back({std::move(std::get<PdfName>(key->value).text), std::move(*value)});
  }
}

// Without a budget every charge succeeds.
Status PdfLexer::charge(std::uint64_t bytes) { return budget_ != nullptr ? budget_->charge(bytes) : Status{}; }

// The text is already decoded when it is charged, but decoding never makes it longer than the
// input it came from. A refused object is destroyed here.
Result<PdfObject> PdfLexer::charged(PdfObject object, std::size_t bytes) {
  if (auto done = charge(bytes); !done) return std::unexpected(done.error());
  return object;
}

Result<PdfObject> PdfLexer::parse_name() {
  ++position_;
  std::string text;
  while (position_ < data_.size() && pdf_is_regular(data_[position_])) {
    const char c = data_[position_++];
    // Both digits must exist and be hexadecimal: "A#20B" becomes "A B", while the "#" in "A#2" is
    // kept as an ordinary character.
    if (c == '#' && position_ + 1 < data_.size() && hex_digit(data_[position_]) >= 0 && hex_digit(data_[position_ + 1]) >= 0) {
      text += static_cast<char>(hex_digit(data_[position_]) * 16 + hex_digit(data_[position_ + 1]));
      position_ += 2;
    } else {
      text += c;
    }
  }
  // Taken before the call, because the order in which arguments are evaluated is not fixed and the
  // move could empty the text first.
  const std::size_t size = text.size();
  return charged(PdfName{std::move(text)}, size);
}

// Entered with the cursor just after the backslash.
void PdfLexer::take_escape(std::string& out) {
  if (at_end()) return;
  const char c = data_[position_++];
  switch (c) {
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    // A backslash before a line end continues the string on the next line and adds nothing; CR LF
    // counts as one line end.
    case '\r':
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
      return;
    case '\n': return;
    default: break;
  }
  if (c >= '0' && c <= '7') {
    int value = c - '0';
    // Up to three octal digits in all: "\053" gives 5 * 8 + 3 = 43, a plus sign, and a fourth
    // digit would be plain text.
    for (int i = 0; i < 2 && position_ < data_.size() && data_[position_] >= '0' && data_[position_] <= '7'; ++i) {
      value = value * 8 + (data_[position_++] - '0');
    }
    out += static_cast<char>(value & 0xFF);
    return;
  }
  // Any other character stands for itself without the backslash, which covers escaped parentheses
  // and the backslash.
  out += c;
}

Result<PdfObject> PdfLexer::parse_literal() {
  ++position_;
  std::string bytes;
  // Counts unclosed parentheses, so "(a(b)c)" yields "a(b)c". Escaped ones go through take_escape
  // and never reach the count.
  std::size_t open = 1;
  while (position_ < data_.size()) {
    const char c = data_[position_++];
    if (c == '\\') {
      take_escape(bytes);
      continue;
    }
    if (c == '(') ++open;
    if (c == ')' && --open == 0) {
      const std::size_t size = bytes.size();
      return charged(PdfLiteralString{std::move(bytes)}, size);
    }
    // An unescaped CR or CR LF in a string reads as a single LF.
    if (c == '\r') {
      if (position_ < data_.size() && data_[position_] == '\n') ++position_;
      bytes += '\n';
      continue;
    }
    bytes += c;
  }
  return std::unexpected(CoreError::corrupted("unterminated PDF string"));
}

Result<PdfObject> PdfLexer::parse_hex() {
  ++position_;
  std::string bytes;
  // The first digit of a pair waiting for its second, or -1.
  int high = -1;
  while (position_ < data_.size()) {
    const char c = data_[position_++];
    if (c == '>') {
      // A missing last digit counts as zero: "<90A>" gives the bytes 90 and A0.
      if (high >= 0) bytes += static_cast<char>(high * 16);
      const std::size_t size = bytes.size();
      return charged(PdfHexString{std::move(bytes)}, size);
    }
    if (pdf_is_space(c)) continue;
    const int value = hex_digit(c);
    if (value < 0) return std::unexpected(CoreError::corrupted("bad PDF hexadecimal string"));
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  return std::unexpected(CoreError::corrupted("unterminated PDF hexadecimal string"));
}

Result<PdfObject> PdfLexer::parse_array(std::size_t depth) {
  ++position_;
  PdfArray array;
  while (true) {
    skip_space();
    if (at_end()) return std::unexpected(CoreError::corrupted("unterminated PDF array"));
    if (data_[position_] == ']') {
      ++position_;
      return PdfObject(std::move(array));
    }
    auto item = parse(depth + 1);
    if (!item) return std::unexpected(item.error());
    array.items.push_back(std::move(*item));
  }
}

std::optional<PdfReference> PdfLexer::take_reference_tail(std::int64_t number) {
  // Only the "R" tells a reference from separate integers: "[1 2 R]" holds one item, "[1 2 3]"
  // three. On any mismatch the cursor returns to just after the first number, so the second is
  // read again as its own value.
  const std::size_t saved = position_;
  const auto generation = take_unsigned();
  if (number >= 0 && number <= kPdfMaxObjectNumber && generation && *generation <= 65535 && take_keyword("R")) {
    return PdfReference{static_cast<std::uint32_t>(number), static_cast<std::uint16_t>(*generation)};
  }
  position_ = saved;
  return std::nullopt;
}

Result<PdfObject> PdfLexer::parse_number() {
  std::size_t end = position_;
  bool real = false;
  while (end < data_.size() && end - position_ < kPdfMaxNumberDigits &&
         (pdf_is_digit(data_[end]) || data_[end] == '.' || ((data_[end] == '-' || data_[end] == '+') && end == position_))) {
    real = real || data_[end] == '.';
    ++end;
  }
  std::string_view text = data_.substr(position_, end - position_);
  position_ = end;
  while (position_ < data_.size() && (pdf_is_digit(data_[position_]) || data_[position_] == '.')) ++position_;
  // std::from_chars does not accept a plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!real) {
    std::int64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc{} && parsed.ptr == text.data() + text.size()) {
      if (auto reference = take_reference_tail(value)) return PdfObject(*reference);
      return PdfObject(value);
    }
  }
  // Reached by reals, by integers beyond 64 signed bits, which become an approximate float, and by
  // a lone sign, which becomes zero.
  const float value = real_value(text);
  return PdfObject(value);
}

// Runs without a budget and ignores text after the object.
Result<PdfObject> parse_pdf_object(std::string_view text) { return PdfLexer(text, 0).parse(0); }

}  // namespace kovra
