/*
 * Gives the rest of the program file metadata, folder listings, path and name text, and file
 * identity on Linux, in terms that follow Windows conventions. Single items and listed ones both
 * go through statx_at and metadata_of, so the two report attributes, times and sizes alike. Name
 * handling rests on one UTF-8 decoder and encoder pair, which works character by character. System
 * failures are returned as error codes taken from errno, which has to be read before another call
 * can change it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/selection.hpp"
#include "core/text.hpp"

namespace kovra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

std::error_code errno_code() { return {errno, std::system_category()}; }

std::uint64_t file_time_of(const struct statx_timestamp& time) {
  return file_time_from_unix(time.tv_sec, time.tv_nsec);
}

// Regular files, folders and links are not special; devices, FIFOs and sockets are.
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
  // Applies to folders and links too, and looks only at the owner's bit, whoever runs the program.
  // A regular file with mode 0444 gets both the archive and the read-only attribute.
  if ((st.stx_mode & S_IWUSR) == 0) metadata.attributes |= kAttributeReadOnly;
  // Not every file system records a creation time; the mask tells whether this one did, and
  // otherwise `created` keeps its default.
  if ((st.stx_mask & STATX_BTIME) != 0) metadata.created = file_time_of(st.stx_btime);
  metadata.modified = file_time_of(st.stx_mtime);
  metadata.special = is_special(st.stx_mode);
  return metadata;
}

// A relative name is looked up in the open folder, or in the working directory when folder is
// AT_FDCWD; an absolute one ignores folder.
IoResult<ItemMetadata> statx_at(int folder, const char* name, int flags) {
  struct statx st{};
  if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::unexpected(errno_code());
  return metadata_of(st);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// One UTF-8 character at the front of text: its code point and length, or nothing when the bytes
// there are not a valid sequence.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

// Tries prefixes of 1 to 4 bytes and takes the shortest valid one, which is one whole character
// because a cut sequence is not valid. For "ą", bytes C4 85, length 1 fails; at length 2 the lead
// gives 0xC4 & 0x1F = 4, and (4 << 6) | 5 = 0x105. Empty text gives nothing.
std::optional<Decoded> decode_utf8(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::string_view piece = text.substr(0, length);
    if (!is_valid_utf8(piece)) continue;
    char32_t code = static_cast<unsigned char>(piece[0]);
    if (length > 1) {
      static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
      code &= kLeadMask[length];
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(piece[k]) & 0x3Fu);
    }
    return Decoded{code, length};
  }
  return std::nullopt;
}

// The ranges choose 1 to 4 bytes, the lead byte carrying the top bits and each later byte six
// more. U+FFFD takes the three-byte branch and becomes EF BF BD.
void append_utf8(std::string& out, char32_t code) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(static_cast<unsigned char>(value))); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// The C library's Unicode case table; built once, used without touching the global locale.
locale_t unicode_locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return made != nullptr ? made : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }();
  return locale;
}

}  // namespace

IoResult<ItemMetadata> read_item_metadata(const std::filesystem::path& path, LinkMode links) {
  // Following a link describes its target, so a dangling link then fails instead of being reported
  // as a link.
  return statx_at(AT_FDCWD, path.c_str(), links == LinkMode::no_follow ? AT_SYMLINK_NOFOLLOW : 0);
}

// The folder is opened without following a link in its last step, so a folder swapped for a link
// after it was listed is not walked into.
IoResult<std::vector<ListedItem>> list_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_code());
  // On success the stream owns the descriptor and closedir closes it, so it must not be closed
  // separately. On failure it still belongs to this function.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    // Saved before close, which may overwrite errno.
    const std::error_code error = errno_code();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<ListedItem> items;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Looked up through the open folder's descriptor rather than its path, so the items stay those
    // of the folder being read even if its path is renamed meanwhile.
    auto metadata = statx_at(::dirfd(dir.get()), entry->d_name, AT_SYMLINK_NOFOLLOW);
    // An item that cannot be examined, for instance one deleted since it was read, is left out and
    // the listing goes on.
    if (!metadata) continue;
    items.push_back({std::filesystem::path(name), *metadata});
  }
  return items;
}

IoResult<std::filesystem::path> full_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(error);
  // Works on the text alone: "." and ".." are folded without resolving links.
  absolute = absolute.lexically_normal();
  // A trailing slash leaves an empty last part, so "/a/b/" becomes "/a/b". The root has no
  // relative part and is kept as it is.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

std::string name_text(const std::filesystem::path& name) {
  const std::string_view bytes = name.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = decode_utf8(bytes.substr(at));
    if (decoded) {
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      // Replaces a single byte and tries again from the next one, so valid characters after a bad
      // byte survive. Different names can end up with the same text, so the result cannot stand in
      // for the path.
      append_utf8(out, kReplacementCharacter);
      ++at;
    }
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  const locale_t locale = unicode_locale();
  if (locale == nullptr || !is_valid_utf8(text)) return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8(text.substr(at));
    // `decoded` needs no test because the whole text was found valid above; that check must stay
    // ahead of this loop.
    const auto lower = ::towlower_l(static_cast<wint_t>(decoded->code), locale);
    append_utf8(out, static_cast<char32_t>(lower));
    at += decoded->length;
  }
  return out;
}

// POSIX file systems tell names apart by their bytes.
bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native();
}

Result<std::optional<FileIdentity>> reject_non_regular_file(const std::filesystem::path& path) {
  struct stat st{};
  // Follows links, so a link to a device is refused like the device itself. Folders pass, since
  // is_special does not cover them.
  if (::stat(path.c_str(), &st) != 0) return fail(CoreError::io(errno_code()));
  if (is_special(st.st_mode)) return fail(CoreError::invalid_input(std::string(kNotRegularFileMessage)));
  // Inode 0 is taken as no usable identity: the file is accepted, but the result is empty.
  if (st.st_ino == 0) return std::optional<FileIdentity>();
  FileIdentity identity;
  identity.volume_serial = static_cast<std::uint64_t>(st.st_dev);
  auto inode = static_cast<std::uint64_t>(st.st_ino);
  // Stores the inode lowest byte first: 0x1234 gives file_id[0] = 0x34 and file_id[1] = 0x12.
  for (std::size_t i = 0; i < 8; ++i, inode >>= 8) identity.file_id[i] = static_cast<std::uint8_t>(inode & 0xFF);
  return std::optional<FileIdentity>(identity);
}

}  // namespace kovra
