/*
 * Builds a complete pack request from nothing but a list of paths, with fixed options and a
 * proposed output name.
 */
#include "gui/flows/quick_actions.hpp"

#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {
namespace {

constexpr std::string_view kOwnExtension = "kvip";

}  // namespace

PackOptions quick_pack_options() {
  PackOptions options;
  options.format = ArchiveFormat::Kovra;
  options.level = CompressionLevel::Normal;
  options.suite = CipherSuite::None;
  options.kdf = kDefaultPackArgon2;
  options.block_size = kDefaultBlockSize;
  options.hide_names = true;
  return options;
}

Result<PackRequest> quick_pack_request(std::span<const std::string> paths) {
  if (paths.empty()) return std::unexpected(CoreError::invalid_input("Brak plików do spakowania."));
  PackPolicyRequest policy;
  policy.format = ArchiveFormat::Kovra;
  // The policy is asked before anything is built, so a refused request never gets as far as
  // choosing an output name.
  if (auto allowed = check_pack_policy(policy); !allowed) return std::unexpected(allowed.error());
  // The sources start empty and are filled below in the order given. The two empty optionals ask
  // for nothing beyond the plain pack.
  PackRequest request{{}, path_from_utf8(default_output_name(paths, kOwnExtension, system_name_probe())),
                      quick_pack_options(), std::nullopt, std::nullopt};
  for (const std::string& path : paths) request.sources.push_back(path_from_utf8(path));
  return request;
}

}  // namespace kovra::gui
