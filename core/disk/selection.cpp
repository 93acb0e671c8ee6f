#include "core/disk/selection.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

constexpr std::string_view kDeviceNameMessage = "Nie można dodawać urządzeń ani potoków jako plików.";
constexpr std::string_view kLinkMessage =
    "Do archiwum dodaj plik lub folder docelowy, zamiast dowiązania symbolicznego.";
constexpr std::string_view kFilesOnlyMessage = "Dodaj pliki, nie foldery.";

// The classic path limit: a display form at least this long would need the verbatim prefix.
constexpr std::size_t kClassicPathUnits = 260;

// Path texts are handled in the platform's own code units (UTF-16 on Windows, bytes natively),
// so that no conversion can change a path on its way through.
using NativeChar = std::filesystem::path::value_type;
using NativeView = std::basic_string_view<NativeChar>;

bool is_separator(NativeChar c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(NativeChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

NativeChar ascii_upper(NativeChar c) { return c >= 'a' && c <= 'z' ? static_cast<NativeChar>(c - 'a' + 'A') : c; }

// ASCII comparison of native text with a literal, letter case ignored when asked.
bool text_equals(NativeView text, std::string_view ascii, bool ignore_case = false) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto expected = static_cast<NativeChar>(static_cast<unsigned char>(ascii[i]));
    const NativeChar got = text[i];
    if (ignore_case ? ascii_upper(got) != ascii_upper(expected) : got != expected) return false;
  }
  return true;
}

bool starts_with(NativeView text, std::string_view ascii) {
  return text.size() >= ascii.size() && text_equals(text.substr(0, ascii.size()), ascii);
}

// The next component of a network path (after "\\server\" or "\\?\UNC\server\"), ending at a
// separator: both kinds in ordinary paths, only "\" in verbatim ones.
NativeView next_component(NativeView& rest, bool verbatim) {
  std::size_t end = 0;
  while (end < rest.size() && !(verbatim ? rest[end] == '\\' : is_separator(rest[end]))) ++end;
  const NativeView component = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return component;
}

bool is_refused_share(NativeView share) {
  return text_equals(share, "pipe", true) || text_equals(share, "mailslot", true) ||
         text_equals(share, "ipc$", true);
}

// UTF-16 length of native text: natively every valid UTF-8 sequence of four bytes is a
// surrogate pair, every other character or stray byte one unit.
std::size_t utf16_units(NativeView text) {
  if constexpr (sizeof(NativeChar) == 2) {
    return text.size();
  } else {
    std::size_t units = 0;
    for (const NativeChar c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte & 0xC0) != 0x80) ++units;  // a lead byte or ASCII starts a character
      if ((byte & 0xF8) == 0xF0) ++units;  // four-byte sequences need two units
    }
    return units;
  }
}

bool is_reserved_device_stem(NativeView stem) {
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view name : kFixed) {
    if (text_equals(stem, name, true)) return true;
  }
  if (stem.size() == 4 && (text_equals(stem.substr(0, 3), "COM", true) || text_equals(stem.substr(0, 3), "LPT", true))) {
    return stem[3] >= '0' && stem[3] <= '9';
  }
  return false;
}

// A candidate display path must mean to the system exactly what its verbatim form meant: the
// ordinary path parser trims trailing dots and spaces and turns device stems into devices.
bool means_the_same_without_prefix(NativeView candidate) {
  NativeView rest = candidate;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(NativeChar('\\')), rest.size());
    const NativeView piece = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (piece.empty()) continue;
    if (piece.back() == ' ' || piece.back() == '.') return false;
    if (is_reserved_device_stem(piece.substr(0, piece.find(NativeChar('.'))))) return false;
  }
  return utf16_units(candidate) < kClassicPathUnits;
}

// The components of a path for comparison: a leading separator counts as a root component,
// other empty and "." components are dropped.
std::vector<NativeView> components_of(const std::filesystem::path& path) {
  const NativeView text = path.native();
  std::vector<NativeView> out;
  if (!text.empty() && is_separator(text.front())) out.push_back(text.substr(0, 0));
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const NativeView piece = text.substr(at, end - at);
    if (!piece.empty() && !text_equals(piece, ".")) out.push_back(piece);
    at = end + 1;
  }
  return out;
}

std::string limit_text(std::size_t max_entries) {
  return "Maksymalnie " + std::to_string(max_entries) + " elementów na liście.";
}

// Same item: by identity when both sides have one, else by path.
bool is_duplicate(const Selection& selection, std::size_t i, const std::filesystem::path& path,
                  const std::optional<FileIdentity>& identity) {
  if (identity && selection.identities[i]) return *identity == *selection.identities[i];
  return same_path_components(path, selection.paths[i]);
}

bool inside_selected_folder(const Selection& selection, const std::filesystem::path& path) {
  for (std::size_t i = 0; i < selection.paths.size(); ++i) {
    if (selection.folders[i] && path_within(path, selection.paths[i])) return true;
  }
  return false;
}

// Removes the entries that lie inside the new folder, keeping the order of the rest.
std::size_t remove_contained(Selection& selection, const std::filesystem::path& folder) {
  Selection kept;
  for (std::size_t i = 0; i < selection.paths.size(); ++i) {
    if (path_within(selection.paths[i], folder)) continue;
    kept.paths.push_back(std::move(selection.paths[i]));
    kept.identities.push_back(selection.identities[i]);
    kept.folders.push_back(selection.folders[i]);
  }
  const std::size_t removed = selection.paths.size() - kept.paths.size();
  selection = std::move(kept);
  return removed;
}

// The front end keeps the three lists itself; lists of unequal length are evened out to the paths
// (an unknown identity is nothing, an unknown folder flag false) rather than read past their end.
void even_out(Selection& selection) {
  selection.identities.resize(selection.paths.size());
  selection.folders.resize(selection.paths.size(), false);
}

// Where a new path lands: its display form, identity and folder flag, or the reason it is refused.
struct CheckedPath {
  std::filesystem::path display;
  std::optional<FileIdentity> identity;
  bool folder = false;
};

Result<CheckedPath> check_new_path(const std::filesystem::path& path, bool files_only) {
  if (auto refused = reject_device_name(path); !refused) return fail(refused.error());
  if (!files_only) {
    auto own = read_item_metadata(path, LinkMode::no_follow);
    if (!own) return fail(CoreError::io(own.error()));
    if (own->is_name_surrogate()) return fail(CoreError::invalid_input(std::string(kLinkMessage)));
  }
  auto canonical = resolve_final_path(path);
  if (!canonical) return fail(CoreError::io(canonical.error()));
  CheckedPath checked;
  checked.display = strip_verbatim_prefix(*canonical);
  if (auto refused = reject_device_name(checked.display); !refused) return fail(refused.error());
  auto metadata = read_item_metadata(checked.display, LinkMode::follow);
  if (!metadata) return fail(CoreError::io(metadata.error()));
  checked.folder = metadata->is_real_folder();
  if (files_only && (metadata->is_folder() || metadata->is_name_surrogate())) {
    return fail(CoreError::invalid_input(std::string(kFilesOnlyMessage)));
  }
  auto identity = reject_non_regular_file(checked.display);
  if (!identity) return fail(identity.error());
  checked.identity = *identity;
  return checked;
}

// A current entry's folder flag; any failure reads as "not a folder".
bool is_real_folder(const std::filesystem::path& path) {
  auto metadata = read_item_metadata(path, LinkMode::follow);
  return metadata && metadata->is_real_folder();
}

}  // namespace

bool is_plain_file(const std::filesystem::path& path) {
  const auto metadata = read_item_metadata(path, LinkMode::no_follow);
  return metadata && !metadata->is_folder() && !metadata->is_name_surrogate() && !metadata->special;
}

std::string system_error_text(std::error_code code) {
  std::string text = code.message();
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Status reject_device_name(const std::filesystem::path& path) {
  const NativeView text = path.native();
  const auto refuse = [] { return fail(CoreError::invalid_input(std::string(kDeviceNameMessage))); };
  if (text.size() < 2 || !is_separator(text[0]) || !is_separator(text[1])) return {};
  NativeView rest = text.substr(2);
  // "\\?\" keeps its meaning only with backslashes; "//?/" and the like are device paths.
  if (starts_with(text, "\\\\?\\")) {
    rest = text.substr(4);
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') return {};
    if (starts_with(rest, "UNC\\")) {
      rest.remove_prefix(4);
      next_component(rest, true);
      return is_refused_share(next_component(rest, true)) ? refuse() : Status{};
    }
    return refuse();
  }
  if (!rest.empty() && (rest[0] == '.' || rest[0] == '?') && (rest.size() == 1 || is_separator(rest[1]))) {
    return refuse();
  }
  const NativeView server = next_component(rest, false);
  const NativeView share = next_component(rest, false);
  if (!server.empty() && is_refused_share(share)) return refuse();
  return {};
}

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) {
  const NativeView text = path.native();
  std::basic_string<NativeChar> candidate;
  if (starts_with(text, "\\\\?\\UNC\\")) {
    candidate.assign(2, NativeChar('\\'));
    candidate.append(text.substr(8));
  } else if (starts_with(text, "\\\\?\\") && text.size() >= 7 && is_ascii_letter(text[4]) && text[5] == ':' &&
             text[6] == '\\') {
    candidate.assign(text.substr(4));
  } else {
    return path;
  }
  if (!means_the_same_without_prefix(candidate)) return path;
  return std::filesystem::path(std::move(candidate));
}

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components_of(a) == components_of(b);
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return path_below(path, folder).has_value();
}

std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = components_of(path);
  const auto outer = components_of(folder);
  if (outer.size() > inner.size() || !std::equal(outer.begin(), outer.end(), inner.begin())) return std::nullopt;
  std::filesystem::path rest;
  for (std::size_t i = outer.size(); i < inner.size(); ++i) rest /= std::filesystem::path(inner[i]);
  return rest;
}

Result<std::size_t> selection_add_path_checked(Selection& selection, std::vector<std::filesystem::path> new_paths,
                                               bool files_only, std::size_t max_entries) {
  even_out(selection);
  std::size_t skipped = 0;
  for (std::filesystem::path& path : new_paths) {
    auto checked = check_new_path(path, files_only);
    if (!checked) return fail(std::move(checked.error()));
    bool duplicate = false;
    for (std::size_t i = 0; i < selection.paths.size() && !duplicate; ++i) {
      duplicate = is_duplicate(selection, i, checked->display, checked->identity);
    }
    if (duplicate || (!files_only && inside_selected_folder(selection, checked->display))) {
      ++skipped;
      continue;
    }
    if (!files_only && checked->folder) skipped += remove_contained(selection, checked->display);
    if (selection.paths.size() >= max_entries) return fail(CoreError::limit(limit_text(max_entries)));
    selection.paths.push_back(std::move(checked->display));
    selection.identities.push_back(checked->identity);
    selection.folders.push_back(checked->folder);
  }
  return skipped;
}

Result<SelectionAddResult> selection_add_paths(const std::vector<std::filesystem::path>& current,
                                               std::vector<std::filesystem::path> new_paths,
                                               bool files_only, std::size_t max_entries) {
  Selection selection;
  selection.paths = current;
  for (const std::filesystem::path& path : current) {
    auto identity = reject_non_regular_file(path);
    selection.identities.push_back(identity ? *identity : std::nullopt);
    selection.folders.push_back(is_real_folder(path));
  }
  auto skipped = selection_add_path_checked(selection, std::move(new_paths), files_only, max_entries);
  if (!skipped) return fail(std::move(skipped.error()));
  return SelectionAddResult{std::move(selection.paths), *skipped};
}

}  // namespace kovra
