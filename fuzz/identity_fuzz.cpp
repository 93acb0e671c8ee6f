// Identity files are read before any password is asked: their layout parser and the embedded
// public key must hold against any byte string, and the ranges they report must lie inside it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crypto/identity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const auto file = kovra::parse_identity_file(bytes);
  if (!file) return 0;
  const auto image = file->public_key_image;
  const auto sealed = file->sealed_secret;
  if (image.offset + image.size > sealed.offset || sealed.offset + sealed.size != size) __builtin_trap();
  if (sealed.size != kovra::kIdentitySealedSize) __builtin_trap();
  (void)kovra::parse_public_key_file(bytes.subspan(image.offset, image.size));
  return 0;
}
