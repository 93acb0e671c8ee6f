// The update manifest comes from the network. The reader runs on it only after its signature
// verified, but a publisher's mistake must still not fault it: any text parses or is refused,
// a parsed manifest reads back the same after writing, and a version text always compares.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/services/update_manifest.hpp"

namespace {

std::string manifest_text(const kovra::UpdateManifest& m) {
  const auto package = [](const kovra::Package& p) {
    return nlohmann::json{{"url", p.url}, {"sha256", p.sha256}, {"size", p.size}};
  };
  return nlohmann::json{{"product", m.product},   {"version", m.version},           {"published", m.published},
                        {"notes", m.notes},       {"install", package(m.install)},  {"portable", package(m.portable)},
                        {"requires_installer", m.requires_installer}}
      .dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = kovra::parse_update_manifest(text);
  if (parsed) {
    // The reader takes only valid UTF-8, so every text it gives can be written back.
    const auto again = kovra::parse_update_manifest(manifest_text(*parsed));
    if (!again || *again != *parsed) __builtin_trap();
    if (kovra::version_is_newer(parsed->version, parsed->version)) __builtin_trap();
  }
  (void)kovra::hex_to_bytes(text);
  return 0;
}
