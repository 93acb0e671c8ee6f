/*
 * Turns a Header into the bytes that open an archive and back again, refusing bytes that break the
 * format's rules. Reading runs through kvip_read_header: fixed part, extension and tag, the tag
 * check of an unprotected archive, then the descriptors, each step relying on the checks before
 * it. Writing runs through kvip_serialize_header, whose output is both what the tag covers and
 * what kvip_encode_header puts before the tag. A writer therefore fills the fields, computes the
 * tag over the serialised form, stores it in the Header and then encodes. Both directions share
 * one byte layout and must change together.
 */
#include "core/kvip/header.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/text.hpp"
#include "core/kvip/kvip.hpp"

namespace kovra {
namespace {

// These offsets serve the reading side; kvip_serialize_header reaches the same places by writing
// the fields in order. The gaps are reserved bytes: byte 15 after the zstd level at 14, and bytes
// 21 to 23 after the KDF byte at 20.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kHeaderFlagsAt = 10;
constexpr std::size_t kSuiteAt = 12;
constexpr std::size_t kCompressionAt = 13;
constexpr std::size_t kZstdLevelAt = 14;
constexpr std::size_t kBlockSizeAt = 16;
constexpr std::size_t kKdfPresentAt = 20;
constexpr std::size_t kArgon2MemoryAt = 24;
constexpr std::size_t kArgon2PassesAt = 28;
constexpr std::size_t kArgon2LanesAt = 32;
constexpr std::size_t kSaltAt = 36;
constexpr std::size_t kHkdfSaltAt = 68;
// The HKDF salt closes the fixed part: 68 + 16 = 84. The offsets before it are not tied together
// by a check, so resizing one field means going through all those that follow it.
static_assert(kHkdfSaltAt + kHkdfSaltSize == kHeaderFixedSize);

constexpr std::uint8_t kKdfPresent = 1;
constexpr std::uint8_t kKdfAbsent = 0;
constexpr std::uint8_t kReservedByte = 0;
constexpr std::size_t kFido2LengthSize = 2;

using FixedPart = std::array<std::byte, kHeaderFixedSize>;

CoreError extension_error() { return CoreError::corrupted("uszkodzone rozszerzenia naglowka"); }
// Every version that can carry an extension knows all its descriptor kinds: an unknown one is
// damage, not a newer archive.
CoreError unknown_descriptor_error() {
  return CoreError::corrupted("nieznany rodzaj opisu w rozszerzeniu naglowka");
}
CoreError fido2_error() {
  return CoreError::corrupted("uszkodzony opis klucza FIDO2 w naglowku");
}

// Writes fields one after another into a buffer sized for them beforehand.
class Cursor {
 public:
  explicit Cursor(std::span<std::byte> out) : out_(out) {}
  // The buffer must already have room for the bytes: subspan does not check the range, and the
  // position just moves on by what was written.
  void put(std::span<const std::byte> bytes) {
    std::ranges::copy(bytes, out_.subspan(at_, bytes.size()).begin());
    at_ += bytes.size();
  }
  // The field's width is the width of T, so the argument's type decides the layout: a std::uint8_t
  // takes one byte, a std::size_t would take eight on a 64-bit build. That is why callers cast
  // sizes and enums to the exact field type.
  template <std::unsigned_integral T>
  void put_le(T value) {
    store_le(out_.subspan(at_, sizeof(T)), value);
    at_ += sizeof(T);
  }

 private:
  std::span<std::byte> out_;
  std::size_t at_ = 0;
};

// Calls visit(kind, body) for each descriptor in order; the walk must end exactly at the end.
template <class Visit>
Status walk_descriptors(std::span<const std::byte> extension, Visit&& visit) {
  // An empty extension is valid and visits nothing.
  while (!extension.empty()) {
    if (extension.size() < kDescriptorHeadSize) return fail(extension_error());
    const auto kind = load_le<std::uint16_t>(extension);
    const auto length = load_le<std::uint32_t>(extension.subspan(2));
    // Subtracting from the size, which is at least 6 here, avoids an addition that a length near
    // 2^32 could overflow. With 10 bytes left, a length of 4 uses them up exactly and a length of
    // 5 is an error.
    if (extension.size() - kDescriptorHeadSize < length) return fail(extension_error());
    // The body is a view into the extension, not a copy. An error from visit ends the walk and
    // becomes its result.
    if (auto visited = visit(kind, extension.subspan(kDescriptorHeadSize, length)); !visited) {
      return visited;
    }
    extension = extension.subspan(kDescriptorHeadSize + length);
  }
  return {};
}

// The body holds the relying-party length (2) and text, the credential length (2) and id, then the
// 32-byte salt. Each length is read after a size test that covers it. A 9-byte relying-party id
// with a 16-byte credential id needs exactly 4 + 9 + 16 + 32 = 61 bytes.
Result<Fido2Descriptor> parse_fido2_descriptor(std::span<const std::byte> body) {
  if (body.size() < kFido2LengthSize) return fail(fido2_error());
  const std::size_t rp_len = load_le<std::uint16_t>(body);
  if (body.size() < 2 * kFido2LengthSize + rp_len) return fail(fido2_error());
  const std::size_t credential_len = load_le<std::uint16_t>(body.subspan(kFido2LengthSize + rp_len));
  // The size must match exactly: leftover bytes count as damage, and body.last below finds the
  // salt because nothing can follow it. An empty credential id is refused, an empty relying-party
  // id is not.
  if (credential_len == 0 ||
      body.size() != 2 * kFido2LengthSize + rp_len + credential_len + kFido2SaltSize) {
    return fail(fido2_error());
  }
  const auto rp = body.subspan(kFido2LengthSize, rp_len);
  const std::string_view rp_text(reinterpret_cast<const char*>(rp.data()), rp.size());
  if (!is_valid_utf8(rp_text)) return fail(fido2_error());
  const auto credential = body.subspan(2 * kFido2LengthSize + rp_len, credential_len);
  // Both ids are copied, so the descriptor can outlive the extension it was parsed from.
  Fido2Descriptor out{std::string(rp_text), {credential.begin(), credential.end()}, {}};
  std::ranges::copy(body.last<kFido2SaltSize>(), out.hmac_salt.begin());
  return out;
}

// The format's table of which version allows which protection.
bool version_rule_holds(std::uint16_t version, bool keyed, CipherSuite suite, bool kdf) {
  const bool encrypted = suite != CipherSuite::None;
  switch (version) {
    // Versions 1 and 2 are all or nothing: keyed flag, cipher and KDF are all present or all
    // absent. A mix, such as keyed with a cipher but no KDF, fails.
    case kHeaderVersionPassword:
    case kHeaderVersionFactors: return keyed == encrypted && keyed == kdf;
    // Keyless archives are encrypted yet have the keyed flag clear, so kvip_read_header cannot
    // take a clear flag alone to mean an unprotected header.
    case kHeaderVersionKeyless: return !keyed && suite == CipherSuite::Aes256 && !kdf;
    case kHeaderVersionRecipients: return keyed && encrypted && !kdf;
    default: return false;
  }
}

// Steps on the fixed part, in the format's order; the fields land in `header`.
Status parse_fixed_part(const FixedPart& fixed, Header& header) {
  // On failure `header` keeps the fields read so far; kvip_read_header then returns the error and
  // drops it.
  const std::span<const std::byte> bytes(fixed);
  if (!std::ranges::equal(bytes.first(kKvipMagic.size()), bytes_of(kKvipMagic))) {
    return fail(CoreError::not_kovra());
  }
  header.version = load_le<std::uint16_t>(bytes.subspan(kVersionAt));
  // Versions count up from 1: only a higher one can come from a newer program.
  if (header.version < kHeaderVersionPassword) return fail(CoreError::corrupted("niedozwolona wersja naglowka 0"));
  if (header.version > kHeaderVersionRecipients) return fail(CoreError::unsupported_version(header.version));
  header.flags = load_le<std::uint16_t>(bytes.subspan(kHeaderFlagsAt));
  // Compared as a number before the cast, so a value outside the known suites never reaches the
  // header.
  const auto suite = std::to_integer<std::uint8_t>(bytes[kSuiteAt]);
  if (suite >= kCipherSuiteCount) return fail(CoreError::corrupted("nieznany tryb szyfrowania"));
  header.suite = static_cast<CipherSuite>(suite);
  header.compression = std::to_integer<std::uint8_t>(bytes[kCompressionAt]);
  if (header.compression > kCompressionZstd) {
    return fail(CoreError::corrupted("nieznana metoda kompresji"));
  }
  header.zstd_level = std::to_integer<std::uint8_t>(bytes[kZstdLevelAt]);
  header.block_size = load_le<std::uint32_t>(bytes.subspan(kBlockSizeAt));
  if (header.block_size == 0 || header.block_size > kMaxBlockSize) {
    return fail(CoreError::corrupted("niedozwolony rozmiar bloku"));
  }
  // Bytes 24 to 35 count when byte 20 is exactly 1. With another value they are ignored and kdf
  // stays empty.
  if (std::to_integer<std::uint8_t>(bytes[kKdfPresentAt]) == kKdfPresent) {
    header.kdf = Argon2Params{load_le<std::uint32_t>(bytes.subspan(kArgon2MemoryAt)),
                              load_le<std::uint32_t>(bytes.subspan(kArgon2PassesAt)),
                              load_le<std::uint32_t>(bytes.subspan(kArgon2LanesAt))};
  }
  // Needs the flags, suite and KDF, so it runs after all three are read. It comes before the
  // Argon2 limits so that a KDF the version does not allow is reported as a contradiction, not as
  // bad parameters.
  if (!version_rule_holds(header.version, header.keyed(), header.suite, header.kdf.has_value())) {
    return fail(CoreError::corrupted("sprzeczne flagi szyfrowania w naglowku"));
  }
  if (header.kdf) {
    if (auto checked = check_argon2_params(*header.kdf); !checked) return checked;
  }
  std::ranges::copy(bytes.subspan(kSaltAt, kArchiveSaltSize), header.salt.begin());
  std::ranges::copy(bytes.subspan(kHkdfSaltAt, kHkdfSaltSize), header.hkdf_salt.begin());
  return {};
}

// The extension (versions 2 and 4) and the tag.
Status read_header_tail(ByteReader& stream, Header& header) {
  const CoreError cut = CoreError::corrupted("naglowek jest uciety");
  if (header.has_extension()) {
    std::array<std::byte, kHeaderExtensionLengthSize> length_bytes;
    if (!read_exact(stream, length_bytes)) return fail(cut);
    const auto length = load_le<std::uint32_t>(length_bytes);
    // Tested before the buffer is allocated, because the length comes from the file and could ask
    // for almost 4 GiB. Exactly 65,536 passes.
    if (length > kMaxHeaderExtension) {
      return fail(CoreError::corrupted("za duze rozszerzenia naglowka"));
    }
    header.extension = zeroed_byte_vec(length);
    if (!read_exact(stream, header.extension)) return fail(cut);
  }
  if (!read_exact(stream, header.tag)) return fail(cut);
  return {};
}

// kvip_parse_recipient_list skips other kinds, so this relies on kvip_parse_header_extension
// having refused them first. The largest list, 32 entries of 6 + 1232 bytes, takes 39,616 bytes
// and so fits the extension limit.
Status check_recipient_list(const Header& header) {
  auto entries = kvip_parse_recipient_list(header.extension);
  if (!entries) return fail(entries.error());
  const bool sizes_ok = std::ranges::all_of(
      *entries, [](std::span<const std::byte> entry) { return entry.size() == kRecipientEntrySize; });
  if (entries->empty() || entries->size() > kMaxRecipients || !sizes_ok) {
    return fail(CoreError::corrupted("niepoprawna lista odbiorców w nagłówku"));
  }
  return {};
}

}  // namespace

std::size_t kvip_header_size(const Header& header) {
  // The version, not the content, decides whether the length field exists, so an empty extension
  // still adds its 4 bytes.
  const std::size_t extension =
      header.has_extension() ? kHeaderExtensionLengthSize + header.extension.size() : 0;
  return kHeaderFixedSize + extension + kHeaderTagSize;
}

std::vector<std::byte> kvip_serialize_header(const Header& header) {
  // Sized without the tag, which is computed over this result and so cannot be part of it.
  std::vector<std::byte> out(kvip_header_size(header) - kHeaderTagSize);
  Cursor cursor(out);
  cursor.put(bytes_of(kKvipMagic));
  cursor.put_le(header.version);
  cursor.put_le(header.flags);
  cursor.put_le(static_cast<std::uint8_t>(header.suite));
  cursor.put_le(header.compression);
  cursor.put_le(header.zstd_level);
  // Fills byte 15, so that the block size starts at 16.
  cursor.put_le(kReservedByte);
  cursor.put_le(header.block_size);
  cursor.put_le(header.kdf ? kKdfPresent : kKdfAbsent);
  // Fills bytes 21 to 23, so that the Argon2 memory word starts at 24.
  for (int i = 0; i < 3; ++i) cursor.put_le(kReservedByte);
  // Without a KDF the three words are still written, from a default Argon2Params, so the salts
  // keep their offsets.
  const Argon2Params argon2 = header.kdf.value_or(Argon2Params{});
  cursor.put_le(argon2.memory_kib);
  cursor.put_le(argon2.passes);
  cursor.put_le(argon2.lanes);
  cursor.put(header.salt);
  cursor.put(header.hkdf_salt);
  if (header.has_extension()) {
    cursor.put_le(static_cast<std::uint32_t>(header.extension.size()));
    cursor.put(header.extension);
  }
  return out;
}

std::vector<std::byte> kvip_encode_header(const Header& header) {
  std::vector<std::byte> out(kvip_header_size(header));
  const std::vector<std::byte> serialized = kvip_serialize_header(header);
  Cursor cursor(out);
  cursor.put(serialized);
  cursor.put(header.tag);
  return out;
}

std::vector<std::byte> serialize_factor_extension(std::span<const FactorDescriptor> descriptors) {
  // The total comes first because Cursor cannot grow its buffer. A key-file descriptor without a
  // body adds just its 6-byte head.
  std::size_t size = 0;
  for (const FactorDescriptor& descriptor : descriptors) {
    size += kDescriptorHeadSize + descriptor.body.size();
  }
  std::vector<std::byte> out(size);
  Cursor cursor(out);
  for (const FactorDescriptor& descriptor : descriptors) {
    cursor.put_le(descriptor.kind);
    cursor.put_le(static_cast<std::uint32_t>(descriptor.body.size()));
    cursor.put(descriptor.body);
  }
  return out;
}

std::vector<std::byte> serialize_fido2_descriptor(const Fido2Descriptor& descriptor) {
  // The 16-bit casts below would cut a longer id, turning 65,536 into 0, and the body would no
  // longer describe its own layout. Callers check the lengths first, as fido2_factor does for the
  // credential id, because here the process ends.
  constexpr std::size_t kMaxField = std::numeric_limits<std::uint16_t>::max();
  if (descriptor.rp_id.size() > kMaxField || descriptor.credential_id.size() > kMaxField) {
    std::abort();
  }
  std::vector<std::byte> out(2 * kFido2LengthSize + descriptor.rp_id.size() +
                             descriptor.credential_id.size() + kFido2SaltSize);
  Cursor cursor(out);
  cursor.put_le(static_cast<std::uint16_t>(descriptor.rp_id.size()));
  cursor.put(bytes_of(descriptor.rp_id));
  cursor.put_le(static_cast<std::uint16_t>(descriptor.credential_id.size()));
  cursor.put(descriptor.credential_id);
  cursor.put(descriptor.hmac_salt);
  return out;
}

Result<HeaderFactors> kvip_parse_header_extension(const Header& header) {
  // Versions 1 and 3 leave kvip_read_header with an empty extension, so for them the walk visits
  // nothing and no factor is required.
  HeaderFactors factors;
  const bool recipients = header.version == kHeaderVersionRecipients;
  auto walked = walk_descriptors(header.extension, [&](std::uint16_t kind,
                                                       std::span<const std::byte> body) -> Status {
    if (recipients) {
      // Accepted but not kept; kvip_parse_recipient_list collects the bodies.
      if (kind == kDescriptorRecipient) return {};
      if (kind == kDescriptorKeyFile || kind == kDescriptorFido2) {
        return fail(CoreError::corrupted(
            "archiwum dla odbiorców nie może wymagać pliku-klucza ani FIDO2"));
      }
      return fail(unknown_descriptor_error());
    }
    // A repeat sets the same flag again, and the body is not looked at.
    if (kind == kDescriptorKeyFile) {
      factors.key_file_required = true;
      return {};
    }
    if (kind == kDescriptorFido2) {
      auto fido2 = parse_fido2_descriptor(body);
      if (!fido2) return fail(fido2.error());
      factors.fido2 = std::move(*fido2);
      return {};
    }
    return fail(unknown_descriptor_error());
  });
  if (!walked) return fail(walked.error());
  return factors;
}

Result<std::vector<std::span<const std::byte>>> kvip_parse_recipient_list(
    std::span<const std::byte> extension) {
  // The views stay valid as long as the bytes behind `extension` do, so a list taken from a Header
  // must not outlive it or a change to its extension.
  std::vector<std::span<const std::byte>> entries;
  auto walked = walk_descriptors(extension, [&](std::uint16_t kind,
                                                std::span<const std::byte> body) -> Status {
    if (kind == kDescriptorRecipient) entries.push_back(body);
    return {};
  });
  if (!walked) return fail(walked.error());
  return entries;
}

HeaderTag unkeyed_header_tag(std::span<const std::byte> serialized_header) {
  return sha512(serialized_header);
}

Sha256Digest kvip_header_context_hash(const Header& header) {
  // The tag is part of the input, so the header must already hold its final tag; hashing earlier
  // gives a different value.
  return sha256(kvip_encode_header(header));
}

// On success the stream stands just past the tag, at the first byte after the header.
Result<Header> kvip_read_header(ByteReader& stream) {
  FixedPart fixed;
  // Failing to get the whole fixed part means the input is not an archive at all, while a cut
  // further on is reported as damage.
  if (!read_exact(stream, fixed)) return fail(CoreError::not_kovra());
  Header header;
  if (auto parsed = parse_fixed_part(fixed, header); !parsed) return fail(parsed.error());
  if (auto tail = read_header_tail(stream, header); !tail) return fail(tail.error());
  // After the version rule, this leaves the unkeyed headers of versions 1 and 2. The tag is
  // recomputed from the parsed fields, extension included, so the check has to wait for
  // read_header_tail.
  if (header.version != kHeaderVersionKeyless && !header.keyed() &&
      header.tag != unkeyed_header_tag(kvip_serialize_header(header))) {
    return fail(CoreError::corrupted("naglowek archiwum jest uszkodzony"));
  }
  // Called for its checks; the factors themselves are dropped. For a keyed or keyless header it
  // works on bytes whose tag has not been verified yet.
  if (auto factors = kvip_parse_header_extension(header); !factors) return fail(factors.error());
  if (header.version == kHeaderVersionRecipients) {
    if (auto checked = check_recipient_list(header); !checked) return fail(checked.error());
  }
  return header;
}

}  // namespace kovra
