#include "core/formats/zip_read.hpp"

#include <algorithm>
#include <future>
#include <numeric>
#include <optional>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/codecs/crc32.hpp"
#include "core/codecs/stream_decoder.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {
namespace {

constexpr std::uint32_t kListedFileAttributes = 32;
constexpr std::uint32_t kListedFolderAttributes = 16;
constexpr std::uint32_t kListedLinkAttributes = 1024;
constexpr std::uint8_t kExtractedFileAttributes = 0x20;
constexpr std::string_view kSkippedLinkSuffix = " (dowiązanie - pomijane)";

// The stored data of one entry: reads its own stretch of the archive file and nothing else.
class StoredDataReader final : public ByteReader {
 public:
  StoredDataReader(File& file, std::uint64_t offset, std::uint64_t size) : file_(file), at_(offset), left_(size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    const auto piece = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    const auto got = file_.read_at(at_, piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    at_ += *got;
    left_ -= *got;
    return *got;
  }

 private:
  File& file_;
  std::uint64_t at_;
  std::uint64_t left_;
};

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

Result<std::unique_ptr<ByteReader>> decompress(std::unique_ptr<ByteReader> data, const ZipEntry& entry) {
  DecoderSettings settings;
  std::optional<StreamCodec> codec;
  switch (entry.data_method()) {
    case kZipMethodStore: return data;
    case kZipMethodDeflate: codec = StreamCodec::deflate; break;
    case kZipMethodDeflate64: codec = StreamCodec::deflate64; break;
    case kZipMethodBzip2: codec = StreamCodec::bzip2; break;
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

Status extract_entry(ExtractSink& sink, ZipArchive& archive, std::size_t index, const std::optional<SecretBuffer>& password,
                     const ZipAesSeed* ahead) {
  const ZipEntry& entry = archive.directory.entries[index];
  if (entry.is_directory()) return sink_create_dir(sink, entry.name, entry.modified());
  if (entry.is_symlink()) {
    if (auto counted = sink_count_entry(sink); !counted) return counted;
    sink.report.links_skipped.push_back(normalize_entry_separators(entry.name));
    return {};
  }
  if (entry.encrypted() && !has_password(password)) return fail(CoreError::password_required());
  std::optional<ExposedSecret> exposed;
  if (entry.encrypted()) exposed.emplace(*password);
  auto data = open_zip_entry(archive, index, password_bytes(exposed), ahead);
  exposed.reset();
  if (!data) return fail(data.error());
  auto written = sink_write_file(sink, entry.name, entry.uncompressed_size, entry.modified(), kExtractedFileAttributes, **data);
  if (!written) return fail(written.error());
  ++sink.report.verified;
  return {};
}

// Deriving an AES entry's keys costs more than reading a small file, so while the entries of one
// window extract on the calling thread, the keys of the next window's are derived on the other
// processors. Entries whose salt cannot be read here get no keys and derive their own (and
// report why when they cannot).
class KeysAhead {
 public:
  KeysAhead(ZipArchive& archive, const SecretBuffer& password)
      : archive_(archive), password_(password), threads_(std::max<std::uint64_t>(pipeline_worker_count(0), 2) - 1) {}

  // The keys of the window starting at `begin`, and the derivation of the next one started.
  std::vector<std::optional<ZipAesSeed>> take(std::size_t begin) {
    if (!next_.valid()) next_ = start(begin);
    auto seeds = next_.get();
    const std::size_t following = begin + kWindow;
    if (following < archive_.directory.entries.size()) next_ = start(following);
    return seeds;
  }

  static constexpr std::size_t kWindow = 256;

 private:
  std::future<std::vector<std::optional<ZipAesSeed>>> start(std::size_t begin) {
    return std::async(std::launch::async, [this, begin] { return derive(begin); });
  }

  std::vector<std::optional<ZipAesSeed>> derive(std::size_t begin) noexcept {
    const std::size_t end = std::min(begin + kWindow, archive_.directory.entries.size());
    std::vector<std::optional<ZipAesSeed>> seeds(end - begin);
    try {
      const ExposedSecret exposed(password_);
      for_each_index(seeds.size(), threads_, [&](std::size_t at) { seeds[at] = seed_of(begin + at, exposed.bytes()); });
    } catch (...) {
      // Whatever was not derived here is derived when its entry opens.
    }
    return seeds;
  }

  std::optional<ZipAesSeed> seed_of(std::size_t index, std::span<const std::byte> password) {
    const ZipEntry& entry = archive_.directory.entries[index];
    if (!entry.aes || entry.is_directory() || entry.is_symlink()) return std::nullopt;
    StoredDataReader stored(archive_.file, archive_.data_offsets[index], entry.compressed_size);
    return read_zip_aes_seed(stored, entry.aes->strength, password);
  }

  ZipArchive& archive_;
  const SecretBuffer& password_;
  std::uint64_t threads_;
  std::future<std::vector<std::optional<ZipAesSeed>>> next_;
};

Status extract_entries(ExtractSink& sink, ZipArchive& archive, const std::optional<SecretBuffer>& password) {
  const std::size_t count = archive.directory.entries.size();
  if (!has_password(password) || !encryption_use(archive.directory).aes) {
    for (std::size_t i = 0; i < count; ++i) {
      if (auto done = extract_entry(sink, archive, i, password, nullptr); !done) return done;
    }
    return {};
  }
  KeysAhead keys(archive, *password);
  for (std::size_t begin = 0; begin < count; begin += KeysAhead::kWindow) {
    const auto seeds = keys.take(begin);
    for (std::size_t at = 0; at < seeds.size(); ++at) {
      const ZipAesSeed* ahead = seeds[at] ? &*seeds[at] : nullptr;
      if (auto done = extract_entry(sink, archive, begin + at, password, ahead); !done) return done;
    }
  }
  return {};
}

}  // namespace

Result<ZipArchive> open_zip_archive(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return fail(CoreError::io(file.error()));
  ZipArchive archive{std::move(*file), {}, {}};
  auto directory = read_zip_directory(archive.file);
  if (!directory) return fail(directory.error());
  archive.directory = std::move(*directory);
  archive.data_offsets.reserve(archive.directory.entries.size());
  for (const auto& entry : archive.directory.entries) {
    auto offset = read_zip_local_header(archive.file, entry);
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
      std::make_unique<StoredDataReader>(archive.file, archive.data_offsets[index], entry.compressed_size);
  if (entry.encrypted()) {
    if (!password) return fail(CoreError::password_required());
    auto plain = decrypt(std::move(data), entry, *password, ahead);
    if (!plain) return fail(plain.error());
    data = std::move(*plain);
  }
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
  for (const auto& entry : archive->directory.entries) listing.entries.push_back(listing_entry(entry));
  const auto use = encryption_use(archive->directory);
  listing.protection = zip_encryption_label(use.aes, use.zip_crypto);
  listing.encrypted = use.any;
  if (use.zip_crypto) listing.warnings.emplace_back(kZipCryptoWarning);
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
  if (auto done = extract_entries(*sink, *archive, listing.password); !done) return fail(done.error());
  return sink_finish(std::move(*sink));
}

}  // namespace kovra
