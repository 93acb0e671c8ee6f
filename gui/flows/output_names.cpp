/*
 * Derives proposed names from paths as text and asks the file system only through the two
 * functions of NameProbe. default_output_name and default_extract_folder work out a base name and
 * pass it to unique_path, which numbers it until the probe finds nothing there.
 * with_archive_extension only swaps the suffix and does not check whether the result exists.
 * Nothing is created or reserved here, so a free name is free only at the moment of the check.
 */
#include "gui/flows/output_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/base/text.hpp"
#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

constexpr std::array<std::string_view, 10> kReplacedSuffixes = {"tar.gz", "tar.bz2", "tar.xz", "tar.zst", "kvip",
                                                                "kovra",  "zip",     "7z",     "tar",     "exe"};
// Matched one part at a time, so "tar.gz" needs no entry: "gz" is peeled off first, then "tar".
constexpr std::array<std::string_view, 14> kStrippedSuffixes = {"7z",  "gz",  "xz",  "zip", "rar",  "tar",  "tgz",
                                                                "bz2", "zst", "iso", "cab", "exe", "kvip", "kovra"};
constexpr std::uint32_t kLastNumber = 9999;

// Touches only A-Z, so the bytes of multi-byte UTF-8 characters and the length stay the same.
// Suffixes found in the lowered copy can therefore be cut from the original, which keeps its case.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

bool is_three_digits(std::string_view text) {
  // The size test comes first to keep the indexes in range; the casts are needed because isdigit
  // is undefined for negative char values.
  return text.size() == 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
         std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[2]));
}

bool is_stripped_suffix(std::string_view lower) {
  if (is_three_digits(lower)) return true;
  for (std::string_view suffix : kStrippedSuffixes) {
    if (lower == suffix) return true;
  }
  return false;
}

std::string stem_without_archive_suffix(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : kReplacedSuffixes) {
    if (lower.ends_with(std::string(".") + std::string(suffix))) {
      return std::string(name.substr(0, name.size() - suffix.size() - 1));
    }
  }
  return std::string(name);
}

// unique_path numbers a compound name before its last part ("dane.tar (2).gz"); when the format
// then changes, the number moves to the stem ("dane (2)") instead of the ".gz" staying inside the
// new name. Only the compressed TAR suffixes are compound.
std::optional<std::string> numbered_compound_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string last = ascii_lower(name.substr(dot + 1));
  if (last != "gz" && last != "bz2" && last != "xz" && last != "zst") return std::nullopt;
  const std::string_view before = name.substr(0, dot);
  const std::size_t open = before.rfind(" (");
  if (open == std::string_view::npos || !before.ends_with(')')) return std::nullopt;
  // For "dane.tar (2).gz", before is "dane.tar (2)" with 12 characters and open is 8, so this
  // takes 12 - 8 - 3 = 1 character, "2". The closing bracket lies after " (", so the subtraction
  // cannot wrap.
  const std::string_view number = before.substr(open + 2, before.size() - open - 3);
  // all_of is true for an empty range, so "()" has to be refused separately.
  if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const std::string_view tarred = before.substr(0, open);
  if (!ascii_lower(tarred).ends_with(".tar")) return std::nullopt;
  return std::string(tarred.substr(0, tarred.size() - 4)) + std::string(before.substr(open));
}

// The name before its last "."; the whole name without one or when its only "." leads it.
std::string_view file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string folder_of(std::string_view path) { return std::string(parent_of(path).value_or("")); }

std::string with_name(std::string_view path, std::string_view name) {
  // A path without a final component is itself the folder, and the name goes inside it.
  return final_component(path).empty() ? join_path(path, name) : join_path(folder_of(path), name);
}

}  // namespace

NameProbe system_name_probe() {
  NameProbe probe;
  probe.exists = [](std::string_view path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    return std::filesystem::exists(std::filesystem::symlink_status(path_from_utf8(path), error));
  };
  probe.full_path = [](std::string_view path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path_from_utf8(path), error);
    return error ? std::string(path) : path_to_utf8(absolute);
  };
  return probe;
}

std::string with_archive_extension(std::string_view path, std::string_view ext) {
  const std::string_view name = final_component(path);
  // The numbered compound form wins, since the suffix list cannot match "dane.tar (2).gz"; with
  // "zip" that name becomes "dane (2).zip".
  const std::string stem = numbered_compound_stem(name).value_or(stem_without_archive_suffix(name));
  return with_name(path, stem + "." + std::string(ext));
}

std::string default_output_name(std::span<const std::string> paths, std::string_view ext, const NameProbe& probe) {
  // Made absolute first, so that a bare relative name also has a folder to be placed in and named
  // after.
  const std::string first = probe.full_path(paths.front());
  const std::string folder = std::string(parent_of(first).value_or(first));
  // base only views text held by first or folder, so both strings must outlive it.
  std::string_view base = paths.size() == 1 ? file_stem(final_component(first)) : final_component(folder);
  if (base.empty()) base = "archiwum";
  return unique_path(join_path(folder, std::string(base) + std::string(".") + std::string(ext)), probe);
}

std::string unique_path(std::string_view path, const NameProbe& probe) {
  if (!probe.exists(path)) return std::string(path);
  const std::string_view name = final_component(path);
  for (std::uint32_t n = 2; n <= kLastNumber; ++n) {
    // Each candidate is numbered from the original name, not from the previous candidate, so
    // numbers do not pile up.
    const std::string candidate = with_name(path, numbered_name(name, n));
    if (!probe.exists(candidate)) return candidate;
  }
  // With every number taken the caller receives a path that exists and has to be ready for that.
  return std::string(path);
}

std::string default_extract_folder(std::string_view archive, const NameProbe& probe) {
  std::string_view name = final_component(archive);
  if (name.empty()) name = "archiwum";
  // Traced on "paczka.kvip.001": "001" is three digits, "kvip" is listed, then no dot is left and
  // "paczka" remains. "raport.v2.zip" stops at "raport.v2". The test against 0 keeps a name such
  // as ".zip" from becoming empty.
  for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0; dot = name.rfind('.')) {
    if (!is_stripped_suffix(ascii_lower(name.substr(dot + 1)))) break;
    name = name.substr(0, dot);
  }
  return unique_path(join_path(folder_of(archive), name), probe);
}

std::string display_path(std::string_view path) {
  const std::string_view name = final_component(path);
  // Invalid bytes are replaced, so the result is for showing, not for opening the file.
  return replace_invalid_utf8(name.empty() ? path : name);
}

std::string format_duration(double seconds) {
  if (seconds < 60) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    std::string out(text);
    for (char& c : out) c = c == '.' ? ',' : c;
    return out;
  }
  // NaN fails the comparison with 60 and arrives here; it becomes 0 because converting it to an
  // integer is undefined. Fractions are dropped: 61.9 gives "1 min 1 s".
  const double whole = std::isnan(seconds) ? 0 : std::trunc(seconds);
  const auto minutes = static_cast<std::uint64_t>(whole / 60);
  const auto rest = static_cast<std::uint64_t>(std::fmod(whole, 60));
  return std::to_string(minutes) + " min " + std::to_string(rest) + " s";
}

}  // namespace kovra::gui
