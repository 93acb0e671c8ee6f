#include <windows.h>

#include <algorithm>
#include <memory>

#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint64_t join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }
std::uint64_t file_time_of(const FILETIME& time) { return join(time.dwHighDateTime, time.dwLowDateTime); }

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// Opens an item for its attributes only. FILE_READ_ATTRIBUTES is granted whatever share modes
// others hold; backup semantics opens folders too.
IoResult<UniqueHandle> open_attributes(const std::filesystem::path& path, DWORD extra_flags) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_system_error());
  return UniqueHandle(handle);
}

// Nothing when the file system reports no identifier (or an all-zero one).
std::optional<FileIdentity> identity_of(HANDLE handle) {
  FILE_ID_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) return std::nullopt;
  FileIdentity identity;
  identity.volume_serial = info.VolumeSerialNumber;
  static_assert(sizeof info.FileId.Identifier == sizeof identity.file_id);
  std::copy(std::begin(info.FileId.Identifier), std::end(info.FileId.Identifier), identity.file_id.begin());
  if (std::all_of(identity.file_id.begin(), identity.file_id.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace

IoResult<ItemMetadata> read_item_metadata(const std::filesystem::path& path, LinkMode links) {
  auto handle = open_attributes(path, links == LinkMode::no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (!handle) return std::unexpected(handle.error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle->get(), &info)) return std::unexpected(last_system_error());
  ItemMetadata metadata;
  metadata.attributes = info.dwFileAttributes;
  metadata.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  metadata.created = file_time_of(info.ftCreationTime);
  metadata.modified = file_time_of(info.ftLastWriteTime);
  metadata.links = info.nNumberOfLinks;
  if ((metadata.attributes & kAttributeReparsePoint) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle->get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return std::unexpected(last_system_error());
    }
    metadata.reparse_tag = tag.ReparseTag;
  }
  return metadata;
}

IoResult<std::vector<ListedItem>> list_folder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW data{};
  const std::filesystem::path pattern = folder / L"*";
  UniqueFind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH));
  std::vector<ListedItem> items;
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    // A drive's root has no "." and "..": an empty root lists nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return items;
    return std::unexpected(last_system_error());
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    ItemMetadata metadata;
    metadata.attributes = data.dwFileAttributes;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) metadata.reparse_tag = data.dwReserved0;
    metadata.size = join(data.nFileSizeHigh, data.nFileSizeLow);
    metadata.created = file_time_of(data.ftCreationTime);
    metadata.modified = file_time_of(data.ftLastWriteTime);
    items.push_back({std::filesystem::path(name), metadata});
  } while (FindNextFileW(find.get(), &data));
  return items;
}

// The system's own rule, not std::filesystem::absolute: the C++ library reads "\\?\C:\x" as
// a path relative to the current drive and puts that drive in front of it. GetFullPathNameW
// leaves verbatim paths as they are and resolves "." and ".." in all others.
IoResult<std::filesystem::path> full_path(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
    if (length == 0) return std::unexpected(last_system_error());
    const bool fits = length < text.size();
    text.resize(length);
    if (fits) break;
  }
  // "C:\" and "\\?\C:\" keep the separator that makes them a drive's root.
  if (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') && text[text.size() - 2] != L':' &&
         text[text.size() - 2] != L'\\') {
    text.pop_back();
  }
  return std::filesystem::path(std::move(text));
}

std::string path_text_key(const std::filesystem::path& path) { return unicode_lower(path_to_utf8(path)); }

bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_text_key(a) == path_text_key(b);
}

Result<std::optional<FileIdentity>> reject_non_regular_file(const std::filesystem::path& path) {
  auto handle = open_attributes(path, 0);
  if (!handle) return fail(CoreError::io(handle.error()));
  if (GetFileType(handle->get()) != FILE_TYPE_DISK) {
    return fail(CoreError::invalid_input(std::string(kNotRegularFileMessage)));
  }
  return identity_of(handle->get());
}

IoResult<std::optional<FileIdentity>> read_item_identity(const std::filesystem::path& path) {
  auto handle = open_attributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return std::unexpected(handle.error());
  return identity_of(handle->get());
}

}  // namespace kovra
