/*
 * Turns PDF pages into plain text: it lists a page's content streams, decodes them into one string
 * and walks the operations in it, where show operators add their strings and positioning operators
 * end the line. A single page is read against a budget of its own, a run of pages against one
 * budget for them together. In such a run the list of stream references is the key under which
 * pages share one text.
 */
#include "core/pdf/pdf_page_text.hpp"

#include <map>

#include "core/pdf/pdf_content.hpp"
#include "core/pdf/pdf_filters.hpp"
#include "core/pdf/pdf_text_string.hpp"

namespace kovra {
namespace {

// The content streams of a page by reference, in order.
std::vector<PdfReference> content_streams(const PdfFile& file, const PdfDictionary& page) {
  const PdfObject* contents = page.find("Contents");
  if (contents == nullptr) return {};
  std::vector<PdfReference> streams;
  const auto add = [&streams](const PdfObject& part) {
    if (const auto* reference = std::get_if<PdfReference>(&part.value)) streams.push_back(*reference);
  };
  // Contents may be an array, a reference to an array or a reference to one stream. A reference to
  // a stream resolves to null here, so the reference itself is what gets added.
  if (const auto* array = std::get_if<PdfArray>(&file.resolve(*contents).value)) {
    for (const PdfObject& part : array->items) add(part);
  } else {
    add(*contents);
  }
  return streams;
}

// The decoded content streams of a page, one after the other.
Result<std::string> page_content(const PdfFile& file, const std::vector<PdfReference>& streams, PdfMemoryBudget& budget) {
  std::string data;
  for (const PdfReference reference : streams) {
    const PdfIndirect* object = file.find(reference);
    const auto* stream = object != nullptr ? std::get_if<PdfStream>(object) : nullptr;
    if (stream == nullptr) continue;
    auto decoded = file.stream_data(*stream, &budget);
    if (!decoded) return std::unexpected(decoded.error());
    // Streams are joined by a line end, never followed by one: appending to a lone stream's
    // data would copy all of it.
    if (data.empty()) {
      data = std::move(*decoded);
    } else {
      data += '\n';
      data += *decoded;
    }
  }
  return data;
}

void append_shown(std::string& out, const PdfObject& operand) {
  // A TJ array mixes strings with spacing numbers, which match neither branch: [(Ko) -120 (vra)]
  // gives "Kovra". A string that cannot be decoded adds nothing.
  if (const std::string* bytes = pdf_string_bytes(operand)) out += decode_pdf_text_string(*bytes).value_or("");
  if (const auto* array = std::get_if<PdfArray>(&operand.value)) {
    for (const PdfObject& item : array->items) append_shown(out, item);
  }
}

bool shows_text(std::string_view name) { return name == "Tj" || name == "TJ" || name == "'" || name == "\""; }
bool moves_to_new_line(std::string_view name) {
  return name == "Td" || name == "TD" || name == "T*" || name == "Tm" || name == "BT" || name == "ET" ||
         name == "'" || name == "\"";
}

Result<std::string> text_of_streams(const PdfFile& file, const std::vector<PdfReference>& streams, PdfMemoryBudget& budget) {
  auto content = page_content(file, streams, budget);
  if (!content) return std::unexpected(content.error());
  std::string text;
  // The line end goes in before the string, so ' and ", which do both, start their text on the new
  // line. Moves in a row add one line end: BT Td (A) Tj T* (B) Tj ET gives A, line end, B, line
  // end. The string is the last operand, as " puts two spacing numbers before it.
  const auto status = for_each_pdf_content_operation(*content, [&text](const PdfContentOperation& operation) {
    if (moves_to_new_line(operation.name) && !text.empty() && text.back() != '\n') text += '\n';
    if (shows_text(operation.name) && !operation.operands.empty()) append_shown(text, operation.operands.back());
  });
  if (!status) return std::unexpected(status.error());
  return text;
}

// All the content a document's pages decode counts against one budget of the reader's size, so
// the time spent on page text stays linear in the file however its streams expand.
PdfMemoryBudget page_content_budget(const PdfFile& file) {
  return PdfMemoryBudget(pdf_memory_budget(file.source_size()), "PDF page contents");
}

}  // namespace

std::vector<const PdfDictionary*> pdf_pages(const PdfFile& file, std::size_t limit) {
  return pdf_page_tree(file, limit).pages;
}

Result<std::string> pdf_page_text(const PdfFile& file, const PdfDictionary& page) {
  PdfMemoryBudget budget = page_content_budget(file);
  return text_of_streams(file, content_streams(file, page), budget);
}

void for_each_pdf_page_text(const PdfFile& file, std::span<const PdfDictionary* const> pages,
                            const std::function<void(std::size_t, const Result<std::string>&)>& visit) {
  std::vector<std::vector<PdfReference>> streams;
  std::map<std::vector<PdfReference>, std::size_t> uses;
  for (const PdfDictionary* page : pages) ++uses[streams.emplace_back(content_streams(file, *page))];
  std::map<std::vector<PdfReference>, Result<std::string>> shared;
  PdfMemoryBudget budget = page_content_budget(file);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The visits still to come for this list of streams. With pages 0 and 2 sharing a list it
    // starts at 2: page 0 stores the text and page 2 finds it. A list used once is visited without
    // being stored. An error is shared like a text.
    std::size_t& left = uses[streams[i]];
    auto known = shared.find(streams[i]);
    if (known == shared.end()) {
      auto text = text_of_streams(file, streams[i], budget);
      if (left == 1) {
        visit(i, text);
        continue;
      }
      known = shared.emplace(streams[i], std::move(text)).first;
    }
    visit(i, known->second);
    // The erase has to follow the visit, which was handed a reference into the map.
    if (--left == 0) shared.erase(known);
  }
}
}  // namespace kovra
