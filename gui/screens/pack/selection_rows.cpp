/*
 * Turns gathered paths, and the facts the caller already looked up about them, into display text
 * without touching the disk. Invalid UTF-8 in a row's name and folder is replaced before the text
 * is sanitized for display.
 */
#include "gui/screens/pack/selection_rows.hpp"

#include <cassert>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/reports/page_builder.hpp"
#include "core/system/win.hpp"
#include "gui/flows/path_text.hpp"
#include "gui/flows/pack_summary.hpp"

namespace kovra::gui {

namespace {

constexpr CountWords kElementWords{"element", "elementy", "elementów"};

// The order of the tests decides: an unavailable item says so even when it is also marked as a
// folder, and a file of unknown size gets an empty cell.
std::string detail_of(const ItemFacts& facts) {
  if (facts.unavailable) return tr_owned("niedostępny");
  if (facts.folder) return tr_owned("folder");
  return facts.size ? format_size(*facts.size) : std::string();
}

}  // namespace

std::vector<SelectionRow> selection_rows(std::span<const std::string> paths, std::span<const ItemFacts> facts) {
  // The loop indexes facts by the position in paths, and assert compiles to nothing under NDEBUG,
  // so equal lengths are the caller's duty.
  assert(paths.size() == facts.size());
  std::vector<SelectionRow> rows;
  rows.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SelectionRow row;
    row.name = sanitize_report_text(replace_invalid_utf8(final_component(paths[i])));
    if (facts[i].folder) row.name += "\\";
    row.folder = sanitize_report_text(replace_invalid_utf8(parent_of(paths[i]).value_or("")));
    row.detail = detail_of(facts[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string pack_sources_title(std::size_t count) {
  return "Pakowanie: " + count_text(count, kElementWords, CountTranslation::None);
}

std::string pack_sources_text(std::span<const std::string> paths) {
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) text += "\r\n";
    text += sanitize_report_text(path);
  }
  return text;
}

}  // namespace kovra::gui
