/*
 * Finds one file entry by name and returns its bytes in memory. ZIP entries are looked up and
 * decoded here, 7z goes to its own reader, and an opened own archive is searched through its
 * manifest. For ZIP and own archives the stated size is checked before anything is decoded. ZIP
 * data are measured again while they are read, because a stated size can be wrong.
 */
#include "core/formats/entry_preview.hpp"

#include <algorithm>
#include <array>

#include "core/base/i18n.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/formats/zip_read.hpp"
#include "core/kvip/entry_read.hpp"

namespace kovra {

namespace {

constexpr std::size_t kReadStep = 8 * 1024;

std::string filled(std::string_view text, std::string_view value) {
  const std::array<std::string_view, 1> values{value};
  return fill_placeholders(text, values);
}

// Reads to the end, but fails as soon as the data prove longer than the preview's limit.
Result<std::vector<std::byte>> read_bounded(ByteReader& data) {
  std::vector<std::byte> bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    // The buffer grows by one step and is cut back to what the read delivered, so a short read
    // leaves no zero bytes in the result.
    bytes.resize(at + kReadStep);
    const auto got = data.read(std::span(bytes).subspan(at));
    if (!got) return fail(CoreError::io(got.error()));
    bytes.resize(at + *got);
    if (*got == 0) return bytes;
    // Exactly 67,108,864 bytes pass, since the next read then returns 0; one byte more fails here.
    if (bytes.size() > kEntryPreviewMaxBytes) return fail(CoreError::limit("plik za duży do podglądu"));
  }
}

Result<std::vector<std::byte>> read_zip_entry(const ArchiveListing& listing, std::string_view name) {
  auto archive = open_zip_archive(listing.path);
  if (!archive) return fail(archive.error());
  const auto& entries = archive->directory.entries;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& entry) {
    // The separators of the entry's name are normalized but not those of `name`, so the caller
    // must pass it with '/'.
    return !entry.is_directory() && normalize_entry_separators(entry.name) == name;
  });
  if (found == entries.end()) return fail(preview_entry_missing(name));
  // The size is tested before the password, so an entry that is too large is refused without
  // asking for a secret.
  if (found->uncompressed_size > kEntryPreviewMaxBytes) return fail(preview_entry_too_large(found->uncompressed_size));
  if (found->encrypted() && !listing.password) {
    return fail(CoreError::invalid_input("Archiwum jest zaszyfrowane. Podaj hasło."));
  }
  const auto index = static_cast<std::size_t>(found - entries.begin());
  // Declared before `data`, so the password bytes handed on as a span outlive the reader made from
  // them.
  std::optional<ExposedSecret> password;
  if (listing.password) password.emplace(*listing.password);
  auto data = open_zip_entry(*archive, index, password ? std::optional(password->bytes()) : std::nullopt);
  if (!data) return fail(data.error());
  return read_bounded(**data);
}

}  // namespace

CoreError preview_entry_missing(std::string_view name) {
  return CoreError::invalid_input(filled("Brak pliku {0} w archiwum.", name));
}

CoreError preview_entry_too_large(std::uint64_t size) {
  return CoreError::limit(filled("plik ma {0} B - za duży do podglądu", std::to_string(size)));
}

Result<std::vector<std::byte>> read_entry_for_preview(const ArchiveListing& listing, std::string_view name) {
  switch (listing.format) {
    case ArchiveFormat::Zip: return read_zip_entry(listing, name);
    case ArchiveFormat::SevenZ: return sevenz_preview_entry(listing.path, listing.password, name);
    default:
      return fail(CoreError::unsupported(
          filled("podglad pojedynczego pliku w formacie {0}", archive_format_label(listing.format))));
  }
}

Result<std::vector<std::byte>> read_entry_for_preview(const OpenedArchive& archive, std::string_view name) {
  const auto& entries = archive.manifest.entries;
  // A folder with the same path is passed over; among files the first match in manifest order
  // wins.
  const auto found = std::ranges::find_if(
      entries, [&](const Entry& entry) { return entry.kind == EntryKind::File && entry.path == name; });
  if (found == entries.end()) return fail(preview_entry_missing(name));
  if (found->size > kEntryPreviewMaxBytes) return fail(preview_entry_too_large(found->size));
  return kvip_read_entry(archive, *found);
}

}  // namespace kovra
