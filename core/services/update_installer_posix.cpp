// Natively a copy is either portable or built from source: there is no installer to start.
#include "core/services/update_install.hpp"

namespace kovra {

Status start_update_installer(const std::filesystem::path&, const UpdateManifest& manifest) {
  if (auto newer = require_newer_release(manifest.version); !newer) return newer;
  return fail(CoreError::unsupported("instalator aktualizacji jest tylko w wersji dla Windows - uzyj kopii Portable"));
}

}  // namespace kovra
