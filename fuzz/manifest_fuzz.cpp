// The manifest reader on arbitrary text. Whatever it accepts must survive the writer and read
// back as the same record, and the consistency checks must run on it without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/kvip/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = kovra::parse_manifest_json(text);
  if (!manifest) {
    if (manifest.error().kind() != kovra::ErrorKind::Corrupted ||
        !manifest.error().detail().starts_with("spis plikow: ")) {
      __builtin_trap();
    }
    return 0;
  }
  (void)kovra::check_manifest(*manifest, manifest->data_frames, 65'536);
  const auto json = kovra::serialize_manifest_json(*manifest);
  if (!json) __builtin_trap();
  const auto again = kovra::parse_manifest_json(*json);
  if (!again || *again != *manifest) __builtin_trap();
  if (kovra::serialize_manifest_json(*again).value() != *json) __builtin_trap();
  return 0;
}
