// The vault file is read before any password is asked, and its entries JSON after decryption:
// both readers must hold against any byte string, and a parsed file must survive being written
// and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/services/vault_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  (void)kovra::parse_vault_entries(bytes);
  const auto file = kovra::parse_vault_bytes(bytes);
  if (!file) return 0;
  (void)kovra::vault_hex_decode(file->blob);
  if (file->master_salt) (void)kovra::vault_hex_decode(*file->master_salt);
  const std::string again = kovra::encode_vault_file(*file);
  const auto reread = kovra::parse_vault_bytes(std::as_bytes(std::span(again.data(), again.size())));
  if (!reread || reread->v != file->v || reread->kdf != file->kdf || reread->master_salt != file->master_salt ||
      reread->blob != file->blob || reread->hint != file->hint) {
    __builtin_trap();
  }
  return 0;
}
