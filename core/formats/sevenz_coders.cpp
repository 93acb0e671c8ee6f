#include "core/formats/sevenz_coders.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/text.hpp"
#include "core/base/utf16.hpp"
#include "core/codecs/bcj2.hpp"
#include "core/codecs/lzma2_parallel.hpp"
#include "core/codecs/ppmd.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "core/codecs/riscv_filter.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {
namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;
// The number of key-stretching rounds is 2 to this power; this value means no stretching.
constexpr std::uint8_t kAesNoStretching = 0x3F;
// The most rounds an archive may ask for (2^24 rounds take a few seconds; 7-Zip writes 2^19).
constexpr std::uint8_t kAesMaxCyclesPower = 24;
constexpr std::size_t kAesMaxSalt = 16;

class SevenZCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "7z"; }
  std::string message(int code) const override {
    switch (code) {
      case kSevenZCrcMismatch: return "suma CRC sie nie zgadza";
      case kSevenZWrongPassword: return "bledne haslo albo uszkodzone dane zaszyfrowane";
      default: return "archiwum urywa sie w srodku danych";
    }
  }
};

std::error_code sevenz_error(int code) { return {code, sevenz_error_category()}; }

auto unsupported_method(const SevenZCoder& coder) {
  return sevenz_fail(SevenZFailureKind::unsupported_method, sevenz_method_name(coder.method));
}

bool method_is(const SevenZCoder& coder, std::initializer_list<std::uint8_t> id) {
  return std::equal(coder.method.begin(), coder.method.end(), id.begin(), id.end());
}

// ---- Readers ----

// The packed bytes of one pack stream: exactly its size, from its offset in the archive.
class PackReader final : public ByteReader {
 public:
  PackReader(VolumeReader& volume, std::uint64_t offset, std::uint64_t size)
      : volume_(volume), position_(offset), left_(size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    volume_.seek(position_);
    const auto got = volume_.read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_))));
    if (!got) return got;
    if (*got == 0) return std::unexpected(sevenz_error(kSevenZPackCut));
    position_ += *got;
    left_ -= *got;
    return got;
  }

 private:
  VolumeReader& volume_;
  std::uint64_t position_;
  std::uint64_t left_;
};

// Exactly `size` bytes of the source: a source that ends early is damage, one that has more
// is cut at the size.
class ExactReader final : public ByteReader {
 public:
  ExactReader(std::unique_ptr<ByteReader> source, std::uint64_t size) : source_(std::move(source)), left_(size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    const auto got = source_->read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_))));
    if (!got) return got;
    if (*got == 0) return std::unexpected(sevenz_error(kSevenZPackCut));
    left_ -= *got;
    return got;
  }

 private:
  std::unique_ptr<ByteReader> source_;
  std::uint64_t left_;
};

// Checks the CRC-32 of everything read once the source reports its end.
class CrcCheckReader final : public ByteReader {
 public:
  CrcCheckReader(std::unique_ptr<ByteReader> source, std::uint32_t expected)
      : source_(std::move(source)), expected_(expected) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    const auto got = source_->read(out);
    if (!got) return got;
    if (*got == 0 && crc_ != expected_) return std::unexpected(sevenz_error(kSevenZCrcMismatch));
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(*got)));
    return got;
  }

 private:
  std::unique_ptr<ByteReader> source_;
  std::uint32_t expected_;
  std::uint32_t crc_ = 0;
};

// A decoding failure behind 7zAES is most likely a wrong password: its text says so.
class PasswordHintReader final : public ByteReader {
 public:
  explicit PasswordHintReader(std::unique_ptr<ByteReader> source) : source_(std::move(source)) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    const auto got = source_->read(out);
    if (!got && got.error().category() == raw_decode_category()) return std::unexpected(sevenz_error(kSevenZWrongPassword));
    return got;
  }

 private:
  std::unique_ptr<ByteReader> source_;
};

class AesReader final : public ByteReader {
 public:
  AesReader(std::unique_ptr<ByteReader> source, std::span<const std::byte, kAes256KeySize> key,
            std::span<const std::byte, kAesBlockSize> iv, std::uint64_t size)
      : source_(std::move(source)), cipher_(key, iv), buffer_(kPieceBytes), left_(size) {}
  ~AesReader() override { wipe(buffer_); }

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    if (at_ == end_) {
      if (auto filled = fill(); !filled) return std::unexpected(filled.error());
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), end_ - at_, left_}));
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), count, out.begin());
    at_ += count;
    left_ -= count;
    return count;
  }

 private:
  // Whole blocks: as many as the source gives in one go, a partial block completed.
  IoResult<void> fill() {
    std::size_t filled = 0;
    while (filled == 0 || filled % kAesBlockSize != 0) {
      const auto got = read_retrying(*source_, std::span(buffer_).subspan(filled));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(sevenz_error(kSevenZPackCut));
      filled += *got;
    }
    cipher_.decrypt(std::span(buffer_).first(filled));
    at_ = 0;
    end_ = filled;
    return {};
  }

  std::unique_ptr<ByteReader> source_;
  Aes256CbcDecryptor cipher_;
  std::vector<std::byte> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t left_;
};

// ---- 7zAES keys ----

struct AesParameters {
  std::uint8_t cycles_power = 0;
  std::vector<std::byte> salt;
  std::array<std::byte, kAesBlockSize> iv{};
};

SevenZResult<AesParameters> parse_aes_properties(std::span<const std::byte> props) {
  AesParameters parameters;
  if (props.empty()) return sevenz_fail(SevenZFailureKind::corrupted, "7zAES: brak parametrow");
  const auto first = static_cast<std::uint8_t>(props[0]);
  parameters.cycles_power = first & 0x3F;
  if ((first & 0xC0) == 0) return parameters;
  if (props.size() < 2) return sevenz_fail(SevenZFailureKind::corrupted, "7zAES: parametry urywaja sie");
  const auto second = static_cast<std::uint8_t>(props[1]);
  const std::size_t salt_size = ((first >> 7) & 1) + (second >> 4);
  const std::size_t iv_size = ((first >> 6) & 1) + (second & 0x0F);
  if (salt_size > kAesMaxSalt || iv_size > kAesBlockSize || props.size() != 2 + salt_size + iv_size) {
    return sevenz_fail(SevenZFailureKind::corrupted, "7zAES: nieprawidlowe parametry");
  }
  parameters.salt.assign(props.begin() + 2, props.begin() + 2 + static_cast<std::ptrdiff_t>(salt_size));
  std::copy_n(props.begin() + 2 + static_cast<std::ptrdiff_t>(salt_size), iv_size, parameters.iv.begin());
  if (parameters.cycles_power != kAesNoStretching && parameters.cycles_power > kAesMaxCyclesPower) {
    return sevenz_fail(SevenZFailureKind::unsupported_feature, "7zAES: za duzo rund wyprowadzania klucza");
  }
  return parameters;
}

using AesKey = std::array<std::byte, kAes256KeySize>;

// SHA-256 over 2^power rounds of salt, password and the round's number (8 bytes, low first);
// power 63 means the salt and password themselves, zero-padded to the key's size.
void derive_aes_key(const AesParameters& parameters, std::span<const std::byte> password, AesKey& key) {
  if (parameters.cycles_power == kAesNoStretching) {
    key.fill(std::byte{0});
    const std::size_t salt = std::min(parameters.salt.size(), key.size());
    std::copy_n(parameters.salt.begin(), salt, key.begin());
    std::copy_n(password.begin(), std::min(password.size(), key.size() - salt), key.begin() + salt);
    return;
  }
  Hasher hasher(HashFunction::sha256);
  std::array<std::byte, 8> round{};
  for (std::uint64_t i = 0; i < (std::uint64_t{1} << parameters.cycles_power); ++i) {
    store_le(std::span(round), i);
    hasher.update(parameters.salt).update(password).update(round);
  }
  hasher.finish(key);
}

// The last key derived, with a digest of what it was derived from.
struct KeyCache {
  std::mutex mutex;
  std::optional<Sha256Digest> inputs;
  SecretBuffer key;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

Sha256Digest key_inputs_digest(const AesParameters& parameters, std::span<const std::byte> password) {
  Hasher hasher(HashFunction::sha256);
  const std::array<std::byte, 1> power{static_cast<std::byte>(parameters.cycles_power)};
  std::array<std::byte, 8> salt_size{};
  store_le(std::span(salt_size), static_cast<std::uint64_t>(parameters.salt.size()));
  hasher.update(power).update(salt_size).update(parameters.salt).update(password);
  return hasher.finish<kSha256Size>();
}

void aes_key_for(const AesParameters& parameters, const SecretBuffer& password, AesKey& key) {
  secret_expose(password);
  const auto bytes = secret_bytes(password);
  const auto inputs = key_inputs_digest(parameters, bytes);
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.inputs || *cache.inputs != inputs) {
    derive_aes_key(parameters, bytes, key);
    cache.key = secret_from_slice(key);
    cache.inputs = inputs;
  }
  secret_conceal(password);
  secret_expose(cache.key);
  std::copy_n(secret_bytes(cache.key).begin(), key.size(), key.begin());
  secret_conceal(cache.key);
}

SevenZResult<std::unique_ptr<ByteReader>> open_aes(const SevenZCoder& coder, std::unique_ptr<ByteReader> source,
                                                   std::uint64_t size, const SevenZPassword& password) {
  if (!sevenz_password_given(password)) return sevenz_fail(SevenZFailureKind::password_required);
  auto parameters = parse_aes_properties(coder.properties);
  if (!parameters) return std::unexpected(parameters.error());
  AesKey key{};
  aes_key_for(*parameters, *password, key);
  auto reader = std::make_unique<AesReader>(std::move(source), key, parameters->iv, size);
  wipe(key);
  return std::unique_ptr<ByteReader>(std::move(reader));
}

// ---- The folder's coders ----

constexpr std::uint8_t kRiscvMethod = 0x0B;
constexpr std::size_t kStartOffsetBytes = 4;
constexpr std::uint8_t kLzma2LargestDictionaryProperty = 40;
constexpr std::size_t kSizedPropertiesBytes = 5;

std::optional<RawFilterId> lzma_filter_of(const SevenZCoder& coder) {
  if (method_is(coder, {0x21})) return RawFilterId::lzma2;
  if (method_is(coder, {0x03, 0x01, 0x01})) return RawFilterId::lzma1;
  if (method_is(coder, {0x03})) return RawFilterId::delta;
  if (method_is(coder, {0x03, 0x03, 0x01, 0x03})) return RawFilterId::x86;
  if (method_is(coder, {0x03, 0x03, 0x02, 0x05})) return RawFilterId::powerpc;
  if (method_is(coder, {0x03, 0x03, 0x04, 0x01})) return RawFilterId::ia64;
  if (method_is(coder, {0x03, 0x03, 0x05, 0x01})) return RawFilterId::arm;
  if (method_is(coder, {0x03, 0x03, 0x07, 0x01})) return RawFilterId::arm_thumb;
  if (method_is(coder, {0x03, 0x03, 0x08, 0x05})) return RawFilterId::sparc;
  if (method_is(coder, {0x0A})) return RawFilterId::arm64;
  return std::nullopt;
}

bool is_bcj2(const SevenZCoder& coder) { return method_is(coder, {0x03, 0x03, 0x01, 0x1B}); }

bool is_converter(const SevenZCoder& coder) {
  const auto filter = lzma_filter_of(coder);
  return filter && !raw_filter_is_compressor(*filter);
}

auto folder_damage() { return sevenz_fail(SevenZFailureKind::corrupted, "blok: niespojne powiazania strumieni"); }

// Every coder gives one stream, so a coder's output has the coder's index; a coder's inputs are
// numbered on from those of the coders before it. Every input is bound to one output or read from
// one pack stream, and every output feeds one input or is the folder's data, so a folder whose
// bindings form no tree fails when a coder would be opened twice.
SevenZResult<void> check_folder(const SevenZFolder& folder, std::size_t pack_count) {
  for (const auto& coder : folder.coders) {
    if (coder.out_streams != 1) {
      return sevenz_fail(SevenZFailureKind::unsupported_feature, std::string(kSevenZMultiStreamText));
    }
  }
  if (folder.unpack_sizes.size() != folder.coders.size() || folder.packed_in_streams.empty() ||
      folder.first_pack_stream > pack_count || folder.packed_in_streams.size() > pack_count - folder.first_pack_stream) {
    return sevenz_fail(SevenZFailureKind::corrupted, "blok: niespojne strumienie");
  }
  return {};
}

struct PackStream {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Opens the readers of a folder's streams from its data down to its pack streams.
class FolderOpener {
 public:
  FolderOpener(const SevenZFolder& folder, std::span<const std::uint64_t> pack_offsets,
               std::span<const std::uint64_t> pack_sizes, VolumeReader& volume, const SevenZPassword& password)
      : folder_(folder), pack_offsets_(pack_offsets), pack_sizes_(pack_sizes), volume_(volume), password_(password),
        opened_(folder.coders.size(), false) {
    std::uint64_t next = 0;
    for (const auto& coder : folder.coders) {
      first_input_.push_back(next);
      next += coder.in_streams;
    }
  }

  SevenZResult<std::unique_ptr<ByteReader>> open_output(std::uint64_t coder) {
    if (coder >= folder_.coders.size() || opened_[static_cast<std::size_t>(coder)]) return folder_damage();
    opened_[static_cast<std::size_t>(coder)] = true;
    return open_coder(static_cast<std::size_t>(coder));
  }

 private:
  // What feeds an input: the output bound to it, or else the pack stream it is listed with.
  SevenZResult<std::unique_ptr<ByteReader>> open_input(std::uint64_t input) {
    if (const auto bound = bound_coder(input)) return open_output(*bound);
    const auto& packed = folder_.packed_in_streams;
    const auto listed = std::find(packed.begin(), packed.end(), input);
    if (listed == packed.end()) return folder_damage();
    const auto pack = static_cast<std::size_t>(folder_.first_pack_stream) + static_cast<std::size_t>(listed - packed.begin());
    return std::unique_ptr<ByteReader>(std::make_unique<PackReader>(volume_, pack_offsets_[pack], pack_sizes_[pack]));
  }

  std::optional<std::uint64_t> bound_coder(std::uint64_t input) const {
    const auto pair = std::find_if(folder_.bind_pairs.begin(), folder_.bind_pairs.end(),
                                   [&](const SevenZBindPair& p) { return p.in_index == input; });
    if (pair == folder_.bind_pairs.end()) return std::nullopt;
    return pair->out_index;
  }

  SevenZResult<std::unique_ptr<ByteReader>> open_coder(std::size_t index) {
    const SevenZCoder& coder = folder_.coders[index];
    const std::uint64_t size = folder_.unpack_sizes[index];
    if (is_bcj2(coder)) return open_bcj2(index);
    if (coder.in_streams != 1) return unsupported_method(coder);
    if (lzma_filter_of(coder)) return open_lzma_filters(index);
    auto source = open_input(first_input_[index]);
    if (!source) return source;
    if (method_is(coder, {0x00})) return std::unique_ptr<ByteReader>(std::make_unique<ExactReader>(std::move(*source), size));
    if (method_is(coder, {0x06, 0xF1, 0x07, 0x01})) return open_aes(coder, std::move(*source), size, password_);
    if (method_is(coder, {kRiscvMethod})) return open_riscv(coder, std::move(*source), size);
    if (method_is(coder, {0x04, 0x01, 0x08})) return sized(open_raw_deflate_reader(std::move(*source), size));
    if (method_is(coder, {0x04, 0x01, 0x09})) return sized(open_raw_deflate64_reader(std::move(*source), size));
    if (method_is(coder, {0x04, 0x02, 0x02})) return sized(open_raw_bzip2_reader(std::move(*source), size));
    if (method_is(coder, {0x03, 0x04, 0x01})) return open_ppmd(coder, std::move(*source), size);
    return unsupported_method(coder);
  }

  static SevenZResult<std::unique_ptr<ByteReader>> sized(Result<std::unique_ptr<ByteReader>> reader) {
    if (!reader) return sevenz_fail(SevenZFailureKind::memory_limit);
    return std::move(*reader);
  }

  static SevenZResult<std::unique_ptr<ByteReader>> open_ppmd(const SevenZCoder& coder, std::unique_ptr<ByteReader> source,
                                                             std::uint64_t size) {
    auto reader = open_ppmd7_reader(coder.properties, std::move(source), size);
    if (reader) return std::move(*reader);
    if (reader.error().kind() == ErrorKind::Limit) return sevenz_fail(SevenZFailureKind::memory_limit);
    return sevenz_fail(SevenZFailureKind::unsupported_feature, reader.error().detail());
  }

  SevenZResult<std::unique_ptr<ByteReader>> open_bcj2(std::size_t index) {
    const SevenZCoder& coder = folder_.coders[index];
    if (coder.in_streams != kBcj2Streams) return folder_damage();
    std::array<std::unique_ptr<ByteReader>, kBcj2Streams> sources;
    for (std::size_t i = 0; i < kBcj2Streams; ++i) {
      auto source = open_input(first_input_[index] + i);
      if (!source) return source;
      sources[i] = std::move(*source);
    }
    return open_bcj2_reader(std::move(sources), folder_.unpack_sizes[index]);
  }

  SevenZResult<std::unique_ptr<ByteReader>> open_riscv(const SevenZCoder& coder, std::unique_ptr<ByteReader> source,
                                                       std::uint64_t size) {
    std::uint32_t start = 0;
    if (coder.properties.size() == kStartOffsetBytes) start = load_le<std::uint32_t>(std::span<const std::byte>(coder.properties));
    else if (!coder.properties.empty()) return unsupported_method(coder);
    return open_riscv_reader(std::move(source), size, start);
  }

  // The converters from this coder down, with the LZMA coder below them when there is one, run
  // as one liblzma chain; converters over anything else run alone over its output. A chain takes
  // at most as many converters as liblzma's leave room for the compressor; a longer run of them
  // goes on in a chain of its own below.
  SevenZResult<std::unique_ptr<ByteReader>> open_lzma_filters(std::size_t index) {
    std::vector<std::size_t> chain{index};
    while (is_converter(folder_.coders[chain.back()])) {
      const auto below = bound_coder(first_input_[chain.back()]);
      if (!below || *below >= folder_.coders.size() || opened_[static_cast<std::size_t>(*below)]) break;
      const SevenZCoder& next = folder_.coders[static_cast<std::size_t>(*below)];
      if (!lzma_filter_of(next) || next.in_streams != 1) break;
      if (is_converter(next) && chain.size() == kRawMostFilters - 1) break;
      opened_[static_cast<std::size_t>(*below)] = true;
      chain.push_back(static_cast<std::size_t>(*below));
    }
    std::vector<RawFilter> filters;
    for (const auto coder : chain) filters.push_back({*lzma_filter_of(folder_.coders[coder]), folder_.coders[coder].properties});
    auto source = open_input(first_input_[chain.back()]);
    if (!source) return source;
    const std::uint64_t size = folder_.unpack_sizes[index];
    auto reader = raw_filter_is_compressor(filters.back().id) ? open_raw_lzma_reader(filters, std::move(*source), size)
                                                               : open_raw_converter_reader(filters, std::move(*source), size);
    if (!reader) {
      if (reader.error().kind() == ErrorKind::Limit) return sevenz_fail(SevenZFailureKind::memory_limit);
      return unsupported_method(folder_.coders[chain.back()]);
    }
    return std::move(*reader);
  }

  const SevenZFolder& folder_;
  std::span<const std::uint64_t> pack_offsets_;
  std::span<const std::uint64_t> pack_sizes_;
  VolumeReader& volume_;
  const SevenZPassword& password_;
  std::vector<bool> opened_;
  std::vector<std::uint64_t> first_input_;
};

// Reads exactly what is asked from a pack stream; the stream's end before that is a cut archive.
PackedReadAt pack_read_at(VolumeReader& volume, std::uint64_t offset) {
  return [&volume, offset](std::uint64_t at, std::span<std::byte> out) -> IoResult<void> {
    volume.seek(offset + at);
    while (!out.empty()) {
      const auto got = volume.read(out);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(sevenz_error(kSevenZPackCut));
      out = out.subspan(*got);
    }
    return {};
  };
}

// A folder of LZMA2 alone whose stream resets its dictionary along the way decodes on several
// threads; any other folder, or a stream whose chunk headers do not add up, decodes in one piece
// (which then reports what is wrong with it).
std::unique_ptr<ByteReader> open_parallel_lzma2(const SevenZFolder& folder, const PackStream& pack, VolumeReader& volume,
                                                std::size_t threads) {
  if (threads < 2 || folder.coders.size() != 1 || lzma_filter_of(folder.coders[0]) != RawFilterId::lzma2) return {};
  const auto read_at = pack_read_at(volume, pack.offset);
  auto segments = find_lzma2_segments(read_at, pack.size, folder.unpack_sizes[0]);
  if (!segments || !*segments || (*segments)->size() < 2) return {};
  auto reader = open_parallel_lzma2_reader(read_at, folder.coders[0].properties, std::move(**segments), threads);
  return reader ? std::move(*reader) : nullptr;
}

// The folder's coders from its pack streams up: a solid LZMA2 folder decoded on several threads
// when it can be, else each coder over the streams bound to its inputs. A decoding failure behind
// 7zAES reads as a wrong password.
SevenZResult<std::unique_ptr<ByteReader>> open_chain(const SevenZFolder& folder, std::span<const std::uint64_t> pack_offsets,
                                                     std::span<const std::uint64_t> pack_sizes, VolumeReader& volume,
                                                     const SevenZPassword& password, std::size_t threads) {
  if (auto checked = check_folder(folder, pack_sizes.size()); !checked) return std::unexpected(checked.error());
  const auto first = static_cast<std::size_t>(folder.first_pack_stream);
  if (auto parallel = open_parallel_lzma2(folder, {pack_offsets[first], pack_sizes[first]}, volume, threads)) return parallel;
  const auto main = folder.main_out_stream();
  if (!main) return folder_damage();
  FolderOpener opener(folder, pack_offsets, pack_sizes, volume, password);
  auto reader = opener.open_output(*main);
  if (!reader) return reader;
  const std::span<const std::uint8_t> aes(kSevenZAesMethod);
  const bool encrypted = folder.uses_method(aes) && !method_is(folder.coders[static_cast<std::size_t>(*main)], {0x06, 0xF1, 0x07, 0x01});
  if (encrypted) return std::unique_ptr<ByteReader>(std::make_unique<PasswordHintReader>(std::move(*reader)));
  return reader;
}

// LZMA2's one-byte property 0-40 names 2^n or 3 x 2^n bytes from 4 KiB; 40 (and anything past it,
// which the decoder refuses) is counted as the largest, 4 GiB.
std::uint64_t lzma2_dictionary_bytes(std::uint8_t property) {
  if (property >= kLzma2LargestDictionaryProperty) return 1ull << 32;
  return (2ull | (property & 1u)) << (property / 2 + 11);
}

// LZMA's properties and PPMd's both carry their size as 32 bits after one leading byte.
std::uint64_t size_after_first_byte(const SevenZCoder& coder) {
  if (coder.properties.size() < kSizedPropertiesBytes) return 0;
  return load_le<std::uint32_t>(std::span<const std::byte>(coder.properties).subspan(1, 4));
}

std::uint64_t coder_decoder_memory(const SevenZCoder& coder) {
  if (method_is(coder, {0x03, 0x01, 0x01}) || method_is(coder, {0x03, 0x04, 0x01})) return size_after_first_byte(coder);
  if (method_is(coder, {0x21}) && !coder.properties.empty()) {
    return lzma2_dictionary_bytes(std::to_integer<std::uint8_t>(coder.properties[0]));
  }
  return 0;
}

}  // namespace

std::uint64_t sevenz_folder_decoder_memory(const SevenZFolder& folder) {
  std::uint64_t total = 0;
  for (const auto& coder : folder.coders) total += coder_decoder_memory(coder);
  return total;
}

const std::error_category& sevenz_error_category() {
  static const SevenZCategory category;
  return category;
}

Result<SevenZPassword> sevenz_password_from_secret(const std::optional<SecretBuffer>& password) {
  if (!password) return SevenZPassword{};
  secret_expose(*password);
  const auto bytes = secret_bytes(*password);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) {
    secret_conceal(*password);
    return fail(CoreError::invalid_input("Hasło musi być tekstem UTF-8."));
  }
  std::vector<std::byte> units;
  units.reserve(text.size() * 2 + 4);
  append_utf16le(text, units);
  secret_conceal(*password);
  auto shared = std::make_shared<const SecretBuffer>(secret_take_bytes(units));
  wipe(units);
  return shared;
}

bool sevenz_password_given(const SevenZPassword& password) { return password && !password->empty(); }

SevenZResult<std::unique_ptr<ByteReader>> sevenz_open_folder_reader(const SevenZFolder& folder,
                                                                    std::span<const std::uint64_t> pack_offsets,
                                                                    std::span<const std::uint64_t> pack_sizes,
                                                                    VolumeReader& volume,
                                                                    const SevenZPassword& password,
                                                                    std::size_t threads) {
  auto reader = open_chain(folder, pack_offsets, pack_sizes, volume, password, threads);
  if (!reader) return reader;
  if (folder.crc) return std::unique_ptr<ByteReader>(std::make_unique<CrcCheckReader>(std::move(*reader), *folder.crc));
  return reader;
}

void sevenz_aes_key(std::uint8_t cycles_power, std::span<const std::byte> salt, const SecretBuffer& password,
                    std::span<std::byte, kAes256KeySize> key) {
  AesParameters parameters{cycles_power, {salt.begin(), salt.end()}, {}};
  AesKey derived{};
  aes_key_for(parameters, password, derived);
  std::ranges::copy(derived, key.begin());
  wipe(derived);
}

std::vector<std::byte> sevenz_aes_properties(std::uint8_t cycles_power, std::span<const std::byte, kAesBlockSize> salt,
                                             std::span<const std::byte, kAesBlockSize> iv) {
  // The first byte holds the power and one more bit each for the salt's and the IV's length;
  // the second byte the rest of the two lengths, less one.
  constexpr std::uint8_t kSaltFlag = 0x80;
  constexpr std::uint8_t kIvFlag = 0x40;
  constexpr std::uint8_t kLengthsLessOne = ((kAesBlockSize - 1) << 4) | (kAesBlockSize - 1);
  std::array<std::byte, 2 + 2 * kAesBlockSize> properties{};
  properties[0] = static_cast<std::byte>(cycles_power | kSaltFlag | kIvFlag);
  properties[1] = static_cast<std::byte>(kLengthsLessOne);
  std::ranges::copy(salt, properties.begin() + 2);
  std::ranges::copy(iv, properties.begin() + 2 + kAesBlockSize);
  return {properties.begin(), properties.end()};
}

void sevenz_clear_key_cache() {
  KeyCache& cache = key_cache();
  std::lock_guard lock(cache.mutex);
  secret_drop(cache.key);
  cache.inputs.reset();
}

}  // namespace kovra
