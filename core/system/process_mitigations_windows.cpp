#include <windows.h>

#include "core/system/process_mitigations.hpp"

namespace kovra {

namespace {

struct PolicyFlags {
  PROCESS_MITIGATION_POLICY policy;
  DWORD flags;
};

// Every mitigation policy record is one 4-byte flags word; the bits are those of the policy's
// structure in the order the SDK declares them.
PolicyFlags policy_flags(ProcessMitigation mitigation) {
  switch (mitigation) {
    case ProcessMitigation::LocalSystemImagesOnly: return {ProcessImageLoadPolicy, 7};
    case ProcessMitigation::StrictHandleChecks: return {ProcessStrictHandleCheckPolicy, 3};
    case ProcessMitigation::NoDynamicCode: return {ProcessDynamicCodePolicy, 1};
    case ProcessMitigation::NoExtensionPoints: return {ProcessExtensionPointDisablePolicy, 1};
    case ProcessMitigation::MicrosoftSignedOnly: return {ProcessSignaturePolicy, 1};
  }
  return {ProcessImageLoadPolicy, 0};
}

}  // namespace

std::vector<ProcessMitigation> apply_process_mitigations(std::span<const ProcessMitigation> wanted) {
  std::vector<ProcessMitigation> applied;
  for (const ProcessMitigation mitigation : wanted) {
    PolicyFlags policy = policy_flags(mitigation);
    if (SetProcessMitigationPolicy(policy.policy, &policy.flags, sizeof policy.flags)) applied.push_back(mitigation);
  }
  return applied;
}

}  // namespace kovra
