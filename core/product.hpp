// The product's own web host. FIDO2 credentials are bound to it as their relying party, identity
// files record it, and the update client fetches from it; files and credentials made with one
// value work only in builds that use the same value, so it is named once, here.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// A reserved name that can never resolve, until the product has a real host.
inline constexpr std::string_view kProductHost = "kovra.invalid";
inline constexpr std::string_view kProductName = "Kovra";

// The secure web origin of the host: "https://" and the host.
inline std::string product_web_origin() { return "https://" + std::string(kProductHost); }

}  // namespace kovra
