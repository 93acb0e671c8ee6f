// Public-key files come from other people: any byte string must be refused cleanly, and every
// accepted one must encode back to exactly the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crypto/pubkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const auto key = kovra::parse_public_key_file(bytes);
  if (key) {
    if (!std::ranges::equal(kovra::encode_public_key_file(*key), bytes)) __builtin_trap();
    if (kovra::fingerprint_text(*key).size() != kovra::kFingerprintTextSize) __builtin_trap();
  }
  return 0;
}
