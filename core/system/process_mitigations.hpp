// The process mitigations each of our programs switches on at start, before it reads any
// input. Each program names its own list; the system applies what it offers and the caller
// learns which took effect (kovra-cli shows them under `info`).
// Implemented in process_mitigations_windows.cpp; natively there are none to switch on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

enum class ProcessMitigation : std::uint8_t {
  LocalSystemImagesOnly,  // no DLLs from the network or of low integrity; System32 searched first
  StrictHandleChecks,     // a bad handle ends the process instead of being reused
  NoDynamicCode,          // no executable memory made at run time
  NoExtensionPoints,      // no AppInit DLLs or window hooks loaded into us
  MicrosoftSignedOnly,    // only DLLs signed by the system's maker
};

// Applies `wanted` in order; returns those the system accepted, in the same order.
std::vector<ProcessMitigation> apply_process_mitigations(std::span<const ProcessMitigation> wanted);

// The Polish label shown for a mitigation that took effect.
std::string_view mitigation_label(ProcessMitigation mitigation);

}  // namespace kovra
