#include "core/formats/zip_read.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/codecs/crc32.hpp"
#include "core/codecs/ppmd.hpp"
#include "core/codecs/stream_decoder.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {
namespace {


// Counts the plain data and checks them against the stated size and, unless the entry is AE-2
// (whose CRC is 0 by design; its authentication code stands for it), the CRC-32.
class CheckedDataReader final : public ByteReader {
 public:
  CheckedDataReader(std::unique_ptr<ByteReader> inner, const ZipEntry& entry)
      : inner_(std::move(inner)), size_(entry.uncompressed_size), crc_(entry.crc),
        check_crc_(!entry.aes || entry.aes->version != kZipAesVendorAe2) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    const auto got = inner_->read(out);
    if (!got) return got;
    if (*got == 0) return finish();
    seen_ += *got;
    if (seen_ > size_) return std::unexpected(zip_read_error(ZipReadFailure::overlong));
    running_ = crc32_update(running_, out.first(*got));
    return got;
  }

 private:
  IoResult<std::size_t> finish() {
    if (seen_ != size_) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    if (check_crc_ && running_ != crc_) return std::unexpected(zip_read_error(ZipReadFailure::checksum));
    return 0;
  }

  std::unique_ptr<ByteReader> inner_;
  std::uint64_t size_;
  std::uint32_t crc_;
  bool check_crc_;
  std::uint64_t seen_ = 0;
  std::uint32_t running_ = 0;
};

std::string method_name(std::uint16_t method) {
  switch (method) {
    case kZipMethodDeflate64: return "Deflate64";
    case kZipMethodPpmd: return "PPMd";
    case kZipMethodZstd: return "Zstandard";
    case kZipMethodXz: return "XZ";
    case 1: return "Shrink";
    case 6: return "Implode";
    default: return "nr " + std::to_string(method);
  }
}

// A header the decoder refuses names the entry, as the refusal of an unknown method does.
Result<std::unique_ptr<ByteReader>> open_ppmd_member(std::unique_ptr<ByteReader> data, const ZipEntry& entry) {
  auto reader = open_zip_ppmd_reader(std::move(data), entry.uncompressed_size);
  if (reader) return reader;
  const std::string detail = reader.error().detail() + " (" + entry.name + ")";
  switch (reader.error().kind()) {
    case ErrorKind::Limit: return fail(CoreError::limit("ZIP: " + detail));
    case ErrorKind::Unsupported: return fail(CoreError::unsupported("ZIP: " + detail));
    case ErrorKind::Corrupted: return fail(zip_damage(detail));
    default: return reader;
  }
}

Result<std::unique_ptr<ByteReader>> decompress(std::unique_ptr<ByteReader> data, const ZipEntry& entry) {
  DecoderSettings settings;
  std::optional<StreamCodec> codec;
  switch (entry.data_method()) {
    case kZipMethodStore: return data;
    case kZipMethodPpmd: return open_ppmd_member(std::move(data), entry);
    case kZipMethodDeflate: codec = StreamCodec::deflate; break;
    case kZipMethodDeflate64: codec = StreamCodec::deflate64; break;
    case kZipMethodBzip2: codec = StreamCodec::bzip2; break;
    case kZipMethodXz: codec = StreamCodec::xz; break;
    case kZipMethodZstd:
      codec = StreamCodec::zstd;
      settings.zstd_window_log_max = kZstdLargestWindowLog;
      break;
    case kZipMethodLzma:
      codec = StreamCodec::zip_lzma;
      if ((entry.flags & kZipFlagLzmaEndMarker) == 0) settings.unit_size = entry.uncompressed_size;
      break;
    default:
      return fail(CoreError::unsupported("ZIP: metoda kompresji " + method_name(entry.data_method()) +
                                         " nie jest obslugiwana (" + entry.name + ")"));
  }
  return open_decoding_reader(*codec, std::move(data), settings);
}

Result<std::unique_ptr<ByteReader>> decrypt(std::unique_ptr<ByteReader> stored, const ZipEntry& entry,
                                            std::span<const std::byte> password, const ZipAesSeed* ahead) {
  if (entry.aes) {
    return open_zip_aes_reader(std::move(stored), entry.compressed_size, entry.aes->strength, password, ahead);
  }
  if (entry.method == kZipMethodAes) return fail(zip_damage("brak pola AES pozycji " + entry.name));
  const auto check = (entry.flags & kZipFlagDescriptor) != 0 ? entry.dos_time >> 8 : entry.crc >> 24;
  return open_zip_crypto_reader(std::move(stored), entry.compressed_size, static_cast<std::uint8_t>(check), password);
}

// The stretch of each entry, from its local header to the end of its stored data, must lie
// before the central directory and clear of every other entry's.
Status check_layout(const ZipArchive& archive) {
  const auto& entries = archive.directory.entries;
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, {}, [&](std::size_t i) { return entries[i].local_offset; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const std::uint64_t end = archive.data_offsets[i] + entries[i].compressed_size;
    if (end < archive.data_offsets[i] || end > archive.directory.directory_offset) {
      return fail(zip_damage("dane pozycji " + entries[i].name + " wychodza poza archiwum"));
    }
    if (k + 1 < order.size() && end > entries[order[k + 1]].local_offset) {
      return fail(zip_damage("pozycje " + entries[i].name + " i " + entries[order[k + 1]].name + " nachodza na siebie"));
    }
  }
  return {};
}

// A file without a name (or one of separators alone) has nowhere to go: it is left out with a
// note that gives its place in the directory, and the rest of the archive is read.
bool is_nameless_file(const ZipEntry& entry) {
  return !entry.is_directory() && normalize_entry_separators(entry.name).empty();
}

std::string nameless_note(std::size_t index) {
  return "ZIP: pozycja nr " + std::to_string(index + 1) + " nie ma nazwy - pominieto ja";
}

Entry listing_entry(const ZipEntry& zip) {
  Entry entry;
  entry.path = normalize_entry_separators(zip.name);
  entry.modified = zip.modified();
  if (zip.is_directory()) {
    entry.kind = EntryKind::Dir;
    entry.attributes = kListedFolderAttributes;
  } else if (zip.is_symlink()) {
    entry.path += kSkippedLinkSuffix;
    entry.attributes = kListedLinkAttributes;
  } else {
    entry.size = zip.uncompressed_size;
    entry.attributes = kListedFileAttributes;
  }
  return entry;
}

std::optional<std::span<const std::byte>> password_bytes(const std::optional<ExposedSecret>& exposed) {
  if (!exposed || exposed->bytes().empty()) return std::nullopt;
  return exposed->bytes();
}

// The password is tried on the first encrypted file with data: one byte read shows a wrong one.
Status check_password(ZipArchive& archive, const SecretBuffer& password) {
  const auto& entries = archive.directory.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].encrypted() || entries[i].is_directory() || entries[i].uncompressed_size == 0) continue;
    std::optional<ExposedSecret> exposed(std::in_place, password);
    auto data = open_zip_entry(archive, i, password_bytes(exposed));
    exposed.reset();
    if (!data) return fail(data.error());
    std::array<std::byte, 1> one{};
    if (const auto read = (*data)->read(one); !read) return fail(sevenz_read_error_to_core(read.error(), entries[i].name));
    return {};
  }
  return {};
}

struct EncryptionUse {
  bool any = false;
  bool aes = false;
  bool zip_crypto = false;
};

EncryptionUse encryption_use(const ZipDirectory& directory) {
  EncryptionUse use;
  for (const auto& entry : directory.entries) {
    if (!entry.encrypted()) continue;
    use.any = true;
    (entry.aes ? use.aes : use.zip_crypto) = true;
  }
  return use;
}

bool has_password(const std::optional<SecretBuffer>& password) { return password && !password->empty(); }

// Derived keys and password bytes pass through the stack: it is wiped on every way out.
struct StackScrub {
  StackScrub() = default;
  StackScrub(const StackScrub&) = delete;
  StackScrub& operator=(const StackScrub&) = delete;
  ~StackScrub() { scrub_stack(); }
};

// ---- Extraction ----
//
// Entries are independent, so worker threads open, decrypt, decompress and check them side by
// side while the calling thread hands them to the sink in archive order (run_pipeline). A small
// entry is decoded whole by its worker and waits in memory for its turn, the decoded bytes in
// flight held to a budget; a larger one streams through the sink in its turn, its worker having
// only derived its AES keys. The sink meets the same either way: the entry's bytes, then the
// read error that ended them if one did, so an entry fails in its turn as it always did.

// The decoded bytes waiting for their turn, per worker.
constexpr std::size_t kDecodedBytesPerWorker = kZipInMemoryEntryBytes;

bool decodes_in_memory(const ZipEntry& entry) {
  return !entry.is_directory() && !entry.is_symlink() && entry.uncompressed_size <= kZipInMemoryEntryBytes;
}

// A large entry's decoded data are held in pieces that the committing thread hands back to the
// workers once the entry is in: fresh memory costs a page fault a page, which costs more than
// the decoding that fills it. Memory grows with what the data decode to, not with what the
// archive states.
constexpr std::size_t kDecodedPieceBytes = 1024 * 1024;

class PiecePool {
 public:
  std::vector<std::byte> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::vector<std::byte> piece = std::move(free_.back());
        free_.pop_back();
        return piece;
      }
    }
    return std::vector<std::byte>(kDecodedPieceBytes);
  }

  // Keeps the pieces that came from take(); a small entry's own piece is freed.
  void give(std::vector<std::vector<std::byte>>& pieces) {
    const std::lock_guard lock(mutex_);
    for (auto& piece : pieces) {
      if (piece.capacity() < kDecodedPieceBytes) continue;
      piece.resize(kDecodedPieceBytes);
      free_.push_back(std::move(piece));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::byte>> free_;
};

// What the workers did for one entry: its data decoded whole, with the read error that ended them
// early; or, for an entry that streams in its turn, the keys of its salt when it is AES.
struct DecodedEntry {
  std::optional<std::vector<std::vector<std::byte>>> pieces;
  std::optional<std::error_code> read_error;
  std::optional<ZipAesSeed> seed;
};

// A worker's decoded pieces as the sink reads them, then their read error.
class DecodedReader final : public ByteReader {
 public:
  DecodedReader(const std::vector<std::vector<std::byte>>& pieces, std::optional<std::error_code> error)
      : pieces_(pieces), error_(error) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    std::size_t count = 0;
    while (count < out.size() && piece_ < pieces_.size()) {
      const auto rest = std::span(pieces_[piece_]).subspan(at_);
      const std::size_t taken = std::min(out.size() - count, rest.size());
      std::memcpy(out.data() + count, rest.data(), taken);
      count += taken;
      at_ += taken;
      if (at_ == pieces_[piece_].size()) {
        ++piece_;
        at_ = 0;
      }
    }
    if (count == 0 && !out.empty() && error_) return std::unexpected(*error_);
    return count;
  }

 private:
  const std::vector<std::vector<std::byte>>& pieces_;
  std::optional<std::error_code> error_;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

Result<std::unique_ptr<ByteReader>> open_entry_data(ZipArchive& archive, std::size_t index,
                                                    const std::optional<SecretBuffer>& password, const ZipAesSeed* ahead) {
  const ZipEntry& entry = archive.directory.entries[index];
  if (entry.encrypted() && !has_password(password)) return fail(CoreError::password_required());
  std::optional<ExposedSecret> exposed;
  if (entry.encrypted()) exposed.emplace(*password);
  return open_zip_entry(archive, index, password_bytes(exposed), ahead);
}

// Reads into the piece until it is full, the data end or a read fails (kept as the entry's read
// error); returns the count read.
std::size_t fill_piece(ByteReader& data, std::span<std::byte> piece, DecodedEntry& decoded) {
  std::size_t filled = 0;
  while (filled < piece.size()) {
    const auto got = read_retrying(data, piece.subspan(filled));
    if (!got) decoded.read_error = got.error();
    if (!got || *got == 0) break;
    filled += *got;
  }
  return filled;
}

// Reads the data to their end, at most the stated size and a byte more: the checked reader never
// gives more than the stated size, so that byte only receives the end. A small entry gets one
// piece of its own size.
Result<DecodedEntry> read_whole(ByteReader& data, std::uint64_t size, PiecePool& pool, const CancelFlag& cancel) {
  DecodedEntry decoded;
  decoded.pieces.emplace();
  const bool pooled = size >= kDecodedPieceBytes;
  for (std::uint64_t room = size + 1; room > 0;) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    std::vector<std::byte> piece = pooled ? pool.take() : std::vector<std::byte>(static_cast<std::size_t>(room));
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size())));
    const std::size_t filled = fill_piece(data, piece, decoded);
    const bool ended = filled < piece.size();
    room -= filled;
    piece.resize(filled);
    decoded.pieces->push_back(std::move(piece));
    if (ended) break;
  }
  return decoded;
}

std::optional<ZipAesSeed> seed_ahead(ZipArchive& archive, std::size_t index, const SecretBuffer& password) {
  const ZipEntry& entry = archive.directory.entries[index];
  StoredDataReader stored(archive.volume, archive.data_offsets[index], entry.compressed_size);
  const ExposedSecret exposed(password);
  return read_zip_aes_seed(stored, entry.aes->strength, exposed.bytes());
}

Result<DecodedEntry> decode_entry(ZipArchive& archive, std::size_t index, const std::optional<SecretBuffer>& password,
                                  PiecePool& pool, const CancelFlag& cancel) {
  const ZipEntry& entry = archive.directory.entries[index];
  if (entry.is_directory() || entry.is_symlink() || is_nameless_file(entry)) return DecodedEntry{};
  if (!decodes_in_memory(entry)) {
    DecodedEntry streams;
    if (entry.aes && has_password(password)) streams.seed = seed_ahead(archive, index, *password);
    return streams;
  }
  auto data = open_entry_data(archive, index, password, nullptr);
  if (!data) return fail(data.error());
  return read_whole(**data, entry.uncompressed_size, pool, cancel);
}

// One worker thread's decoding. Keys and password bytes pass through the thread's stack, which
// is wiped when the worker ends.
class EntryDecoder {
 public:
  EntryDecoder(ZipArchive& archive, const std::optional<SecretBuffer>& password, PiecePool& pool, const CancelFlag& cancel)
      : archive_(archive), password_(password), pool_(pool), cancel_(cancel) {}
  EntryDecoder(const EntryDecoder&) = default;
  EntryDecoder& operator=(const EntryDecoder&) = delete;
  ~EntryDecoder() { scrub_stack(); }

  Result<DecodedEntry> operator()(std::uint64_t, std::size_t&& index) const {
    return decode_entry(archive_, index, password_, pool_, cancel_);
  }

 private:
  ZipArchive& archive_;
  const std::optional<SecretBuffer>& password_;
  PiecePool& pool_;
  const CancelFlag& cancel_;
};

Status commit_file(ExtractSink& sink, const ZipEntry& entry, ByteReader& data) {
  auto written = sink_write_file(sink, entry.name, entry.uncompressed_size, entry.modified(), kExtractedFileAttributes, data);
  if (!written) return fail(written.error());
  ++sink.report.verified;
  return {};
}

Status commit_entry(ExtractSink& sink, ZipArchive& archive, std::size_t index, DecodedEntry& decoded,
                    const std::optional<SecretBuffer>& password) {
  const ZipEntry& entry = archive.directory.entries[index];
  if (is_nameless_file(entry)) return {};
  if (entry.is_directory()) return sink_create_dir(sink, entry.name, entry.modified());
  if (entry.is_symlink()) {
    if (auto counted = sink_count_entry(sink); !counted) return counted;
    sink.report.links_skipped.push_back(normalize_entry_separators(entry.name));
    return {};
  }
  if (decoded.pieces) {
    DecodedReader data(*decoded.pieces, decoded.read_error);
    return commit_file(sink, entry, data);
  }
  auto data = open_entry_data(archive, index, password, decoded.seed ? &*decoded.seed : nullptr);
  if (!data) return fail(data.error());
  return commit_file(sink, entry, **data);
}

Status extract_entries(ExtractSink& sink, ZipArchive& archive, const std::optional<SecretBuffer>& password,
                       std::uint64_t workers, const CancelFlag& cancel) {
  const auto& entries = archive.directory.entries;
  const auto feed = [&](Feeder<std::size_t>& feeder) -> Result<bool> {
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const std::size_t held = decodes_in_memory(entries[index]) ? static_cast<std::size_t>(entries[index].uncompressed_size) : 0;
      if (auto fed = feeder.feed(index, held); !fed) return fail(fed.error());
    }
    return true;
  };
  PiecePool pool;
  const auto make_worker = [&](std::uint64_t) -> Result<EntryDecoder> { return EntryDecoder(archive, password, pool, cancel); };
  const auto commit = [&](std::uint64_t index, DecodedEntry&& decoded) -> Status {
    auto done = commit_entry(sink, archive, static_cast<std::size_t>(index), decoded, password);
    if (decoded.pieces) pool.give(*decoded.pieces);
    return done;
  };
  const std::size_t budget = static_cast<std::size_t>(std::max<std::uint64_t>(workers, 1)) * kDecodedBytesPerWorker;
  auto run = run_pipeline<std::size_t>(workers, budget, cancel, feed, make_worker, commit);
  if (!run) return fail(run.error());
  return {};
}

}  // namespace

Result<ZipArchive> open_zip_archive(const std::filesystem::path& path) {
  auto volume = open_volume_parts(path);
  if (!volume) return fail(volume.error());
  ZipArchive archive{std::move(*volume), {}, {}};
  auto directory = read_zip_directory(archive.volume);
  if (!directory) return fail(directory.error());
  archive.directory = std::move(*directory);
  archive.data_offsets.reserve(archive.directory.entries.size());
  for (const auto& entry : archive.directory.entries) {
    auto offset = read_zip_local_header(archive.volume, entry);
    if (!offset) return fail(offset.error());
    archive.data_offsets.push_back(*offset);
  }
  if (auto laid_out = check_layout(archive); !laid_out) return fail(laid_out.error());
  return archive;
}

Result<std::unique_ptr<ByteReader>> open_zip_entry(ZipArchive& archive, std::size_t index,
                                                   std::optional<std::span<const std::byte>> password,
                                                   const ZipAesSeed* ahead) {
  const ZipEntry& entry = archive.directory.entries[index];
  if ((entry.flags & kZipFlagStrongEncryption) != 0) {
    return fail(CoreError::unsupported("ZIP: silne szyfrowanie PKWARE nie jest obslugiwane (" + entry.name + ")"));
  }
  std::unique_ptr<ByteReader> data =
      std::make_unique<StoredDataReader<VolumeReader>>(archive.volume, archive.data_offsets[index], entry.compressed_size);
  if (entry.encrypted()) {
    if (!password) return fail(CoreError::password_required());
    auto plain = decrypt(std::move(data), entry, *password, ahead);
    if (!plain) return fail(plain.error());
    data = std::move(*plain);
  }
  return open_zip_plain_data(std::move(data), entry);
}

Result<std::unique_ptr<ByteReader>> open_zip_plain_data(std::unique_ptr<ByteReader> data, const ZipEntry& entry) {
  auto decoded = decompress(std::move(data), entry);
  if (!decoded) return fail(decoded.error());
  return std::unique_ptr<ByteReader>(std::make_unique<CheckedDataReader>(std::move(*decoded), entry));
}

std::string_view zip_encryption_label(bool uses_aes, bool uses_zip_crypto) {
  if (uses_aes && uses_zip_crypto) return kZipMixedLabel;
  if (uses_aes) return kZipAesLabel;
  if (uses_zip_crypto) return kZipCryptoLabel;
  return kNoEncryptionLabel;
}

Result<ArchiveProtection> probe_zip_protection(const std::filesystem::path& path) {
  auto archive = open_zip_archive(path);
  if (!archive) return fail(archive.error());
  const auto use = encryption_use(archive->directory);
  ArchiveProtection protection;
  protection.label = zip_encryption_label(use.aes, use.zip_crypto);
  protection.encrypted = use.any;
  const auto& entries = archive->directory.entries;
  protection.names_hidden = entries.size() == 1 && entries[0].encrypted() && entries[0].name == kZipHiddenNamesEntry;
  return protection;
}

Status list_zip_archive(ArchiveListing& listing, const std::optional<SecretBuffer>& password) {
  const StackScrub scrub;
  auto archive = open_zip_archive(listing.path);
  if (!archive) return fail(archive.error());
  const auto& entries = archive->directory.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (is_nameless_file(entries[i])) {
      listing.warnings.push_back(nameless_note(i));
    } else {
      listing.entries.push_back(listing_entry(entries[i]));
    }
  }
  const auto use = encryption_use(archive->directory);
  listing.protection = zip_encryption_label(use.aes, use.zip_crypto);
  listing.encrypted = use.any;
  if (use.zip_crypto) listing.warnings.emplace_back(kZipCryptoWarning);
  listing.warnings.insert(listing.warnings.end(), archive->directory.notes.begin(), archive->directory.notes.end());
  if (password) listing.password = secret_clone(*password);
  if (!use.any) return {};
  if (!has_password(password)) return fail(CoreError::password_required());
  return check_password(*archive, *password);
}

Result<ExtractReport> extract_zip_archive(const ArchiveListing& listing,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel) {
  const StackScrub scrub;
  auto archive = open_zip_archive(listing.path);
  if (!archive) return fail(archive.error());
  auto sink = sink_new(listing.path, destination, options.conflict, options.limits,
                       total_file_size(listing.entries), progress, cancel);
  if (!sink) return fail(sink.error());
  // ZIP carries a CRC-32 or an authentication code for every entry: the sink need not hash.
  sink->hash_files = false;
  sink->record_digests = options.record_digests;
  const std::uint64_t workers = pipeline_worker_count(options.threads);
  sink->progress_threads = workers;
  if (auto done = extract_entries(*sink, *archive, listing.password, workers, cancel); !done) return fail(done.error());
  ExtractReport report = sink_finish(std::move(*sink));
  report.threads = workers;
  return report;
}

}  // namespace kovra
