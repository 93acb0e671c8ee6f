// The coders of a 7z folder: the folder's pack streams read from the archive and decoded through
// its coders (Copy, LZMA, LZMA2, PPMd, the branch converters of x86, ARM, ARMT, ARM64, PPC, SPARC,
// IA64 and RISC-V, Delta, BCJ2, Deflate, Deflate64, BZip2, 7zAES) as its bind pairs join them, into one
// reader of the folder's data, checked against the folder's CRC-32 when one is stored.
//
//   SevenZPassword password = *sevenz_password_from_secret(secret);
//   auto data = sevenz_open_folder_reader(database.folders[0], database.pack_offsets,
//                                         database.pack_sizes, volume, password);
//   (*data)->read(buffer);  // the folder's bytes; 0 after exactly unpack_size() of them
//
// A coder may read several streams (BCJ2 reads four), each bound to another coder's output or
// read from a pack stream; a coder with several outputs (no method has them) is refused with an
// unsupported-feature failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/sevenz_header.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

// The password in the form 7z hashes it: UTF-16LE code units, no terminator. Shared by every
// thread of one extraction; none (a null pointer) or an empty buffer when no password was given.
using SevenZPassword = std::shared_ptr<const SecretBuffer>;

inline constexpr std::array<std::uint8_t, 4> kSevenZAesMethod{0x06, 0xF1, 0x07, 0x01};
inline constexpr std::array<std::uint8_t, 1> kSevenZLzma2Method{0x21};
inline constexpr std::array<std::uint8_t, 3> kSevenZLzmaMethod{0x03, 0x01, 0x01};
// The text of the refusal of coders with several inputs or outputs.
inline constexpr std::string_view kSevenZMultiStreamText = "Multi input/output stream coders are not supported";

// Failures while a folder's data is read: a CRC-32 that differs, packed data that ends early,
// and data that cannot be decoded after decryption (most likely a wrong password).
const std::error_category& sevenz_error_category();
inline constexpr int kSevenZCrcMismatch = 1;
inline constexpr int kSevenZPackCut = 2;
inline constexpr int kSevenZWrongPassword = 3;

// InvalidInput "Hasło musi być tekstem UTF-8." for a password that is no UTF-8 text; none gives
// the empty password.
Result<SevenZPassword> sevenz_password_from_secret(const std::optional<SecretBuffer>& password);

bool sevenz_password_given(const SevenZPassword& password);

// The decoded data of a folder over the archive's reader, which it borrows and moves. With
// `threads` above one, a folder of LZMA2 alone that resets its dictionary along the way decodes
// its segments on that many threads (lzma2_parallel.hpp).
SevenZResult<std::unique_ptr<ByteReader>> sevenz_open_folder_reader(const SevenZFolder& folder,
                                                                    std::span<const std::uint64_t> pack_offsets,
                                                                    std::span<const std::uint64_t> pack_sizes,
                                                                    VolumeReader& volume,
                                                                    const SevenZPassword& password,
                                                                    std::size_t threads = 1);

// The memory a folder's decoders hold besides their buffers: each LZMA and LZMA2 coder's
// dictionary and each PPMd coder's model, as its properties ask (0 for properties too short to
// say; opening the folder refuses them).
std::uint64_t sevenz_folder_decoder_memory(const SevenZFolder& folder);

// The AES-256 key of a password stretched with 2^cycles_power rounds of SHA-256 over the salt,
// taken from the cache of the last derived key when its inputs are the same.
void sevenz_aes_key(std::uint8_t cycles_power, std::span<const std::byte> salt, const SecretBuffer& password,
                    std::span<std::byte, kAes256KeySize> key);
// The properties of a 7zAES coder with a salt and an IV of 16 bytes each.
std::vector<std::byte> sevenz_aes_properties(std::uint8_t cycles_power, std::span<const std::byte, kAesBlockSize> salt,
                                             std::span<const std::byte, kAesBlockSize> iv);

// Forgets the last key derived from a password (it is kept between folders and archives, since
// deriving one takes a noticeable time).
void sevenz_clear_key_cache();

}  // namespace kovra
