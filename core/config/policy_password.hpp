// The workstation policy's check of a pack request whose password is held as a secret: the
// command line and the window's send task hold theirs so, and expose it only for the check.
#pragma once

#include <optional>

#include "core/base/error.hpp"
#include "core/config/policy.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

// check_pack_policy with the password (none: an archive without one) exposed for the call.
Status check_policy_with_password(PackPolicyRequest request, const std::optional<SecretBuffer>& password);

}  // namespace kovra
