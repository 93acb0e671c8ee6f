#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/disk/selection.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

std::uint64_t file_time_of(const struct statx_timestamp& time) {
  return file_time_from_unix(time.tv_sec, time.tv_nsec);
}

bool is_special(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// Windows attributes for a POSIX item: folders and links as Windows marks them, a file without
// write permission for its owner as read-only, and every file as changed since its last backup,
// as Windows marks files it writes.
ItemMetadata metadata_of(const struct statx& st) {
  ItemMetadata metadata;
  if (S_ISDIR(st.stx_mode)) {
    metadata.attributes = kAttributeDirectory;
  } else if (S_ISLNK(st.stx_mode)) {
    metadata.attributes = kAttributeReparsePoint;
    metadata.reparse_tag = kReparseTagSymlink;
  } else {
    metadata.attributes = kAttributeArchive;
    metadata.size = st.stx_size;
  }
  if ((st.stx_mode & S_IWUSR) == 0) metadata.attributes |= kAttributeReadOnly;
  if ((st.stx_mask & STATX_BTIME) != 0) metadata.created = file_time_of(st.stx_btime);
  metadata.modified = file_time_of(st.stx_mtime);
  metadata.special = is_special(st.stx_mode);
  metadata.links = st.stx_nlink;
  return metadata;
}

IoResult<ItemMetadata> statx_at(int folder, const char* name, int flags) {
  struct statx st{};
  if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return std::unexpected(last_system_error());
  }
  return metadata_of(st);
}

// Nothing when the system reports no inode.
std::optional<FileIdentity> identity_of(const struct stat& st) {
  if (st.st_ino == 0) return std::nullopt;
  FileIdentity identity;
  identity.volume_serial = static_cast<std::uint64_t>(st.st_dev);
  auto inode = static_cast<std::uint64_t>(st.st_ino);
  for (std::size_t i = 0; i < 8; ++i, inode >>= 8) identity.file_id[i] = static_cast<std::uint8_t>(inode & 0xFF);
  return identity;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

IoResult<ItemMetadata> read_item_metadata(const std::filesystem::path& path, LinkMode links) {
  return statx_at(AT_FDCWD, path.c_str(), links == LinkMode::no_follow ? AT_SYMLINK_NOFOLLOW : 0);
}

// The folder is opened without following a link in its last step, so a folder swapped for a link
// after it was listed is not walked into.
IoResult<std::vector<ListedItem>> list_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_system_error());
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const std::error_code error = last_system_error();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<ListedItem> items;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto metadata = statx_at(::dirfd(dir.get()), entry->d_name, AT_SYMLINK_NOFOLLOW);
    if (!metadata) continue;
    items.push_back({std::filesystem::path(name), *metadata});
  }
  return items;
}

IoResult<std::filesystem::path> full_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(error);
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

// POSIX file systems tell names apart by their bytes.
std::string path_text_key(const std::filesystem::path& path) { return path.native(); }

bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native();
}

Result<std::optional<FileIdentity>> reject_non_regular_file(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(CoreError::io(last_system_error()));
  if (is_special(st.st_mode)) return fail(CoreError::invalid_input(std::string(kNotRegularFileMessage)));
  return identity_of(st);
}

IoResult<std::optional<FileIdentity>> read_item_identity(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_system_error());
  return identity_of(st);
}

}  // namespace kovra
