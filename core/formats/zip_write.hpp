// Writing ZIP: the ZIP writer (on a streamed output every entry's local header announces a data
// descriptor, so nothing written is ever rewritten and the output may be the open entry of another
// ZIP writer; on an output that can be sought the sizes go back into the local headers instead,
// where a reader without the central directory finds them), the options every entry is written with, and the format writer of the pack job with
// its hidden-names form: an inner ZIP of all entries streamed, AES-256 encrypted, into the one
// entry "zawartosc.zip" of the outer ZIP.
//
//   ZipStreamWriter zip(output);
//   auto data = zip.begin_file("a.txt", zip_entry_options(CompressionLevel::Normal, mtime, false, false), {});
//   (*data)->write(bytes);
//   zip.end_file();
//   zip.finish();  // central directory, ZIP64 records when needed, end record
//
// Every entry carries its time twice: as DOS date and time in UTC fields, and as Unix seconds in
// the extended-timestamp extra (0x5455), which other tools prefer and read as UTC. Files get the
// Unix mode 0100644, folders 040755. An entry started without ZIP64 refuses data that would pass
// 4 GiB with an error whose text holds "Large file option".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/formats/writer.hpp"

namespace kovra {

// Entries whose size reaches this (15 x 256 MiB) are written with ZIP64 fields.
inline constexpr std::uint64_t kZip64Threshold = 4'026'531'840;
inline constexpr std::uint32_t kZipFileMode = 0100644;
inline constexpr std::uint32_t kZipFolderMode = 040755;
inline constexpr std::size_t kZipOutputBufferBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kZipSourcePieceBytes = 1024 * 1024;
inline constexpr std::string_view kZipLargeFileRefusal = "ZIP: Large file option off, entry passed 4 GiB";

struct ZipEntryOptions {
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  int deflate_level = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  std::optional<std::int64_t> unix_time;  // for the 0x5455 extra, when it fits its 32 bits
  bool zip64 = false;
  bool aes = false;  // WinZip AES-256, AE-2
};

// Stored for Store, deflate 1, 6 and 9 for Fast, Normal and Max. The time is the given Windows
// file time when it lies in 1980..2107 (and after 1970-01-01 00:00:01), else the current time.
ZipEntryOptions zip_entry_options(CompressionLevel level, std::uint64_t modified, bool password, bool large);

// The DOS date and time of a Windows file time in UTC fields; none outside 1980..2107.
std::optional<std::pair<std::uint16_t, std::uint16_t>> dos_date_time(std::uint64_t file_time);

class ZipEntryData;
struct ZipWrittenEntry;

// Writes bytes over what the writer wrote before at an offset of its output, leaving the output
// where it was.
using ZipRewriteAt = std::function<IoResult<void>(std::uint64_t offset, std::span<const std::byte> bytes)>;

class ZipStreamWriter {
 public:
  // A streamed output: sizes in data descriptors.
  explicit ZipStreamWriter(ByteWriter& out);
  // An output that can be sought: no data descriptors; finish writes each entry's CRC-32 and
  // sizes into its local header through `rewrite_at`.
  ZipStreamWriter(ByteWriter& out, ZipRewriteAt rewrite_at);
  ~ZipStreamWriter();
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // A folder entry; the name gets its "/" here. Stored, never encrypted.
  Status add_directory(std::string_view name, const ZipEntryOptions& options);
  // Opens a file entry and returns the writer of its plain data, valid until end_file. With
  // options.aes the password is required.
  Result<ByteWriter*> begin_file(std::string_view name, const ZipEntryOptions& options,
                                 std::span<const std::byte> password);
  // The same with the entry's salt and keys made beforehand (new_zip_aes_seed); options.aes set.
  Result<ByteWriter*> begin_encrypted_file(std::string_view name, const ZipEntryOptions& options, const ZipAesSeed& seed);
  // A piece of the open entry's data compressed by the caller instead (deflate pieces of one
  // stream, each but the last ending with a sync flush; stored data as they are), with the CRC-32
  // and the length of its plain bytes. An entry takes either plain data or such pieces.
  Status write_packed(std::span<const std::byte> packed, std::uint32_t crc, std::uint64_t plain_size);
  // Ends the open entry: the rest of its compressed data, the authentication code, the
  // descriptor of a streamed output.
  Status end_file();
  // The central directory and the end records, then on an output that can be sought the sizes in
  // the local headers. No entry may be open.
  Status finish();

 private:
  Status write_local_header(const ZipWrittenEntry& entry);
  Status write_descriptor(const ZipWrittenEntry& entry);
  Status write_central_directory();
  Status rewrite_local_sizes();
  Result<ByteWriter*> open_file(std::string_view name, const ZipEntryOptions& options, const ZipAesSeed* seed);

  class CountingWriter;
  std::unique_ptr<CountingWriter> out_;
  ZipRewriteAt rewrite_at_;  // empty on a streamed output
  std::vector<ZipWrittenEntry> written_;
  std::unique_ptr<ZipEntryData> open_;
};

// The warning that a ZIP password holds bytes outside ASCII, which some archivers cannot type
// into a ZIP; empty for any other format and for an ASCII password or none.
inline constexpr std::string_view kZipNonAsciiPasswordWarning =
    "Hasło zawiera znaki spoza ASCII (np. polskie litery) - 7-Zip może nie otworzyć tego archiwum ZIP (sam nie "
    "przyjmuje takich haseł w ZIP). Dla zgodności użyj hasła bez takich znaków albo formatu 7z.";
std::vector<std::string> zip_password_ascii_warning(ArchiveFormat format, const std::optional<SecretBuffer>& password);

// The format writer of the pack job for ZIP: an ordinary ZIP, or with a password and hide_names
// the hidden-names form. The sources are read in pieces of kZipSourcePieceBytes on one thread,
// compressed on request.threads threads (each piece its own deflate stream, joined with sync
// flushes) and written in order on the calling thread. Protection "ZIP AES-256" with a password, else "bez szyfrowania". The
// password's bytes are its UTF-8 text, as other archivers expect for AES; a password that is not
// UTF-8 is InvalidInput "Hasło musi być tekstem UTF-8.".
Result<FormatWriteResult> write_zip_archive(const FormatWriteRequest& request);

}  // namespace kovra
