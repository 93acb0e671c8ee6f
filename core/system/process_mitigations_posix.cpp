/*
 * Applies nothing and returns an empty list, whatever was asked for.
 */
#include "core/system/process_mitigations.hpp"

namespace kovra {

std::vector<ProcessMitigation> apply_process_mitigations(std::span<const ProcessMitigation>) { return {}; }

}  // namespace kovra
