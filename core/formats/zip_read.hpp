// Reading ZIP archives: the central directory (with data in front of the archive, ZIP64 and the
// name and time extras of zip_records.hpp), every entry's data through its decryption (WinZip
// AES, ZipCrypto), its decompression (store, deflate, bzip2, LZMA) and a check of its CRC-32 and
// size, and the reader-table entries that probe, list and extract ZIP.
//
//   auto archive = open_zip_archive(path);          // every local header checked already
//   auto data = open_zip_entry(*archive, 0, password_bytes);
//   sink_write_file(sink, name, size, time, attributes, **data);
//
// Opening refuses, as Corrupted, a local header whose name differs from the central directory,
// entries whose stored data overlap (so one piece of data is never expanded twice) and data that
// run into the central directory. An entry's data are read from their own stretch of the file
// only; what they decode to is checked against the stated size and CRC-32 as it is read.
//
// Extraction decodes the entries on worker threads, one per processor unless the options say
// otherwise, and hands them to the sink in archive order from the calling thread: an entry of up
// to kZipInMemoryEntryBytes is decoded whole by a worker ahead of its turn, a larger one streams
// through the sink in its turn. Errors, cancelling and the sink's checks come as they would one
// entry after another: nothing after a failed entry reaches the sink.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/formats/reader.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/formats/zip_records.hpp"

namespace kovra {

struct ZipAesSeed;

// The display labels of a ZIP archive's protection and the warning about ZipCrypto.
inline constexpr std::string_view kZipAesLabel = "ZIP AES";
inline constexpr std::string_view kZipCryptoLabel = "ZipCrypto (przestarzałe, łamliwe)";
inline constexpr std::string_view kZipMixedLabel = "ZIP AES + ZipCrypto (przestarzałe)";
inline constexpr std::string_view kZipCryptoWarning =
    "Archiwum używa przestarzałego szyfrowania ZipCrypto, które da się złamać bez hasła. Nie przechowuj w nim "
    "poufnych danych - przepakuj je do .kvip albo ZIP AES-256.";
// The largest entry a worker decodes whole into memory ahead of its turn.
inline constexpr std::uint64_t kZipInMemoryEntryBytes = 32ull * 1024 * 1024;
// The one entry of an archive packed with hidden names.
inline constexpr std::string_view kZipHiddenNamesEntry = "zawartosc.zip";

struct ZipArchive {
  VolumeReader volume;  // read only with read_at, so workers share it
  ZipDirectory directory;
  std::vector<std::uint64_t> data_offsets;  // one per entry: where its stored data start
};

// An archive cut into numbered parts (x.zip.001, ...) is read as one file from whichever part
// the path names; a parts error comes back unchanged.
Result<ZipArchive> open_zip_archive(const std::filesystem::path& path);

// The plain data of one entry. An encrypted entry needs the password (PasswordRequired without
// one); a wrong one is WrongPassword. A method this reader lacks is Unsupported with its name.
// Keys derived `ahead` for an AES entry's salt save deriving them again.
Result<std::unique_ptr<ByteReader>> open_zip_entry(ZipArchive& archive, std::size_t index,
                                                   std::optional<std::span<const std::byte>> password,
                                                   const ZipAesSeed* ahead = nullptr);

// The stored data of one entry: reads its own stretch of the archive and nothing else. `Source`
// reads at an offset without moving: the archive's VolumeReader, or a repair's budgeted stream.
template <class Source>
class StoredDataReader final : public ByteReader {
 public:
  StoredDataReader(Source& archive, std::uint64_t offset, std::uint64_t size)
      : archive_(archive), at_(offset), left_(size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    const auto piece = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    const auto got = archive_.read_at(at_, piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    at_ += *got;
    left_ -= *got;
    return *got;
  }

 private:
  Source& archive_;
  std::uint64_t at_;
  std::uint64_t left_;
};

// The plain data of an entry from a reader of its data as stored, after any decryption:
// decompressed by the entry's method and checked against its size and CRC-32 as it is read.
Result<std::unique_ptr<ByteReader>> open_zip_plain_data(std::unique_ptr<ByteReader> data, const ZipEntry& entry);

// The label of the encryptions an archive uses.
std::string_view zip_encryption_label(bool uses_aes, bool uses_zip_crypto);

// The reader-table entries of ZIP.
Result<ArchiveProtection> probe_zip_protection(const std::filesystem::path& path);
Status list_zip_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Result<ExtractReport> extract_zip_archive(const ArchiveListing& listing,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel);

}  // namespace kovra
