/*
 * Passes the vault's inner bytes through the system's data protection and back. The input is
 * checked for size and then lent to the system as a DATA_BLOB without copying. The output arrives
 * in a SystemBlob, is copied out, and is wiped and freed when that object goes out of scope.
 */
#include <windows.h>
#include <dpapi.h>

#include <limits>

#include "core/base/le_bytes.hpp"
#include "core/services/vault_dpapi.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The last error as an HRESULT: DPAPI leaves either a Win32 code or an HRESULT behind.
std::uint32_t last_error_hresult() {
  // A set top bit marks an HRESULT, which is kept: 0x8009000B stays as it is, while the Win32 code
  // 13 becomes 0x8007000D.
  const DWORD code = GetLastError();
  return (code & 0x80000000u) != 0 ? code : hresult_from_win32(code);
}

// To be called directly after the failed call, before another system call can change the last
// error.
CoreError last_dpapi_error() {
  const std::uint32_t hresult = last_error_hresult();
  return vault_dpapi_error(hresult == 0 ? std::string() : system_error_description(hresult), hresult);
}

// Borrows the bytes, which must outlive the blob. The cast would cut a size of 2^32 to 0, so vault
// data goes through fits_a_blob first.
DATA_BLOB blob_of(std::span<const std::byte> bytes) {
  return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data()))};
}

// The system's output, wiped before the system frees it.
struct SystemBlob {
  DATA_BLOB blob{0, nullptr};
  ~SystemBlob() {
    if (blob.pbData == nullptr) return;
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
  std::span<std::byte> bytes() const { return {reinterpret_cast<std::byte*>(blob.pbData), blob.cbData}; }
};

bool fits_a_blob(std::span<const std::byte> bytes) { return bytes.size() <= std::numeric_limits<DWORD>::max(); }

}  // namespace

Result<std::vector<std::byte>> vault_dpapi_protect(std::span<const std::byte> inner, const std::filesystem::path&) {
  if (!fits_a_blob(inner)) return fail(vault_dpapi_error("", hresult_from_win32(ERROR_INVALID_DATA)));
  DATA_BLOB in = blob_of(inner);
  DATA_BLOB entropy = blob_of(bytes_of(kVaultDpapiEntropy));
  // The system expects a terminated string, which a view does not promise.
  const std::wstring description(kVaultDpapiDescription);
  SystemBlob out;
  if (!CryptProtectData(&in, description.c_str(), &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out.blob)) {
    return fail(last_dpapi_error());
  }
  const auto bytes = out.bytes();
  return std::vector<std::byte>(bytes.begin(), bytes.end());
}

Result<SecretBuffer> vault_dpapi_unprotect(std::span<const std::byte> blob, const std::filesystem::path&) {
  if (!fits_a_blob(blob)) return fail(vault_dpapi_error("", hresult_from_win32(ERROR_INVALID_DATA)));
  DATA_BLOB in = blob_of(blob);
  DATA_BLOB entropy = blob_of(bytes_of(kVaultDpapiEntropy));
  SystemBlob out;
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    return fail(last_dpapi_error());
  }
  // The copy is made before `out` is destroyed and wipes the plain bytes.
  return secret_from_slice(out.bytes());
}

}  // namespace kovra
