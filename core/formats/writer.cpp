/*
 * Maps an archive format to the function that writes it, and holds the helpers for reading
 * sources: opening one, hashing its bytes and wording the error for one that ended early. Callers
 * must check for a null writer before calling it.
 */
#include "core/formats/writer.hpp"

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/sevenz_write.hpp"
#include "core/formats/tar_write.hpp"
#include "core/formats/zip_write.hpp"

namespace kovra {

FormatWriter format_writer(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::Tar:
    case ArchiveFormat::TarGz:
    case ArchiveFormat::TarBz2:
    case ArchiveFormat::TarXz:
    case ArchiveFormat::TarZst: return write_tar_family;
    case ArchiveFormat::Zip: return write_zip_archive;
    case ArchiveFormat::SevenZ: return write_sevenz_archive;
    // A format newly added to the enum also lands here until it gets a row above.
    default: return nullptr;
  }
}

std::string SourceHasher::finish() {
  const auto digest = hash_.finish<kSha256Size>();
  return hex_lower(bytes_text(digest));
}

CoreError source_shrunk_error(std::string_view name, std::uint64_t read, std::uint64_t listed) {
  return CoreError::invalid_input(std::string(name) + ": plik skrócił się do " + std::to_string(read) + " z " +
                                  std::to_string(listed) + " bajtów" + std::string(kSourceChangedNote));
}

Result<File> open_pack_source(const PackEntry& entry) {
  // Sharing everything lets other programs go on using the file during the pack, so its size can
  // change while it is read.
  auto file = File::open(entry.source, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
  if (!file) {
    return fail(CoreError::invalid_input("Nie można otworzyć " + name_text(entry.source) + ": " +
                                         system_error_text(file.error())));
  }
  return std::move(*file);
}

}  // namespace kovra
