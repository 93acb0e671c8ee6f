#include "core/disk/collect.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "core/base/text.hpp"
#include "core/disk/safe_path.hpp"
#include "core/disk/selection.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::string_view kNothingToPack = "Brak plikow do spakowania.";
constexpr std::string_view kSelectedLinkNote = " (dowiazanie symboliczne)";
constexpr std::string_view kInnerLinkNote = " (dowiazanie/punkt polaczenia)";
// Only natively: a device, FIFO or socket would block or never end when read as a file.
constexpr std::string_view kSpecialItemNote = " (urzadzenie lub potok)";
constexpr std::string_view kDriveNamePrefix = "dysk_";
constexpr std::string_view kUnsafeNamesMessage =
    "Tych nazw nie da sie zapisac w systemie Windows, a archiwum z nimi nie daloby sie rozpakowac. "
    "Zmien nazwy i spakuj ponownie:";

// A folder still to be listed, with the archive name it has.
struct PendingFolder {
  std::filesystem::path path;
  std::string name;
};

// Top-level names stay unique when letter case is ignored, as the archive will be unpacked onto
// file systems that ignore it.
std::string unique_top_level_name(const std::string& name, std::set<std::string>& taken) {
  std::string candidate = name;
  for (std::uint32_t n = 2; taken.contains(unicode_lower(candidate)); ++n) candidate = numbered_name(name, n);
  taken.insert(unicode_lower(candidate));
  return candidate;
}

PackEntry entry_of(std::filesystem::path source, std::string name, const ItemMetadata& metadata) {
  const bool folder = metadata.is_folder();
  return {std::move(source), std::move(name), folder ? 0 : metadata.size, metadata.created,
          metadata.modified, metadata.attributes, folder};
}

std::string note(const std::filesystem::path& path, std::string_view reason) { return name_text(path) + std::string(reason); }

bool is_excluded(const std::filesystem::path& path, const PackExclusions& exclusions) {
  return same_path_text(path, exclusions.target) || same_path_text(path, exclusions.temporary);
}

// The folder's items in archive order: by the bytes of their UTF-8 names, so "B" before "a".
std::vector<std::pair<std::string, ListedItem>> sorted_items(std::vector<ListedItem> items) {
  std::vector<std::pair<std::string, ListedItem>> named;
  named.reserve(items.size());
  for (ListedItem& item : items) named.emplace_back(name_text(item.name), std::move(item));
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return named;
}

// Depth first with an explicit stack, so deep trees do not grow the call stack: each folder's
// direct children first, then the contents of its first sub-folder, and so on.
void walk_folder(PendingFolder root, const PackExclusions& exclusions, std::vector<PackEntry>& entries,
                 std::vector<std::string>& skipped) {
  std::vector<PendingFolder> stack;
  stack.push_back(std::move(root));
  while (!stack.empty()) {
    PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    auto listed = list_folder(folder.path);
    if (!listed) {
      skipped.push_back(name_text(folder.path) + " (" + system_error_text(listed.error()) + ")");
      continue;
    }
    std::vector<PendingFolder> subfolders;
    for (auto& [text, item] : sorted_items(std::move(*listed))) {
      std::filesystem::path full = folder.path / item.name;
      if (is_excluded(full, exclusions)) continue;
      if (item.metadata.is_name_surrogate()) {
        skipped.push_back(note(full, kInnerLinkNote));
        continue;
      }
      if (item.metadata.special) {
        skipped.push_back(note(full, kSpecialItemNote));
        continue;
      }
      std::string name = folder.name + "/" + text;
      if (item.metadata.is_folder()) subfolders.push_back({full, name});
      entries.push_back(entry_of(std::move(full), std::move(name), item.metadata));
    }
    std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(stack));
  }
}

// One selection item: its entry and, for a folder, everything under it.
Status collect_item(const std::filesystem::path& item, const PackExclusions& exclusions,
                    std::set<std::string>& taken, std::vector<PackEntry>& entries, std::vector<std::string>& skipped) {
  if (item.empty()) return fail(CoreError::io(std::make_error_code(std::errc::invalid_argument)));
  auto absolute = full_path(item);
  if (!absolute) return fail(CoreError::io(absolute.error()));
  auto metadata = read_item_metadata(*absolute, LinkMode::no_follow);
  if (!metadata) {
    return fail(CoreError::invalid_input("Nie mozna odczytac " + name_text(*absolute) + ": " +
                                         system_error_text(metadata.error())));
  }
  if (metadata->is_name_surrogate()) {
    skipped.push_back(note(*absolute, kSelectedLinkNote));
    return {};
  }
  if (metadata->special) {
    skipped.push_back(note(*absolute, kSpecialItemNote));
    return {};
  }
  std::string name = unique_top_level_name(top_level_name(*absolute), taken);
  entries.push_back(entry_of(*absolute, name, *metadata));
  if (metadata->is_folder()) walk_folder({std::move(*absolute), std::move(name)}, exclusions, entries, skipped);
  return {};
}

// Judges only the name's last piece (its folders are entries of their own) and its length where
// it first passes the limit, so a bad folder is listed once rather than with all it holds.
bool breaks_name_rules(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t parent_length = slash == std::string_view::npos ? 0 : slash;
  const bool first_too_long = name.size() > kMaxRelativeNameBytes && parent_length <= kMaxRelativeNameBytes;
  return first_too_long || !is_safe_name_piece(name.substr(slash == std::string_view::npos ? 0 : slash + 1));
}

// Every name that extraction would refuse, all listed in one refusal.
Status check_entry_names(const std::vector<PackEntry>& entries) {
  std::string listed;
  for (const PackEntry& entry : entries) {
    if (breaks_name_rules(entry.name)) listed += "\n  " + name_text(entry.source);
  }
  if (listed.empty()) return {};
  return fail(CoreError::invalid_input(std::string(kUnsafeNamesMessage) + listed));
}

}  // namespace

// A root whose text does not start with a drive letter (a network share, "/") gets X, so that no
// separator enters the name.
std::string top_level_name(const std::filesystem::path& absolute) {
  const std::string last = name_text(absolute.filename());
  if (!last.empty()) return last;
  const std::string text = name_text(absolute);
  const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z') ||
                                        is_ascii_digit(text[0]));
  return std::string(kDriveNamePrefix) + (letter ? text.substr(0, 1) : std::string("X"));
}

Result<std::vector<PackEntry>> collect_pack_entries(const std::vector<std::filesystem::path>& selection,
                                                    const PackExclusions& exclusions,
                                                    std::vector<std::string>& skipped) {
  std::vector<PackEntry> entries;
  std::set<std::string> taken;
  for (const std::filesystem::path& item : selection) {
    if (auto collected = collect_item(item, exclusions, taken, entries, skipped); !collected) {
      return fail(std::move(collected.error()));
    }
  }
  if (entries.empty()) return fail(CoreError::invalid_input(std::string(kNothingToPack)));
  if (auto named = check_entry_names(entries); !named) return fail(std::move(named.error()));
  return entries;
}

std::uint64_t total_entry_bytes(const std::vector<PackEntry>& entries) {
  std::uint64_t total = 0;
  for (const PackEntry& entry : entries) total += entry.size;
  return total;
}

PackEntryCounts count_pack_entries(const std::vector<PackEntry>& entries) {
  PackEntryCounts counts;
  for (const PackEntry& entry : entries) ++(entry.is_dir ? counts.dirs : counts.files);
  return counts;
}

}  // namespace kovra
