// Reading the TAR family: the member stream of a TAR archive (v7, ustar, GNU and pax, with long
// names and link names, base-256 numbers and sparse files), and the reader-table entries that list
// and extract TAR, TAR.GZ, TAR.BZ2, TAR.XZ and TAR.ZST through the decompressing readers.
//
//   TarStreamReader tar(stream);
//   while (auto member = tar.next()) {       // Result<std::optional<TarMember>>
//     if (!*member) break;                    // the end-of-archive block
//     copy(tar.data());                       // the member's real content
//   }
//
// Numbers that overflow, are negative where they cannot be, or disagree with the data, a header
// whose checksum fails and a member cut short are damage: Corrupted, never a wrapped number, a
// huge allocation or a shorter file. What other readers let pass, and that loses nothing, is let
// pass and told in notes (TarLeniency): a stream that ends right after a whole member without the
// end-of-archive block, a pax time with stray characters after its number, and data after the
// last compressed unit that starts no new one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/formats/reader.hpp"
#include "core/formats/tar_header.hpp"

namespace kovra {

// The most a long-name record or a pax header may hold; real ones are a few hundred bytes.
inline constexpr std::uint64_t kMaxTarMetaBytes = 8 * 1024 * 1024;
// The most pieces a sparse file's map may list.
inline constexpr std::uint64_t kMaxSparseSegments = 1'000'000;

// One stored piece of a sparse file: where it lies in the real file, and its length.
struct SparseSegment {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const SparseSegment&) const = default;
};

// A member with every extension applied (GNU long names, pax records, sparse maps). The path and
// link are the stored bytes (pax gives UTF-8; older layouts any bytes).
struct TarMember {
  std::string path;
  std::string link_target;
  char type = '0';               // a type flag of tar_header.hpp; old GNU sparse reads as '0'
  std::uint64_t size = 0;        // the real size of the content (with the holes of a sparse file)
  std::int64_t mtime = 0;        // Unix seconds
  bool sparse = false;

  bool is_file() const;
  bool is_directory() const;
  // Hard and symbolic links, devices and FIFOs: listed, never extracted.
  bool is_link_or_device() const;
};

// The I/O error of a member whose data the stream does not hold to its end.
const std::error_category& tar_error_category();
inline constexpr int kTarMemberCut = 1;

// The names of members that share one note: how many there were, and the first few.
struct TarNotedNames {
  static constexpr std::size_t kNamed = 10;
  std::uint64_t count = 0;
  std::vector<std::string> first;

  void add(std::string name);
};

// What was read although it strays from the format, for notes to the user.
struct TarLeniency {
  bool end_marker_missing = false;
  bool trailing_data_ignored = false;
  TarNotedNames pax_times;     // a pax mtime with stray characters: its number, or the header's time
  TarNotedNames legacy_names;  // stored names that are not UTF-8, read as code page 437

  // One note per kind of leniency, in the order above; none when there was none.
  std::vector<std::string> notes() const;
};

// Called with the running total of bytes the reader has read and thrown away (data of members
// nobody read, the stream after the end-of-archive block); an error stops the reading with it.
using TarDiscardCheck = std::function<Status(std::uint64_t discarded)>;

// Reads members from a stream it borrows. Errors are Corrupted with "TAR: " and the cause; a
// read error of the stream becomes Corrupted "TAR: " with its text (or the discard check's error).
class TarStreamReader {
 public:
  explicit TarStreamReader(ByteReader& stream, TarDiscardCheck discard_check = {});
  ~TarStreamReader();
  TarStreamReader(const TarStreamReader&) = delete;
  TarStreamReader& operator=(const TarStreamReader&) = delete;

  // The next member, none after the end-of-archive block. What was left unread of the previous
  // member is skipped first.
  Result<std::optional<TarMember>> next();
  // The current member's content: exactly `size` bytes, zeros in a sparse file's holes. A stream
  // that ends early fails with kTarMemberCut.
  ByteReader& data();
  // After the end-of-archive block: reads the stream to its end, so that a compressed stream
  // checks its last checksum and a cut is noticed.
  Status drain();

  std::uint64_t discarded() const { return discarded_; }
  // The bytes of the member headers read so far, with their long-name and pax records.
  std::uint64_t header_bytes() const { return header_bytes_; }
  TarLeniency& leniency() { return leniency_; }

 private:
  class Data;
  friend class Data;

  Result<bool> read_block(std::span<std::byte> block);
  Status read_exact_stream(std::span<std::byte> out);
  Status skip_stored(std::uint64_t count);
  Status discard(std::uint64_t count);
  Result<std::string> read_meta(std::uint64_t size);
  Status skip_rest();
  // One buffer for everything read and thrown away, made on first use.
  std::span<std::byte> skip_buffer();
  Status open_member(TarBlock block, TarMember& member, const std::vector<PaxRecord>& pax, std::uint64_t stored);
  Status read_data_map(std::vector<SparseSegment>& map);

  ByteReader& stream_;
  TarDiscardCheck discard_check_;
  std::unique_ptr<Data> data_;
  SpanReader no_data_{{}};
  std::vector<std::byte> skip_buffer_;
  std::uint64_t discarded_ = 0;
  std::uint64_t header_bytes_ = 0;
  TarLeniency leniency_;
  bool ended_ = false;
  bool pax_archive_ = false;  // an extended header has been seen
};

// The reader-table entries of TAR, TAR.GZ, TAR.BZ2, TAR.XZ and TAR.ZST. The open entry reads
// nothing: the extraction of such a listing finds the members as it goes, with the listing's
// member limit, so the stream is decoded once; its progress has no total until the end.
Status list_tar_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Status open_tar_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Status visit_tar_archive(const ArchiveListing& listing, const EntryVisitor& each, std::vector<std::string>& notes);
Result<ExtractReport> extract_tar_archive(const ArchiveListing& listing,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel);

// The text of a TAR member's stored name: the bytes as they are when they are UTF-8, else read as
// code page 437, as ZIP's legacy names are, so that names differing in any byte stay distinct.
std::string tar_member_name(const TarMember& member);
bool tar_name_is_legacy(const TarMember& member);
// The listing's entry of a member; none for a member that is not listed.
std::optional<Entry> tar_listing_entry(const TarMember& member);

}  // namespace kovra
