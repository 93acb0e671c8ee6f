// The header that begins every own archive: format version, cipher suite, compression, block
// size, Argon2id parameters and salts, for versions 2 and 4 an extension of descriptors (second
// factors, recipient entries), and a 64-byte tag. The tag is HMAC-SHA-512 under the archive's
// header-MAC key (keyed and keyless archives) or plain SHA-512 (unprotected archives, which are
// only read). SHA-256 of the serialised header and its tag is the header context hash that
// every frame's associated data carries.
//
// Fixed part (84 bytes, little endian): magic (8), version (2), flags (2, bit 0 = keyed),
// suite (1), compression (1), zstd level (1), reserved (1), block size (4), KDF present (1),
// reserved (3), Argon2 memory KiB, passes, lanes (4 each), salt (32), HKDF salt (16). Versions 2
// and 4 then carry the extension's length (4) and bytes. The tag follows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/primitives.hpp"
#include "core/kvip/frame.hpp"

namespace kovra {

inline constexpr std::size_t kHeaderFixedSize = 84;
inline constexpr std::size_t kHeaderExtensionLengthSize = 4;
inline constexpr std::uint32_t kMaxHeaderExtension = 65'536;
inline constexpr std::uint32_t kMaxBlockSize = 67'108'864;  // 64 MiB

inline constexpr std::uint16_t kHeaderVersionPassword = 1;
inline constexpr std::uint16_t kHeaderVersionFactors = 2;
inline constexpr std::uint16_t kHeaderVersionKeyless = 3;
inline constexpr std::uint16_t kHeaderVersionRecipients = 4;
inline constexpr std::uint16_t kHeaderFlagKeyed = 0x0001;

inline constexpr std::uint8_t kCompressionNone = 0;
inline constexpr std::uint8_t kCompressionZstd = 1;

// Extension descriptors: kind (2), body length (4), body.
inline constexpr std::size_t kDescriptorHeadSize = 6;
inline constexpr std::uint16_t kDescriptorKeyFile = 1;
inline constexpr std::uint16_t kDescriptorFido2 = 2;
inline constexpr std::uint16_t kDescriptorRecipient = 3;
inline constexpr std::size_t kRecipientEntrySize = 1232;
inline constexpr std::size_t kMaxRecipients = 32;
inline constexpr std::size_t kFido2SaltSize = 32;

struct Header {
  std::uint16_t version = kHeaderVersionPassword;
  // Only bit 0 means anything; the other bits are kept as read and written back unchanged.
  std::uint16_t flags = 0;
  CipherSuite suite = CipherSuite::None;
  std::uint8_t compression = kCompressionNone;
  std::uint8_t zstd_level = 0;  // for information only
  std::uint32_t block_size = 0;
  std::optional<Argon2Params> kdf;
  ArchiveSalt salt{};
  HkdfSalt hkdf_salt{};
  std::vector<std::byte> extension;  // versions 2 and 4 only
  HeaderTag tag{};

  bool keyed() const { return (flags & kHeaderFlagKeyed) != 0; }
  bool has_extension() const {
    return version == kHeaderVersionFactors || version == kHeaderVersionRecipients;
  }
  bool operator==(const Header&) const = default;
};

struct FactorDescriptor {
  std::uint16_t kind = 0;
  std::vector<std::byte> body;
};

struct Fido2Descriptor {
  std::string rp_id;                    // UTF-8
  std::vector<std::byte> credential_id;  // 1 to 65,535 bytes
  std::array<std::byte, kFido2SaltSize> hmac_salt{};
  bool operator==(const Fido2Descriptor&) const = default;
};

// What a version-2 extension asks for; several FIDO2 descriptors: the last wins.
struct HeaderFactors {
  bool key_file_required = false;
  std::optional<Fido2Descriptor> fido2;
};

// The header's length in the file: 148 bytes, or 152 + extension length for versions 2 and 4.
std::size_t kvip_header_size(const Header& header);

// What the tag and the context hash cover: always made from the fields (reserved bytes zero,
// KDF byte 0 or 1, no Argon2 words without a KDF), never copied from a file.
std::vector<std::byte> kvip_serialize_header(const Header& header);
// The header as written to the file: the serialised header followed by the tag.
std::vector<std::byte> kvip_encode_header(const Header& header);

std::vector<std::byte> serialize_factor_extension(std::span<const FactorDescriptor> descriptors);
// The body of a kind-2 descriptor. The relying-party id and the credential id must fit their
// 16-bit lengths.
std::vector<std::byte> serialize_fido2_descriptor(const Fido2Descriptor& descriptor);

// Reads the extension by the header's version.
Result<HeaderFactors> kvip_parse_header_extension(const Header& header);
// The bodies of the kind-3 descriptors in file order, as views into `extension` (other kinds
// are skipped). Count and entry size are checked by kvip_read_header, not here.
Result<std::vector<std::span<const std::byte>>> kvip_parse_recipient_list(
    std::span<const std::byte> extension);

// The tag of an unprotected header: SHA-512 of the serialised header.
HeaderTag unkeyed_header_tag(std::span<const std::byte> serialized_header);

Sha256Digest kvip_header_context_hash(const Header& header);

// Reads and checks a header from the start of the archive stream. Keyed and keyless tags need
// the archive's keys and are left to the opener; an unprotected header's tag is checked here.
Result<Header> kvip_read_header(ByteReader& stream);

}  // namespace kovra
