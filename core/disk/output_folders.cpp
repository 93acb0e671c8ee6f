#include "core/disk/output_folders.hpp"

#include <vector>

#include "core/base/text.hpp"
#include "core/disk/selection.hpp"

namespace kovra {
namespace {

using NativeString = std::filesystem::path::string_type;

std::span<const std::byte> native_bytes(const std::filesystem::path& path) {
  return std::as_bytes(std::span(path.native()));
}

// The first `length` characters of a native path, as the sets hold paths.
std::span<const std::byte> prefix_bytes(const NativeString& text, std::size_t length) {
  return std::as_bytes(std::span(text.data(), length));
}

bool is_native_separator(NativeString::value_type c) {
  return c == NativeString::value_type('/') || c == std::filesystem::path::preferred_separator;
}

// The length of the parent of the path made of the first `length` characters: up to its last
// separator, with the separators before it; 0 when it has none.
std::size_t parent_length(const NativeString& text, std::size_t length) {
  while (length > 0 && !is_native_separator(text[length - 1])) --length;
  while (length > 0 && is_native_separator(text[length - 1])) --length;
  return length;
}

// Where the names below the folder of the first `length` characters begin.
std::size_t below(const NativeString& text, std::size_t length) {
  while (length < text.size() && is_native_separator(text[length])) ++length;
  return length;
}

// A symbolic link, junction or mount point, not what it names.
bool names_another_item(const std::filesystem::path& path) {
  const auto metadata = read_item_metadata(path, LinkMode::no_follow);
  return metadata && metadata->is_name_surrogate();
}

}  // namespace

void OutputFolders::add_root(const std::filesystem::path& root, bool made) {
  // "out/" and the parent of "out/a" must meet under one key.
  remember(root.has_filename() ? root : root.parent_path(), made);
}

Status OutputFolders::make(const std::filesystem::path& folder) {
  // The folders still to make, as the lengths of their paths within the folder's, deepest first:
  // a name thousands of folders deep costs a number per folder, not a path per folder.
  const NativeString& text = folder.native();
  const std::size_t root = folder.root_path().native().size();
  std::vector<std::size_t> missing;
  for (std::size_t length = text.size(); length > root && !met(prefix_bytes(text, length));
       length = parent_length(text, length)) {
    missing.push_back(length);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    const std::filesystem::path path(text.substr(0, *at));
    std::error_code error;
    const bool made = std::filesystem::create_directory(path, error);
    if (error) return fail(CoreError::io(error, path));
    // Writing on through a link or junction inside the destination would put files wherever it
    // points.
    if (!made && names_another_item(path)) return fail(CoreError::unsafe_path(path_to_utf8(path)));
    remember(path, made);
  }
  return {};
}

bool OutputFolders::made_here(const std::filesystem::path& folder) const { return made_.contains(native_bytes(folder)); }

bool OutputFolders::holds_folder(const std::filesystem::path& path) const {
  return keys_.contains(output_name_key(path));
}

std::optional<std::filesystem::path> OutputFolders::canonical(const std::filesystem::path& folder) {
  if (folder != last_folder_) {
    last_canonical_ = find_canonical(folder);
    last_folder_ = folder;
  }
  return last_canonical_;
}

std::optional<std::filesystem::path> OutputFolders::find_canonical(const std::filesystem::path& folder) {
  if (!met(folder)) return std::nullopt;
  // A folder made here is a real folder of that name: only the folder its run of made folders
  // hangs from is asked of the system, and the names below it follow. Walked up by lengths, so a
  // deep folder costs no path per level.
  const NativeString& text = folder.native();
  const std::size_t root = folder.root_path().native().size();
  std::size_t base = text.size();
  while (made_.contains(prefix_bytes(text, base))) {
    const std::size_t parent = parent_length(text, base);
    if (parent <= root || !met(prefix_bytes(text, parent))) break;
    base = parent;
  }
  if (base == text.size()) return asked_canonical(folder);
  if (const auto canonical = asked_canonical(std::filesystem::path(text.substr(0, base)))) {
    return *canonical / std::filesystem::path(text.substr(below(text, base)));
  }
  return asked_canonical(folder);
}

std::optional<std::filesystem::path> OutputFolders::asked_canonical(const std::filesystem::path& folder) {
  const auto [known, fresh] = asked_.try_emplace(folder.native());
  if (fresh) known->second = canonical_path(folder);
  return known->second;
}

bool OutputFolders::met(const std::filesystem::path& folder) const { return met(native_bytes(folder)); }

bool OutputFolders::met(std::span<const std::byte> native) const {
  return made_.contains(native) || found_.contains(native);
}

void OutputFolders::remember(const std::filesystem::path& folder, bool made) {
  if (met(folder)) return;
  (made ? made_ : found_).insert(native_bytes(folder));
  if (!made) found_list_.push_back(folder);
  keys_.insert(output_name_key(folder));
}

}  // namespace kovra
