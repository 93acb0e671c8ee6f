/*
 * Lends a password held as a secret to check_pack_policy.
 */
#include "core/config/policy_password.hpp"

#include <string_view>

namespace kovra {

Status check_policy_with_password(PackPolicyRequest request, const std::optional<SecretBuffer>& password) {
  if (!password) return check_pack_policy(request);
  // Must stay alive until the check returns, because request.password only points at its bytes.
  const ExposedSecret plain(*password);
  const auto bytes = plain.bytes();
  request.password = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return check_pack_policy(request);
}

}  // namespace kovra
