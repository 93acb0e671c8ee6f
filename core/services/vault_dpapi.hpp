// The outer layer of the vault file, which ties it to the Windows account that wrote it: the
// system's user-bound data protection (CryptProtectData / CryptUnprotectData for the current
// user, description "Kovra", the vault's label as optional entropy, never a prompt).
//
// Linux has no such service. The native build stands in with AES-256-GCM under a key that HKDF
// derives from a random 32-byte account key kept in the data folder, in a file only the user
// may read (created on first use): a vault copied to another account's data folder fails as it
// would on Windows, but anyone who can read that folder can read the layer.
//
// Both halves answer failures with vault_dpapi_error, whose text names the other account as the
// likely cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

// Fixed for good: existing vault files depend on them. 14 ASCII bytes each.
inline constexpr std::string_view kVaultDpapiEntropy = "KovraVaultDPv1";
inline constexpr std::wstring_view kVaultDpapiDescription = L"Kovra";
// The stand-in's account key, in the data folder beside the vault.
inline constexpr std::string_view kVaultAccountKeyFileName = ".klucz-konta";
inline constexpr std::size_t kVaultAccountKeySize = 32;

// `vault_folder` is the folder of the vault file; only the stand-in uses it (for its account
// key, which protecting creates there when it is missing).
Result<std::vector<std::byte>> vault_dpapi_protect(std::span<const std::byte> inner,
                                                   const std::filesystem::path& vault_folder);
// The bytes the system gives back, straight into protected memory; the system's copy is wiped.
Result<SecretBuffer> vault_dpapi_unprotect(std::span<const std::byte> blob,
                                           const std::filesystem::path& vault_folder);

// InvalidInput "DPAPI: <what> (0x<hresult>) - sejf haseł pochodzi z innego konta Windows?";
// a code of 0 is shown as the generic failure E_FAIL.
CoreError vault_dpapi_error(std::string_view what, std::uint32_t hresult);

}  // namespace kovra
