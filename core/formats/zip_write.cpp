/*
 * Writes ZIP archives: a stream writer lays down local headers, entry data and the central
 * directory, and a pack job feeds it from files. The job reads sources into pieces, compresses
 * them on worker threads and commits them in reading order to one ZipStreamWriter, which has at
 * most one entry open. Each entry begun or added goes into `written_`, whose sizes and offsets
 * later fill the central directory. Sizes unknown when a header is written follow in a descriptor,
 * or are patched in at the end when the output can be rewritten. With hidden names, a whole inner
 * ZIP becomes the single encrypted entry of an outer one.
 */
#include "core/formats/zip_write.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <tuple>

#include "core/base/cancel.hpp"
#include "core/base/fill_block.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/codecs/crc32.hpp"
#include "core/crypto/random.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/zip_crypto.hpp"
#include "core/formats/zip_read.hpp"
#include "core/formats/zip_records.hpp"

namespace kovra {
namespace {

using Buffer = std::vector<std::byte>;

// The high byte names the host system, which tells readers how to take the external attributes: as
// Unix, their upper 16 bits are a file mode, as append_central_record writes them.
constexpr std::uint16_t kMadeByUnix63 = (std::uint16_t{kZipHostUnix} << 8) | 63;
constexpr std::uint16_t kNeedsPlain = 20;
constexpr std::uint16_t kNeedsZip64 = 45;
constexpr std::uint16_t kNeedsAes = 51;
constexpr std::uint32_t kDosFolderAttribute = 0x10;
// Serves both as the limit of the 32-bit size fields and as the marker that the real value stands
// in the ZIP64 extra.
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
// The CRC-32 sits here in a local header, followed by the compressed size at 18 and the plain size
// at 22, so one 12-byte write from this offset covers all three.
constexpr std::uint64_t kZipLocalCrcOffset = 14;
constexpr std::size_t kZipLocalZip64ExtraBytes = 20;  // id, length, size, compressed size
constexpr std::size_t kDeflatePieceBytes = 64 * 1024;
// Seconds from 1601-01-01, where file times start, to 1970-01-01, where Unix time starts.
constexpr std::int64_t kFileTimeUnixEpoch = 11'644'473'600;
constexpr std::uint64_t kFileTimeTicks = 10'000'000;
constexpr std::string_view kZipAesProtection = "ZIP AES-256";

// Lets the refusal of an oversized entry travel through IoResult, which carries only an error
// code, and still be told apart from real I/O errors by write_packed and end_file.
class ZipWriteCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zip-write"; }
  std::string message(int) const override { return std::string(kZipLargeFileRefusal); }
};

// Error codes are equal only when they refer to the same category object, so the category is
// static: a new one for each call would make the comparisons with this code fail.
std::error_code large_file_refusal() {
  static const ZipWriteCategory category;
  return {1, category};
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days are counted from 1970-01-01 and shifted to 0000-03-01, so that years start in March and the
// leap day falls at a year's end. Eras are blocks of 400 years, or 146097 days. Day 0 becomes
// 719468: era 4, day 135080 of it, year 369, day 306 of that year, mp 10, thus 1 January; January
// and February belong to the next calendar year, giving 1600 + 369 + 1 = 1970.
Civil civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

// The division is done unsigned, so the quotient fits a signed 64-bit value for every input; a
// file time before 1970 gives a negative result.
std::int64_t unix_seconds_of(std::uint64_t file_time) {
  return static_cast<std::int64_t>(file_time / kFileTimeTicks) - kFileTimeUnixEpoch;
}

std::uint64_t now_file_time() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(seconds.count() + kFileTimeUnixEpoch) * kFileTimeTicks;
}

// The length field has 16 bits, so `data` must stay below 65536 bytes; the largest extra built
// here is the central ZIP64 one with three 8-byte values.
void put_extra(Buffer& out, std::uint16_t id, const Buffer& data) {
  append_le(out, id);
  append_le(out, static_cast<std::uint16_t>(data.size()));
  append_bytes(out, data);
}

}  // namespace

// ---- Options ----

std::optional<std::pair<std::uint16_t, std::uint16_t>> dos_date_time(std::uint64_t file_time) {
  const std::int64_t seconds = unix_seconds_of(file_time);
  // Keeps the division and remainder below on positive numbers; everything refused here lies
  // before 1980 and has no DOS form anyway.
  if (seconds < 1) return std::nullopt;
  const std::int64_t days = seconds / 86400;
  const std::int64_t in_day = seconds % 86400;
  const Civil civil = civil_from_days(days);
  // The DOS year is a 7-bit count from 1980, so 1980 + 127 = 2107 is the last one that fits.
  if (civil.year < 1980 || civil.year > 2107) return std::nullopt;
  // Packs year, month and day into 7, 4 and 5 bits, and the time into 5, 6 and 5 bits with seconds
  // halved. 2024-03-15 13:45:31 gives 44 * 512 + 3 * 32 + 15 = 22639 and 13 * 2048 + 45 * 32 + 15
  // = 28079, which reads back as 13:45:30.
  const auto date = static_cast<std::uint16_t>((civil.year - 1980) * 512 + civil.month * 32 + civil.day);
  const auto time = static_cast<std::uint16_t>((in_day / 3600) * 2048 + (in_day / 60 % 60) * 32 + (in_day % 60) / 2);
  return std::pair{date, time};
}

// `level` indexes the table directly, so the enum's values must run from 0 to 3 in the table's
// order. A `modified` that has no DOS form, such as 0, is replaced by the current time.
ZipEntryOptions zip_entry_options(CompressionLevel level, std::uint64_t modified, bool password, bool large) {
  ZipEntryOptions options;
  static constexpr int kLevels[] = {0, 1, 6, 9};
  options.deflate_level = kLevels[static_cast<std::size_t>(level)];
  options.method = level == CompressionLevel::Store ? kZipMethodStore : kZipMethodDeflate;
  auto stamp = dos_date_time(modified);
  // The replacement time is used for the Unix stamp as well, so that both stamps in an entry name
  // the same moment.
  const std::uint64_t time = stamp ? modified : now_file_time();
  if (!stamp) stamp = dos_date_time(time);
  if (stamp) std::tie(options.dos_date, options.dos_time) = *stamp;
  const std::int64_t unix_time = unix_seconds_of(time);
  // The time extra holds a signed 32-bit value. A later date, from 2038 on, leaves the extra out
  // and the entry keeps just its DOS stamp with two-second steps.
  if (unix_time >= INT32_MIN && unix_time <= INT32_MAX) options.unix_time = unix_time;
  options.zip64 = large;
  options.aes = password;
  return options;
}

// ---- The stream writer ----

// The output, with the count of bytes written so far: the offsets of the records.
class ZipStreamWriter::CountingWriter final : public ByteWriter {
 public:
  explicit CountingWriter(ByteWriter& inner) : inner_(inner) {}
  IoResult<void> write(std::span<const std::byte> data) override {
    if (auto written = inner_.write(data); !written) return written;
    // Counted only after the write succeeded. The count starts at 0 with the ZipStreamWriter, so
    // an inner ZIP has offsets relative to its own first byte, not to the outer file.
    count_ += data.size();
    return {};
  }
  IoResult<void> flush() override { return inner_.flush(); }
  std::uint64_t count() const { return count_; }

 private:
  ByteWriter& inner_;
  std::uint64_t count_ = 0;
};

// What is remembered of an entry after its data have gone out. `crc`, `compressed` and `size` stay
// 0 until end_file fills them; for a folder 0 is already their final value.
struct ZipWrittenEntry {
  std::string name;
  ZipEntryOptions options;
  std::uint16_t flags = 0;
  bool folder = false;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;

  // An encrypted entry shows the AES method in its headers, while the real compression method
  // moves into the AES extra (local_extra).
  std::uint16_t method() const { return options.aes ? kZipMethodAes : options.method; }
  // The highest requirement wins: 51 for AES also covers ZIP64's 45, so an encrypted large entry
  // states 51.
  std::uint16_t needs() const { return options.aes ? kNeedsAes : options.zip64 ? kNeedsZip64 : kNeedsPlain; }
  bool zip64_central() const { return options.zip64 || offset >= kMax32; }
};

// The data of the open entry: counted and summed, compressed, encrypted, counted again, written.
class ZipEntryData final : public ByteWriter {
 public:
  ZipEntryData(ByteWriter& out, const ZipEntryOptions& options)
      : out_(out), zip64_(options.zip64), deflate_level_(options.method == kZipMethodDeflate ? options.deflate_level : -1),
        piece_(kDeflatePieceBytes) {}
  // The zlib state exists only after a successful deflateInit2, and an entry dropped before
  // finish() still has to release it.
  ~ZipEntryData() override {
    if (deflating_) deflateEnd(&stream_);
  }
  // zlib's internal state points back to the z_stream it was set up with, so the object has to
  // stay at one address; the writer therefore holds it by unique_ptr.
  ZipEntryData(const ZipEntryData&) = delete;
  ZipEntryData& operator=(const ZipEntryData&) = delete;

  // Salt and verifier go out first; the keys stay for the data.
  Status start_aes(const ZipAesSeed& seed) {
    // Both go through put() directly, so they count towards the compressed size but are neither
    // encrypted nor covered by the authentication code. Call this before any data are written,
    // since readers expect them at the front of the entry's data.
    ctr_.emplace(seed.keys.encryption_key());
    mac_.emplace(HashFunction::sha1, seed.keys.mac_key());
    if (auto written = put(seed.salt); !written) return fail(CoreError::io(written.error()));
    if (auto written = put(seed.keys.verifier()); !written) return fail(CoreError::io(written.error()));
    return {};
  }

  IoResult<void> write(std::span<const std::byte> data) override {
    // Checked before anything is summed or written, so a refused block leaves the counters as they
    // were. Without ZIP64 the header and descriptor have just 32 bits for each size.
    if (!zip64_ && size_ + data.size() > kMax32) return std::unexpected(large_file_refusal());
    crc_ = crc32_update(crc_, data);
    size_ += data.size();
    if (deflate_level_ < 0) return emit(data);
    if (!start_deflate()) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    return deflate_some(data, Z_NO_FLUSH);
  }

  // Takes data the caller has already compressed, or stored data as they are. The piece's CRC is
  // joined to the running one from its value and plain length alone, so pieces must come in file
  // order. An entry should be filled by these calls or by write(), not both, because finish() ends
  // only a deflate stream that was started here.
  IoResult<void> write_packed(std::span<const std::byte> packed, std::uint32_t crc, std::uint64_t plain_size) {
    if (!zip64_ && size_ + plain_size > kMax32) return std::unexpected(large_file_refusal());
    crc_ = crc32_combine(crc_, crc, plain_size);
    size_ += plain_size;
    packed_ = true;
    return emit(packed);
  }

  // The order matters: the last deflate output must be encrypted and summed before the
  // authentication code is closed, and the code has to be written before the compressed size is
  // final.
  IoResult<void> finish() {
    // An entry given nothing still needs its (empty) deflate stream.
    if (deflate_level_ >= 0 && !packed_ && !start_deflate()) {
      return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    if (deflating_) {
      if (auto done = deflate_some({}, Z_FINISH); !done) return done;
    }
    if (mac_) {
      std::array<std::byte, kSha1Size> mac{};
      mac_->finish(mac);
      // Only the leading part of the HMAC-SHA1 is stored, as the AES format has it. It goes
      // through put() so that it is not encrypted or summed itself.
      if (auto written = put(std::span(mac).first(kZipAesMacBytes)); !written) return written;
    }
    // Data that do not compress, together with the AES salt, verifier and code, can pass the
    // 32-bit limit although the plain size did not.
    if (!zip64_ && compressed_ > kMax32) return std::unexpected(large_file_refusal());
    return {};
  }

  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t compressed() const { return compressed_; }

 private:
  // Starts the compressor at its first use, so stored and ready-packed entries do not pay for one;
  // later calls change nothing. The negative window size asks for raw deflate without the zlib
  // header, as ZIP entries need it.
  bool start_deflate() {
    if (!deflating_) deflating_ = deflateInit2(&stream_, deflate_level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return deflating_;
  }

  // Runs zlib until it has nothing more to give for this call. A full output buffer may hide
  // pending output, so the loop goes round again; at worst that pass produces nothing and ends the
  // loop. With Z_FINISH only the end of the stream stops it. An empty block with Z_NO_FLUSH
  // returns after one pass.
  IoResult<void> deflate_some(std::span<const std::byte> data, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      stream_.next_out = reinterpret_cast<Bytef*>(piece_.data());
      stream_.avail_out = static_cast<uInt>(piece_.size());
      const int status = deflate(&stream_, flush);
      const std::size_t produced = piece_.size() - stream_.avail_out;
      if (auto written = seal_and_put(std::span(piece_).first(produced)); !written) return written;
      if (status == Z_STREAM_END) return {};
      if (stream_.avail_out != 0 && stream_.avail_in == 0 && flush == Z_NO_FLUSH) return {};
    }
  }

  // Bytes of the caller's buffer are copied before they are encrypted.
  IoResult<void> emit(std::span<const std::byte> data) {
    // Encryption works in place and the caller's bytes are const, hence the copy through `piece_`.
    // deflate_some fills the same buffer, but the two do not overlap: it calls seal_and_put, not
    // emit. A block of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
    if (!ctr_) return put(data);
    while (!data.empty()) {
      const std::size_t take = std::min(data.size(), piece_.size());
      std::copy_n(data.begin(), take, piece_.begin());
      if (auto written = seal_and_put(std::span(piece_).first(take)); !written) return written;
      data = data.subspan(take);
    }
    return {};
  }

  // Overwrites `data` with its encrypted form. The code is taken over the encrypted bytes, so the
  // MAC update must follow the encryption. `mac_` needs no test of its own, as start_aes sets
  // both.
  IoResult<void> seal_and_put(std::span<std::byte> data) {
    if (data.empty()) return {};
    if (ctr_) {
      ctr_->apply(data);
      mac_->update(data);
    }
    return put(data);
  }

  // Everything of the entry behind its local header passes here, so `compressed_` is exactly the
  // size the records must state, with the AES salt, verifier and code included.
  IoResult<void> put(std::span<const std::byte> data) {
    compressed_ += data.size();
    return out_.write(data);
  }

  ByteWriter& out_;
  bool zip64_;
  int deflate_level_;  // -1: stored
  Buffer piece_;
  z_stream stream_{};
  bool deflating_ = false;
  bool packed_ = false;
  std::optional<ZipAesCtr> ctr_;
  std::optional<Hmac> mac_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t compressed_ = 0;
};

namespace {

// The ZIP64 extra must stay first: central_extra skips it by its fixed length and
// local_size_fields computes its place from the name alone. Its 16 bytes are zeros until finish()
// rewrites them; without a rewriter they stay so and the descriptor carries the sizes.
Buffer local_extra(const ZipEntryOptions& options) {
  Buffer extra;
  if (options.zip64) put_extra(extra, kZipExtraZip64, Buffer(16));
  if (options.unix_time) {
    // The flag byte says that only the modification time follows.
    Buffer time{std::byte{1}};
    append_le(time, static_cast<std::uint32_t>(static_cast<std::int32_t>(*options.unix_time)));
    put_extra(extra, kZipExtraTime, time);
  }
  if (options.aes) {
    Buffer aes;
    // Seven bytes: format version, the letters AE, key strength and the real compression method,
    // which the header's method field no longer shows.
    append_le(aes, kZipAesVendorAe2);
    append_bytes(aes, std::string_view("AE"));
    aes.push_back(std::byte{kZipAes256Strength});
    append_le(aes, options.method);
    put_extra(extra, kZipExtraAes, aes);
  }
  return extra;
}

// The fields the local header and the central record share, from the version needed to the date.
void append_common_fields(Buffer& out, const ZipWrittenEntry& entry) {
  append_le(out, entry.needs());
  append_le(out, entry.flags);
  append_le(out, entry.method());
  append_le(out, entry.options.dos_time);
  append_le(out, entry.options.dos_date);
}

}  // namespace

// For outputs that can only be appended to: each file's CRC and sizes follow its data in a
// descriptor.
ZipStreamWriter::ZipStreamWriter(ByteWriter& out) : out_(std::make_unique<CountingWriter>(out)) {}
// With a rewriter no descriptors are written; the local headers are corrected in finish(), so
// until then they hold placeholders.
ZipStreamWriter::ZipStreamWriter(ByteWriter& out, ZipRewriteAt rewrite_at)
    : out_(std::make_unique<CountingWriter>(out)), rewrite_at_(std::move(rewrite_at)) {}
// Defined here because the unique_ptr members need the complete types of CountingWriter and
// ZipEntryData to destroy them.
ZipStreamWriter::~ZipStreamWriter() = default;

Status ZipStreamWriter::write_local_header(const ZipWrittenEntry& entry) {
  Buffer header;
  const Buffer extra = local_extra(entry.options);
  // The largest 32-bit value sends readers to the ZIP64 extra for the sizes; otherwise the fields
  // hold 0 until the descriptor or the rewrite gives the values.
  const std::uint32_t size_field = entry.options.zip64 ? kMax32 : 0;
  append_le(header, kZipLocalSignature);
  append_common_fields(header, entry);
  append_le(header, std::uint32_t{0});
  append_le(header, entry.folder ? 0 : size_field);
  append_le(header, entry.folder ? 0 : size_field);
  append_le(header, static_cast<std::uint16_t>(entry.name.size()));
  append_le(header, static_cast<std::uint16_t>(extra.size()));
  append_bytes(header, entry.name);
  append_bytes(header, extra);
  if (auto written = out_->write(header); !written) return fail(CoreError::io(written.error()));
  return {};
}

// `name` comes without its final slash, which is what marks a folder in a ZIP. Compression,
// encryption and ZIP64 are switched off, as no data follow, and so is the descriptor flag.
Status ZipStreamWriter::add_directory(std::string_view name, const ZipEntryOptions& options) {
  if (open_) return fail(CoreError::invalid_input("ZIP: pozycja jest jeszcze otwarta"));
  ZipWrittenEntry entry{std::string(name) + "/", options, 0, true};
  entry.options.method = kZipMethodStore;
  entry.options.aes = false;
  entry.options.zip64 = false;
  if (!is_ascii(entry.name)) entry.flags |= kZipFlagUtf8;
  entry.offset = out_->count();
  if (auto written = write_local_header(entry); !written) return written;
  written_.push_back(std::move(entry));
  return {};
}

// The password is used only to derive the seed; it is ignored when the options do not ask for AES.
Result<ByteWriter*> ZipStreamWriter::begin_file(std::string_view name, const ZipEntryOptions& options,
                                               std::span<const std::byte> password) {
  if (!options.aes) return open_file(name, options, nullptr);
  if (password.empty()) return fail(CoreError::invalid_input("ZIP: szyfrowanie AES wymaga hasla"));
  auto seed = new_zip_aes_seed(password);
  if (!seed) return fail(seed.error());
  return open_file(name, options, &*seed);
}

// Takes a seed made beforehand, so that pack_piece can do the key derivation on a worker thread
// instead of holding up the ordered writing.
Result<ByteWriter*> ZipStreamWriter::begin_encrypted_file(std::string_view name, const ZipEntryOptions& options,
                                                         const ZipAesSeed& seed) {
  return open_file(name, options, &seed);
}

// The returned writer belongs to this object and is valid until end_file. An entry is recorded
// only once its header, and for AES its salt and verifier, are out; after a failure no entry is
// open.
Result<ByteWriter*> ZipStreamWriter::open_file(std::string_view name, const ZipEntryOptions& options,
                                              const ZipAesSeed* seed) {
  if (open_) return fail(CoreError::invalid_input("ZIP: pozycja jest jeszcze otwarta"));
  if (name.size() > kZipLongestComment) return fail(CoreError::invalid_input("ZIP: nazwa dluzsza niz 65535 bajtow"));
  // The flag and the seed must agree, or the header would announce encryption for data written
  // plain, or the reverse.
  if (options.aes != (seed != nullptr)) return fail(CoreError::invalid_input("ZIP: szyfrowanie AES wymaga hasla"));
  ZipWrittenEntry entry{std::string(name), options, rewrite_at_ ? std::uint16_t{0} : kZipFlagDescriptor, false};
  if (!is_ascii(entry.name)) entry.flags |= kZipFlagUtf8;
  if (options.aes) entry.flags |= kZipFlagEncrypted;
  // Taken before the header is written: the central record must point at the header's first byte.
  entry.offset = out_->count();
  if (auto written = write_local_header(entry); !written) return fail(written.error());
  auto data = std::make_unique<ZipEntryData>(*out_, options);
  if (seed != nullptr) {
    if (auto started = data->start_aes(*seed); !started) return fail(started.error());
  }
  written_.push_back(std::move(entry));
  open_ = std::move(data);
  return open_.get();
}

Status ZipStreamWriter::write_packed(std::span<const std::byte> packed, std::uint32_t crc, std::uint64_t plain_size) {
  if (!open_) return fail(CoreError::invalid_input("ZIP: zadna pozycja nie jest otwarta"));
  if (auto written = open_->write_packed(packed, crc, plain_size); !written) {
    // The size refusal is reported as bad input, since other options would avoid it, while all
    // else counts as an I/O error.
    if (written.error() == large_file_refusal()) return fail(CoreError::invalid_input(std::string(kZipLargeFileRefusal)));
    return fail(CoreError::io(written.error()));
  }
  return {};
}

Status ZipStreamWriter::end_file() {
  if (!open_) return fail(CoreError::invalid_input("ZIP: zadna pozycja nie jest otwarta"));
  if (auto finished = open_->finish(); !finished) {
    if (finished.error() == large_file_refusal()) return fail(CoreError::invalid_input(std::string(kZipLargeFileRefusal)));
    return fail(CoreError::io(finished.error()));
  }
  // The open entry is the last one recorded, because nothing can be added while `open_` is set. If
  // finish() failed above, `open_` stays set and the archive cannot be completed.
  ZipWrittenEntry& entry = written_.back();
  // AE-2 leaves the CRC out: the authentication code covers the data, and a CRC of the plain
  // data would tell about them.
  entry.crc = entry.options.aes ? 0 : open_->crc();
  entry.size = open_->size();
  entry.compressed = open_->compressed();
  open_.reset();
  return rewrite_at_ ? Status{} : write_descriptor(entry);
}

// The compressed size comes first here, while the ZIP64 extra puts the plain size first. The sizes
// take 8 bytes each for ZIP64 entries, making 24 bytes in all, else 4 each and 16.
Status ZipStreamWriter::write_descriptor(const ZipWrittenEntry& entry) {
  Buffer descriptor;
  append_le(descriptor, kZipDescriptorSignature);
  append_le(descriptor, entry.crc);
  if (entry.options.zip64) {
    append_le(descriptor, entry.compressed);
    append_le(descriptor, entry.size);
  } else {
    append_le(descriptor, static_cast<std::uint32_t>(entry.compressed));
    append_le(descriptor, static_cast<std::uint32_t>(entry.size));
  }
  if (auto written = out_->write(descriptor); !written) return fail(CoreError::io(written.error()));
  return {};
}

namespace {

// The central record's extra: the ZIP64 one when needed, then the local extras after the local
// ZIP64 one (time, AES), which are the same in both records.
Buffer central_extra(const ZipWrittenEntry& entry) {
  Buffer zip64;
  const bool large = entry.options.zip64;
  if (large) {
    append_le(zip64, entry.size);
    append_le(zip64, entry.compressed);
  }
  // Only values whose 32-bit field holds the marker may appear here, in the order size, compressed
  // size, offset. A small file that starts 5 GiB into the archive thus gets an extra with just the
  // 8-byte offset.
  if (entry.offset >= kMax32) append_le(zip64, entry.offset);
  Buffer extra;
  if (!zip64.empty()) put_extra(extra, kZipExtraZip64, zip64);
  const Buffer local = local_extra(entry.options);
  const std::size_t skip = large ? kZipLocalZip64ExtraBytes : 0;
  extra.insert(extra.end(), local.begin() + static_cast<std::ptrdiff_t>(skip), local.end());
  return extra;
}

void append_central_record(Buffer& out, const ZipWrittenEntry& entry) {
  const Buffer extra = central_extra(entry);
  const bool large = entry.options.zip64;
  const std::uint32_t mode = entry.folder ? kZipFolderMode : kZipFileMode;
  append_le(out, kZipCentralSignature);
  append_le(out, kMadeByUnix63);
  append_common_fields(out, entry);
  append_le(out, entry.crc);
  append_le(out, large ? kMax32 : static_cast<std::uint32_t>(entry.compressed));
  append_le(out, large ? kMax32 : static_cast<std::uint32_t>(entry.size));
  append_le(out, static_cast<std::uint16_t>(entry.name.size()));
  append_le(out, static_cast<std::uint16_t>(extra.size()));
  append_le(out, std::uint16_t{0});  // comment
  append_le(out, std::uint16_t{0});  // disk
  append_le(out, std::uint16_t{0});  // internal attributes
  // The Unix mode fills the upper half; the low byte repeats the folder mark for readers that look
  // at DOS attributes.
  append_le(out, (mode << 16) | (entry.folder ? kDosFolderAttribute : 0));
  append_le(out, entry.offset >= kMax32 ? kMax32 : static_cast<std::uint32_t>(entry.offset));
  append_bytes(out, entry.name);
  append_bytes(out, extra);
}

struct DirectoryPlace {
  std::uint64_t count;
  std::uint64_t offset;
  std::uint64_t size;

  // The comparisons include the largest value itself, since it is the marker: 65534 entries fit
  // the plain record, 65535 do not.
  bool needs_zip64() const { return count >= kZip64Marker16 || offset >= kMax32 || size >= kMax32; }
};

// Writes the ZIP64 end record and the locator that leads to it. The record stands right behind the
// central directory, so its offset is the directory's offset plus size.
void append_zip64_end_records(Buffer& out, const DirectoryPlace& directory) {
  const std::uint64_t record_offset = directory.offset + directory.size;
  append_le(out, kZip64EndSignature);
  // The size this record states leaves out its own signature and this field, 4 + 8 bytes.
  append_le(out, std::uint64_t{kZip64EndRecordBytes - 12});
  append_le(out, kMadeByUnix63);
  append_le(out, kNeedsZip64);
  append_le(out, std::uint32_t{0});
  append_le(out, std::uint32_t{0});
  append_le(out, directory.count);
  append_le(out, directory.count);
  append_le(out, directory.size);
  append_le(out, directory.offset);
  append_le(out, kZip64LocatorSignature);
  append_le(out, std::uint32_t{0});
  append_le(out, record_offset);
  append_le(out, std::uint32_t{1});
}

// When one value is too large, all of them become markers and readers take the whole set from the
// ZIP64 record. The last field is the length of an archive comment, which is not written.
void append_end_record(Buffer& out, const DirectoryPlace& directory) {
  const bool zip64 = directory.needs_zip64();
  append_le(out, kZipEndSignature);
  append_le(out, std::uint16_t{0});
  append_le(out, std::uint16_t{0});
  append_le(out, zip64 ? kZip64Marker16 : static_cast<std::uint16_t>(directory.count));
  append_le(out, zip64 ? kZip64Marker16 : static_cast<std::uint16_t>(directory.count));
  append_le(out, zip64 ? kMax32 : static_cast<std::uint32_t>(directory.size));
  append_le(out, zip64 ? kMax32 : static_cast<std::uint32_t>(directory.offset));
  append_le(out, std::uint16_t{0});
}

// The CRC-32 and sizes of a file entry as they go into its local header: over the fixed fields
// from offset 14, or for ZIP64 the CRC there and the sizes in the ZIP64 extra right behind the
// name.
std::vector<std::pair<std::uint64_t, Buffer>> local_size_fields(const ZipWrittenEntry& entry) {
  Buffer fixed;
  append_le(fixed, entry.crc);
  if (!entry.options.zip64) {
    append_le(fixed, static_cast<std::uint32_t>(entry.compressed));
    append_le(fixed, static_cast<std::uint32_t>(entry.size));
    return {{entry.offset + kZipLocalCrcOffset, std::move(fixed)}};
  }
  Buffer sizes;
  append_le(sizes, entry.size);
  append_le(sizes, entry.compressed);
  // The 4 bytes are the extra's id and length. For an entry at 1000 with an 8-byte name, the CRC
  // goes to 1014 and the sizes to 1000 + 30 + 8 + 4 = 1042.
  const std::uint64_t extra_data = entry.offset + kZipLocalHeaderBytes + entry.name.size() + 4;
  return {{entry.offset + kZipLocalCrcOffset, std::move(fixed)}, {extra_data, std::move(sizes)}};
}

}  // namespace

// To be called once, after the last end_file: each call would append another directory. The local
// headers are corrected after it.
Status ZipStreamWriter::finish() {
  if (open_) return fail(CoreError::invalid_input("ZIP: pozycja jest jeszcze otwarta"));
  if (auto written = write_central_directory(); !written) return written;
  return rewrite_at_ ? rewrite_local_sizes() : Status{};
}

Status ZipStreamWriter::write_central_directory() {
  const std::uint64_t offset = out_->count();
  Buffer records;
  for (const auto& entry : written_) append_central_record(records, entry);
  const DirectoryPlace directory{written_.size(), offset, records.size()};
  if (directory.needs_zip64()) append_zip64_end_records(records, directory);
  append_end_record(records, directory);
  if (auto written = out_->write(records); !written) return fail(CoreError::io(written.error()));
  return {};
}

Status ZipStreamWriter::rewrite_local_sizes() {
  // The rewriter may go straight to the file, past the buffer in front of it, so the headers it
  // overwrites must have reached the file first.
  if (auto flushed = out_->flush(); !flushed) return fail(CoreError::io(flushed.error()));
  for (const auto& entry : written_) {
    // A folder's CRC and sizes are 0, as its header already says.
    if (entry.folder) continue;
    for (const auto& [offset, bytes] : local_size_fields(entry)) {
      if (auto written = rewrite_at_(offset, bytes); !written) return fail(CoreError::io(written.error()));
    }
  }
  return {};
}

// ---- The pack job's writer ----

namespace {

// One piece of one entry's source, read in list order; a folder or an empty file is one empty
// piece that is both first and last.
struct ZipPiece {
  std::size_t entry = 0;
  Buffer plain;
  bool first = false;
  bool last = false;
};

// What a worker hands to PackCommit. `crc` and `plain_size` describe the bytes before compression,
// as write_packed needs them to build the totals.
struct PackedPiece {
  std::size_t entry = 0;
  Buffer packed;
  std::optional<ZipAesSeed> seed;  // on the first piece of an encrypted file
  std::uint32_t crc = 0;
  std::uint64_t plain_size = 0;
  bool first = false;
  bool last = false;
};

// Pieces of one deflate stream: each its own compressor, every one but the last ending in a sync
// flush (byte-aligned, not final), so that they join into one valid stream.
Result<Buffer> deflate_piece(std::span<const std::byte> plain, int level, bool last) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(CoreError::io(std::make_error_code(std::errc::not_enough_memory)));
  }
  // The whole result must fit in one call, so the buffer takes zlib's bound and a little more for
  // the flush mark.
  Buffer out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  // Output that was cut short would break the joined stream of the entire file, so anything but a
  // fully consumed piece is an error.
  const bool complete = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  if (!complete) return fail(CoreError::io(std::make_error_code(std::errc::no_buffer_space)));
  return out;
}

// Runs on the worker threads, several pieces at once. The seed is made with a file's first piece
// only, so each encrypted file has its own; encryption itself happens later in ZipEntryData, which
// needs the pieces in order.
Result<PackedPiece> pack_piece(const FormatWriteRequest& request, const std::optional<SecretBuffer>& password,
                               ZipPiece&& piece) {
  PackedPiece packed{piece.entry, {}, {}, crc32_update(0, piece.plain), piece.plain.size(), piece.first, piece.last};
  if (password && piece.first && !request.entries[piece.entry].is_dir) {
    const ExposedSecret exposed(*password);
    auto seed = new_zip_aes_seed(exposed.bytes());
    if (!seed) return fail(seed.error());
    packed.seed = std::move(*seed);
  }
  if (request.level == CompressionLevel::Store || request.entries[piece.entry].is_dir) {
    packed.packed = std::move(piece.plain);
    return packed;
  }
  // Only the level is taken from these options, so the time and the flags passed do not matter.
  auto deflated = deflate_piece(piece.plain, zip_entry_options(request.level, 0, false, false).deflate_level, piece.last);
  if (!deflated) return fail(deflated.error());
  packed.packed = std::move(*deflated);
  return packed;
}

// Up to one piece of the file; shorter only at its end. Sized by what the listing said is still
// to come, as a piece waits in the pipeline with its whole buffer.
Result<Buffer> read_piece(File& file, std::uint64_t expected, const CancelFlag& cancel) {
  Buffer piece;
  if (auto filled = fill_block(file, piece, kZipSourcePieceBytes, expected, cancel); !filled) return fail(filled.error());
  return piece;
}

// A file is read to its end, however long it has grown since it was listed. Returns the
// SHA-256 of what was read.
Result<std::string> feed_file(Feeder<ZipPiece>& feeder, std::size_t index, const PackEntry& entry,
                              const CancelFlag& cancel) {
  auto file = open_pack_source(entry);
  if (!file) return fail(file.error());
  SourceHasher hash;
  std::uint64_t read = 0;
  // Asks for what the listing still promises, or 0 once the file has outgrown it; reading goes on
  // either way.
  auto read_next = [&] {
    auto piece = read_piece(*file, entry.size > read ? entry.size - read : 0, cancel);
    if (piece) read += piece->size();
    return piece;
  };
  auto current = read_next();
  if (!current) return fail(current.error());
  for (bool first = true;; first = false) {
    // Reads one piece ahead, as only the last piece may end the deflate stream. A short piece is
    // known to be the last without another read. A file of exactly two pieces needs a third, empty
    // read to learn that the second was last; an empty file yields one empty piece.
    auto next = current->size() < kZipSourcePieceBytes ? Result<Buffer>(Buffer{}) : read_next();
    if (!next) return fail(next.error());
    const bool last = next->empty();
    // The size and the hash are taken before the piece is moved into the pipeline.
    const std::size_t weight = current->size();
    hash.add(*current);
    if (auto fed = feeder.feed(ZipPiece{index, std::move(*current), first, last}, weight); !fed) return fail(fed.error());
    if (last) return hash.finish();
    current = std::move(next);
  }
}

// `digests` keeps the positions of `entries`; a folder's place stays an empty string.
Status feed_entries(Feeder<ZipPiece>& feeder, const std::vector<PackEntry>& entries, const CancelFlag& cancel,
                    std::vector<std::string>& digests) {
  digests.assign(entries.size(), {});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_dir) {
      auto digest = feed_file(feeder, i, entries[i], cancel);
      if (!digest) return fail(digest.error());
      digests[i] = std::move(*digest);
    } else if (auto fed = feeder.feed(ZipPiece{i, {}, true, true}, 0); !fed) {
      return fed;
    }
  }
  return {};
}

// Writes the packed pieces to the archive. It keeps one entry open from its first piece to its
// last, so it relies on getting the pieces one at a time and in reading order.
class PackCommit {
 public:
  PackCommit(const FormatWriteRequest& request, ZipStreamWriter& zip, std::uint64_t threads)
      : request_(request), zip_(zip), threads_(threads) {}

  Status operator()(std::uint64_t, PackedPiece&& piece) {
    const PackEntry& entry = request_.entries[piece.entry];
    if (entry.is_dir) return zip_.add_directory(entry.name, zip_entry_options(request_.level, entry.modified, false, false));
    if (piece.first) {
      if (auto begun = begin(entry, piece.seed); !begun) return begun;
    }
    if (auto written = zip_.write_packed(piece.packed, piece.crc, piece.plain_size); !written) {
      // The refusal is recognised by words of its message, so a change to that text must be
      // matched here. It comes up when a file listed below the ZIP64 threshold grew past the limit
      // while it was read.
      if (written.error().message().find("Large file option") == std::string::npos) return written;
      return fail(CoreError::invalid_input("Plik " + name_text(entry.source) +
                                           " urósł w trakcie pakowania powyżej 4 GiB - spakuj go ponownie."));
    }
    done_ += piece.plain_size;
    report(entry.name);
    return piece.last ? zip_.end_file() : Status{};
  }

  std::uint64_t done() const { return done_; }

 private:
  Status begin(const PackEntry& entry, const std::optional<ZipAesSeed>& seed) {
    // The header goes out before the data, so ZIP64 is decided by the listed size and cannot be
    // added later.
    const auto options = zip_entry_options(request_.level, entry.modified, seed.has_value(), entry.size >= kZip64Threshold);
    auto data = seed ? zip_.begin_encrypted_file(entry.name, options, *seed) : zip_.begin_file(entry.name, options, {});
    if (!data) return fail(data.error());
    return {};
  }

  void report(const std::string& name) const {
    if (!request_.progress) return;
    // Files that grew since the listing would push the count past the total, so it is capped.
    request_.progress(Progress{name, std::min(done_, request_.total_bytes), request_.total_bytes, threads_, ProgressPhase::Packing});
  }

  const FormatWriteRequest& request_;
  ZipStreamWriter& zip_;
  std::uint64_t threads_;
  std::uint64_t done_ = 0;
};

// Every entry through the pieces pipeline, then the central directory. Returns the bytes read;
// the digests of the files read go into `digests`.
Result<std::uint64_t> write_entries(const FormatWriteRequest& request, ZipStreamWriter& zip,
                                    const std::optional<SecretBuffer>& password, std::uint64_t threads,
                                    std::vector<std::string>& digests) {
  PackCommit commit(request, zip, threads);
  auto reader = [&](Feeder<ZipPiece>& feeder) -> Result<bool> {
    if (auto fed = feed_entries(feeder, request.entries, request.cancel, digests); !fed) return fail(fed.error());
    return true;
  };
  auto work = [&](std::uint64_t, ZipPiece&& piece) { return pack_piece(request, password, std::move(piece)); };
  // Bounds the source bytes waiting in the pipeline at three pieces per thread: one thread allows
  // 3 pieces, eight allow 24.
  const std::size_t budget = 3 * threads * kZipSourcePieceBytes;
  // Passed by reference so that the byte count read below comes from this object and not from a
  // copy.
  auto run = run_pipeline<ZipPiece>(threads, budget, request.cancel, reader, shared_worker(work), std::ref(commit));
  if (!run) return fail(run.error());
  if (auto finished = zip.finish(); !finished) return fail(finished.error());
  return commit.done();
}

// The inner ZIP of all entries, streamed through the encryption of the outer one's only entry.
Result<std::uint64_t> write_hidden_names(const FormatWriteRequest& request, ZipStreamWriter& outer,
                                         const SecretBuffer& password, std::uint64_t threads,
                                         std::vector<std::string>& digests) {
  // The container is stored, as its contents are already compressed at the requested level. The
  // time 0 makes its stamp the moment of packing.
  const auto options = zip_entry_options(CompressionLevel::Store, 0, true, request.total_bytes >= kZip64Threshold);
  std::optional<ExposedSecret> exposed(std::in_place, password);
  auto container = outer.begin_file(kZipHiddenNamesEntry, options, exposed->bytes());
  // The password is needed only to derive the keys, so it is not kept exposed while the entries
  // are packed.
  exposed.reset();
  if (!container) return fail(container.error());
  // Built without a rewriter: its bytes are encrypted and authenticated as they pass, so its
  // headers cannot be changed afterwards. write_entries finishes it before the outer entry is
  // closed.
  ZipStreamWriter inner(**container);
  auto done = write_entries(request, inner, std::nullopt, threads, digests);
  if (!done) return done;
  if (auto ended = outer.end_file(); !ended) return fail(ended.error());
  if (auto finished = outer.finish(); !finished) return fail(finished.error());
  return done;
}

// The temporary file is written from offset 0 and can be sought.
ZipRewriteAt rewriter_of(File& file) {
  // Goes back to the former end after each change, so that later writes append again. It holds a
  // reference, so `file` must outlive the writer that uses it.
  return [&file](std::uint64_t offset, std::span<const std::byte> bytes) -> IoResult<void> {
    const auto end = file.position();
    if (!end) return std::unexpected(end.error());
    if (auto moved = file.seek(offset); !moved) return moved;
    if (auto written = file.write(bytes); !written) return written;
    return file.seek(*end);
  };
}

}  // namespace

std::vector<std::string> zip_password_ascii_warning(ArchiveFormat format, const std::optional<SecretBuffer>& password) {
  if (format != ArchiveFormat::Zip || !password) return {};
  const ExposedSecret exposed(*password);
  if (is_ascii(bytes_text(exposed.bytes()))) return {};
  return {std::string(kZipNonAsciiPasswordWarning)};
}

// Hidden names take effect only together with a password; without one the entries are written
// directly.
Result<FormatWriteResult> write_zip_archive(const FormatWriteRequest& request) {
  if (request.password && request.password->empty()) return fail(CoreError::invalid_input("ZIP: puste haslo"));
  if (request.password && !is_valid_utf8(bytes_text(ExposedSecret(*request.password).bytes()))) {
    return fail(CoreError::invalid_input("Hasło musi być tekstem UTF-8."));
  }
  // A request for 0 threads runs with one, which also keeps the pipeline's budget above zero.
  const std::uint64_t threads = std::max<std::uint64_t>(request.threads, 1);
  BufferedWriter buffered(request.file, kZipOutputBufferBytes);
  ZipStreamWriter zip(buffered, rewriter_of(request.file));
  std::vector<std::string> digests;
  const auto done = request.password && request.hide_names
                        ? write_hidden_names(request, zip, *request.password, threads, digests)
                        : write_entries(request, zip, request.password, threads, digests);
  if (!done) return fail(done.error());
  // The buffer is emptied before the sync, as bytes still held in it would not be covered by the
  // sync.
  if (auto flushed = buffered.flush(); !flushed) return fail(CoreError::io(flushed.error()));
  if (auto synced = request.file.sync(); !synced) return fail(CoreError::io(synced.error()));
  const std::string protection(request.password ? kZipAesProtection : kNoEncryptionLabel);
  return FormatWriteResult{protection, *done, threads, {}, std::move(digests)};
}

}  // namespace kovra
