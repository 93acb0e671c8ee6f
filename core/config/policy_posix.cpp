#include "core/config/policy.hpp"

namespace kovra {

// There is no registry: the key is never present, and only set_policy_source gives a policy.
PolicyRead read_policy_registry_key(std::string_view) { return PolicyKeyAbsent{}; }

bool policy_registry_available() { return false; }

}  // namespace kovra
