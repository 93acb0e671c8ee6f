// PDF syntax from a position in a file: white space and comments, keywords, numbers, and the
// objects of the format (names, strings, arrays, dictionaries, references). The object reader
// and the content stream walk read through it. With a memory budget, every value parsed is
// charged to it, so a hostile file cannot make the parse claim more than the budget.
//
//   PdfLexer lexer(bytes, offset, &budget);
//   if (lexer.take_keyword("xref")) ...
//   auto object = lexer.parse(0);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/pdf/pdf_objects.hpp"

namespace kovra {

class PdfMemoryBudget;

inline constexpr std::size_t kPdfMaxNesting = 100;
inline constexpr std::uint32_t kPdfMaxObjectNumber = 8'388'607;
// A number's text is read up to this many characters.
inline constexpr std::size_t kPdfMaxNumberDigits = 32;
// What a parsed value costs beyond its text: an entry of a dictionary, the largest holder.
inline constexpr std::uint64_t kPdfParsedValueCost = sizeof(PdfDictionaryEntry);

constexpr bool pdf_is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
constexpr bool pdf_is_delimiter(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }
constexpr bool pdf_is_regular(char c) { return !pdf_is_space(c) && !pdf_is_delimiter(c); }
constexpr bool pdf_is_digit(char c) { return c >= '0' && c <= '9'; }

class PdfLexer {
 public:
  PdfLexer(std::string_view data, std::size_t position, PdfMemoryBudget* budget = nullptr)
      : data_(data), position_(position), budget_(budget) {}

  std::size_t position() const { return position_; }
  void seek(std::size_t position) { position_ = std::min(position, data_.size()); }
  bool at_end() const { return position_ >= data_.size(); }

  void skip_space();
  // The keyword at the position (after white space), consumed when it matches.
  bool take_keyword(std::string_view keyword);
  // A run of regular characters (an operator of a content stream).
  std::string_view take_word();
  // Past the data of an inline image: to the "EI" that stands alone after "ID".
  void skip_inline_image();
  std::optional<std::uint64_t> take_unsigned();
  // Errors: Corrupted where the syntax breaks off, Limit for nesting beyond kPdfMaxNesting and
  // for the budget.
  Result<PdfObject> parse(std::size_t depth);
  // At "<<".
  Result<PdfDictionary> parse_dictionary(std::size_t depth);

 private:
  Status charge(std::uint64_t bytes);
  Result<PdfObject> charged(PdfObject object, std::size_t bytes);
  Result<PdfObject> parse_name();
  void take_escape(std::string& out);
  Result<PdfObject> parse_literal();
  Result<PdfObject> parse_hex();
  Result<PdfObject> parse_array(std::size_t depth);
  // "N G R" after an integer N, or nothing.
  std::optional<PdfReference> take_reference_tail(std::int64_t number);
  Result<PdfObject> parse_number();

  std::string_view data_;
  std::size_t position_;
  PdfMemoryBudget* budget_;
};

// Parses one object of PDF syntax (no indirect object header), for tests and tools.
Result<PdfObject> parse_pdf_object(std::string_view text);

}  // namespace kovra
