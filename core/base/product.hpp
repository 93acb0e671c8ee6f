// The product's one web host: the FIDO2 relying party and origin, and the only host the update
// client talks to. Credentials made by one build work only in builds with the same host, so it
// is named once here. ".invalid" until a real host exists: it can never resolve.
#pragma once

#include <string_view>

#include "core/base/version.hpp"

namespace kovra {

inline constexpr std::string_view kProductHost = "kovra.invalid";
// The maker, named with its web host in the help menu and on the About screen.
inline constexpr std::string_view kMakerName = "Pelgrave";
inline constexpr std::string_view kMakerHost = "pelgrave.invalid";

// The version of this release, as the programs show it and the update check compares it.
inline constexpr std::string_view kProgramVersion = KOVRA_VERSION;

}  // namespace kovra
