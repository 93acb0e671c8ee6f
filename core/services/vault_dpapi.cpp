#include "core/services/vault_dpapi.hpp"

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {
namespace {

// E_FAIL, for a failure that left no error code behind.
constexpr std::uint32_t kGenericFailure = 0x80004005;

}  // namespace

CoreError vault_dpapi_error(std::string_view what, std::uint32_t hresult) {
  const std::string code = "0x" + hex_upper(hresult == 0 ? kGenericFailure : hresult, 8);
  what = trim_white_space(what);
  const std::string reason = what.empty() ? code : std::string(what) + " (" + code + ")";
  return CoreError::invalid_input("DPAPI: " + reason + " - sejf haseł pochodzi z innego konta Windows?");
}

}  // namespace kovra
