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
#include "core/codecs/lzma2_parallel.hpp"
#include "core/codecs/raw_decoder.hpp"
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

// ---- The chain ----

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

// The coders from the folder's output down to the one that reads the packed stream.
SevenZResult<std::vector<std::size_t>> coder_chain(const SevenZFolder& folder) {
  for (const auto& coder : folder.coders) {
    if (coder.in_streams != 1 || coder.out_streams != 1) {
      return sevenz_fail(SevenZFailureKind::unsupported_feature, std::string(kSevenZMultiStreamText));
    }
  }
  if (folder.packed_in_streams.size() != 1 || folder.unpack_sizes.size() != folder.coders.size()) {
    return sevenz_fail(SevenZFailureKind::corrupted, "blok: niespojne strumienie");
  }
  std::vector<std::size_t> chain{static_cast<std::size_t>(*folder.main_out_stream())};
  while (chain.back() != folder.packed_in_streams.front()) {
    const auto pair = std::find_if(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                   [&](const SevenZBindPair& p) { return p.in_index == chain.back(); });
    if (pair == folder.bind_pairs.end() || chain.size() >= folder.coders.size()) {
      return sevenz_fail(SevenZFailureKind::corrupted, "blok: niespojne powiazania strumieni");
    }
    chain.push_back(static_cast<std::size_t>(pair->out_index));
  }
  return chain;
}

struct ChainStep {
  const SevenZFolder& folder;
  std::span<const std::size_t> chain;  // from the output down
  const SevenZPassword& password;
};

// The liblzma part of the chain that ends at chain[last]: the LZMA coder and the converters
// above it. Returns the index of the coder above the part.
SevenZResult<std::unique_ptr<ByteReader>> open_lzma_part(const ChainStep& step, std::size_t& last,
                                                         std::unique_ptr<ByteReader> source) {
  std::size_t first = last;
  while (first > 0 && lzma_filter_of(step.folder.coders[step.chain[first - 1]]) &&
         !raw_filter_is_compressor(*lzma_filter_of(step.folder.coders[step.chain[first - 1]]))) {
    --first;
  }
  std::vector<RawFilter> filters;
  for (std::size_t i = first; i <= last; ++i) {
    const auto& coder = step.folder.coders[step.chain[i]];
    filters.push_back({*lzma_filter_of(coder), coder.properties});
  }
  const std::uint64_t size = step.folder.unpack_sizes[step.chain[first]];
  auto reader = open_raw_lzma_reader(filters, std::move(source), size);
  if (!reader) {
    if (reader.error().kind() == ErrorKind::Limit) return sevenz_fail(SevenZFailureKind::memory_limit);
    return unsupported_method(step.folder.coders[step.chain[last]]);
  }
  last = first;
  return std::move(*reader);
}

SevenZResult<std::unique_ptr<ByteReader>> open_coder(const ChainStep& step, std::size_t& at,
                                                     std::unique_ptr<ByteReader> source) {
  const SevenZCoder& coder = step.folder.coders[step.chain[at]];
  const std::uint64_t size = step.folder.unpack_sizes[step.chain[at]];
  if (const auto filter = lzma_filter_of(coder); filter && raw_filter_is_compressor(*filter)) {
    return open_lzma_part(step, at, std::move(source));
  }
  if (method_is(coder, {0x00})) return std::unique_ptr<ByteReader>(std::make_unique<ExactReader>(std::move(source), size));
  if (method_is(coder, {0x06, 0xF1, 0x07, 0x01})) return open_aes(coder, std::move(source), size, step.password);
  if (method_is(coder, {0x04, 0x01, 0x08})) {
    auto reader = open_raw_deflate_reader(std::move(source), size);
    if (!reader) return sevenz_fail(SevenZFailureKind::memory_limit);
    return std::move(*reader);
  }
  if (method_is(coder, {0x04, 0x01, 0x09})) {
    auto reader = open_raw_deflate64_reader(std::move(source), size);
    if (!reader) return sevenz_fail(SevenZFailureKind::memory_limit);
    return std::move(*reader);
  }
  if (method_is(coder, {0x04, 0x02, 0x02})) {
    auto reader = open_raw_bzip2_reader(std::move(source), size);
    if (!reader) return sevenz_fail(SevenZFailureKind::memory_limit);
    return std::move(*reader);
  }
  return unsupported_method(coder);
}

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
std::unique_ptr<ByteReader> open_parallel_lzma2(const SevenZFolder& folder, std::span<const std::size_t> chain,
                                                const PackedReadAt& read_at, std::uint64_t packed_size,
                                                std::size_t threads) {
  if (threads < 2 || chain.size() != 1 || lzma_filter_of(folder.coders[chain[0]]) != RawFilterId::lzma2) return {};
  auto segments = find_lzma2_segments(read_at, packed_size, folder.unpack_sizes[chain[0]]);
  if (!segments || !*segments || (*segments)->size() < 2) return {};
  auto reader = open_parallel_lzma2_reader(read_at, folder.coders[chain[0]].properties, std::move(**segments), threads);
  return reader ? std::move(*reader) : nullptr;
}

bool chain_has_aes_below(const ChainStep& step, std::size_t at) {
  for (std::size_t i = at + 1; i < step.chain.size(); ++i) {
    if (method_is(step.folder.coders[step.chain[i]], {0x06, 0xF1, 0x07, 0x01})) return true;
  }
  return false;
}

// The folder's coders from its pack stream up: a solid LZMA2 folder decoded on several threads
// when it can be, else one coder over the other.
SevenZResult<std::unique_ptr<ByteReader>> open_chain(const SevenZFolder& folder, std::span<const std::uint64_t> pack_offsets,
                                                     std::span<const std::uint64_t> pack_sizes, VolumeReader& volume,
                                                     const SevenZPassword& password, std::size_t threads) {
  auto chain = coder_chain(folder);
  if (!chain) return std::unexpected(chain.error());
  const std::uint64_t pack = folder.first_pack_stream;
  if (pack >= pack_sizes.size()) return sevenz_fail(SevenZFailureKind::corrupted, "pack stream index overflow");
  const auto offset = pack_offsets[static_cast<std::size_t>(pack)];
  const auto packed_size = pack_sizes[static_cast<std::size_t>(pack)];
  auto parallel = open_parallel_lzma2(folder, *chain, pack_read_at(volume, offset), packed_size, threads);
  if (parallel) return parallel;
  std::unique_ptr<ByteReader> reader = std::make_unique<PackReader>(volume, offset, packed_size);
  const ChainStep step{folder, *chain, password};
  bool encrypted_below = false;
  for (std::size_t at = chain->size(); at-- > 0;) {
    encrypted_below = encrypted_below || chain_has_aes_below(step, at);
    auto opened = open_coder(step, at, std::move(reader));
    if (!opened) return std::unexpected(opened.error());
    reader = std::move(*opened);
  }
  if (encrypted_below) reader = std::make_unique<PasswordHintReader>(std::move(reader));
  return reader;
}

}  // namespace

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
