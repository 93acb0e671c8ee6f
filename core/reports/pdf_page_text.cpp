/*
 * Lists the pages of a PDF and extracts the text they show. pdf_pages flattens the page tree from
 * the catalog, depth first, so pages come in document order. pdf_page_text joins the decoded
 * content streams of one page, runs through their operations, collects the strings shown and
 * starts a new line where the text position moves. The page pointers lead into the PdfFile, which
 * must outlive them.
 */
#include "core/reports/pdf_page_text.hpp"

#include <set>

#include "core/reports/pdf_text_string.hpp"

namespace kovra {
namespace {

bool is_named(const PdfDictionary& dictionary, std::string_view key, std::string_view name) {
  const PdfObject* value = dictionary.find(key);
  const auto* found = value != nullptr ? std::get_if<PdfName>(&value->value) : nullptr;
  return found != nullptr && found->text == name;
}

// One walk over one file; the page limit and the set of visited references hold across the whole
// recursion.
class PageWalk {
 public:
  PageWalk(const PdfFile& file, std::size_t limit) : file_(file), limit_(limit) {}

  void visit(const PdfObject* node, std::size_t depth) {
    if (pages_.size() >= limit_ || depth > kPdfPageTreeMaxDepth) return;
    if (const auto* reference = node != nullptr ? std::get_if<PdfReference>(&node->value) : nullptr) {
      // Recording a reference before following it ends cycles in the tree, and a page listed twice
      // is kept once.
      if (!seen_.insert(*reference).second) return;
    }
    const PdfDictionary* dictionary = file_.resolve_dictionary(node);
    if (dictionary == nullptr) return;
    const PdfObject* kids = dictionary->find("Kids");
    const auto* list = kids != nullptr ? std::get_if<PdfArray>(&file_.resolve(*kids).value) : nullptr;
    // A node without a Kids array counts as a page even if it has no Type, and one typed Page is
    // never descended into.
    if (list == nullptr || is_named(*dictionary, "Type", "Page")) {
      pages_.push_back(dictionary);
      return;
    }
    for (const PdfObject& kid : list->items) visit(&kid, depth + 1);
  }

  std::vector<const PdfDictionary*> pages() && { return std::move(pages_); }

 private:
  const PdfFile& file_;
  std::size_t limit_;
  std::set<PdfReference> seen_;
  std::vector<const PdfDictionary*> pages_;
};

// The decoded content streams of a page, one after the other.
Result<std::string> page_content(const PdfFile& file, const PdfDictionary& page) {
  const PdfObject* contents = page.find("Contents");
  if (contents == nullptr) return std::string();
  std::vector<PdfObject> parts{*contents};
  // Contents is either one stream or an array of them. A stream is not a PdfObject, so for a
  // single one the original reference stays as the only part.
  if (const auto* array = std::get_if<PdfArray>(&file.resolve(*contents).value)) parts = array->items;
  std::string data;
  for (const PdfObject& part : parts) {
    const auto* reference = std::get_if<PdfReference>(&part.value);
    const PdfIndirect* object = reference != nullptr ? file.find(*reference) : nullptr;
    const auto* stream = object != nullptr ? std::get_if<PdfStream>(object) : nullptr;
    if (stream == nullptr) continue;
    auto decoded = file.stream_data(*stream);
    // One stream that fails to decode fails the whole page.
    if (!decoded) return std::unexpected(decoded.error());
    data += *decoded;
    // The separator keeps tokens at the border of two streams from merging.
    data += '\n';
  }
  return data;
}

// Numbers in a TJ array only adjust spacing and are passed over: [(Ko) -20 (vra)] gives "Kovra".
void append_shown(std::string& out, const PdfObject& operand) {
  if (const std::string* bytes = pdf_string_bytes(operand)) out += decode_pdf_text_string(*bytes).value_or("");
  if (const auto* array = std::get_if<PdfArray>(&operand.value)) {
    for (const PdfObject& item : array->items) append_shown(out, item);
  }
}

// The two quote operators stand in both lists, since they move to the next line and then show
// text.
bool shows_text(std::string_view name) { return name == "Tj" || name == "TJ" || name == "'" || name == "\""; }
bool moves_to_new_line(std::string_view name) {
  return name == "Td" || name == "TD" || name == "T*" || name == "Tm" || name == "BT" || name == "ET" ||
         name == "'" || name == "\"";
}

}  // namespace

std::vector<const PdfDictionary*> pdf_pages(const PdfFile& file, std::size_t limit) {
  const PdfDictionary* catalog = file.resolve_dictionary(file.trailer().find("Root"));
  PageWalk walk(file, limit);
  if (catalog != nullptr) walk.visit(catalog->find("Pages"), 0);
  return std::move(walk).pages();
}

Result<std::string> pdf_page_text(const PdfFile& file, const PdfDictionary& page) {
  auto content = page_content(file, page);
  if (!content) return std::unexpected(content.error());
  std::string text;
  const auto status = for_each_pdf_content_operation(*content, [&text](const PdfContentOperation& operation) {
    // Several moves in a row give one line break, and none is put before the first text.
    if (moves_to_new_line(operation.name) && !text.empty() && text.back() != '\n') text += '\n';
    // The string is the last operand; the double-quote operator has two spacing numbers before it.
    if (shows_text(operation.name) && !operation.operands.empty()) append_shown(text, operation.operands.back());
  });
  if (!status) return std::unexpected(status.error());
  return text;
}

}  // namespace kovra
