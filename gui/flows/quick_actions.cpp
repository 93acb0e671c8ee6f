#include "gui/flows/quick_actions.hpp"

#include <filesystem>

#include "core/base/i18n.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "core/formats/probe.hpp"
#include "core/jobs/listing.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

constexpr std::string_view kOwnExtension = "kvip";

std::vector<std::filesystem::path> as_paths(std::span<const std::string> texts) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : texts) paths.push_back(path_from_utf8(text));
  return paths;
}

std::string failure_line(std::string_view name, const CoreError& error) {
  return std::string("– ") + std::string(name) + ": " + error.message();
}

// An internal fault of the pipeline becomes a failed line, as the command line reports it,
// so that no action can take the window down.
template <typename Job>
auto reporting_faults(Job job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& error) {
    return std::unexpected(CoreError::invalid_input(std::string(tr("Wystąpił błąd wewnętrzny programu.")) + " " + error.what()));
  }
}

Result<ExtractReport> unpack_one(const std::filesystem::path& archive) {
  const auto protection = probe_archive_protection(archive);
  if (!protection) return std::unexpected(protection.error());
  if (probe_needs_password(*protection)) return std::unexpected(CoreError::password_required());
  const auto contents = open_archive_for_extraction(archive, OpenSecrets{});
  if (!contents) return std::unexpected(contents.error());
  const std::filesystem::path folder = archive.has_parent_path() ? archive.parent_path() : archive;
  ExtractOptions options;
  options.limits = standard_extract_limits();
  return extract_any_archive(*contents, folder, options, {}, CancelFlag{});
}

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

QuickOutcome run_quick_pack(std::span<const std::string> paths) {
  if (paths.empty()) return {};
  const std::string output = default_output_name(paths, kOwnExtension, system_name_probe());
  const PackOptions options = quick_pack_options();
  PackPolicyRequest request;
  request.format = options.format;
  if (auto allowed = check_pack_policy(request); !allowed) return {false, {failure_line(display_path(output), allowed.error())}};
  const auto packed = reporting_faults([&] {
    return run_pack_job(as_paths(paths), path_from_utf8(output), options, {}, CancelFlag{});
  });
  if (!packed) return {false, {failure_line(display_path(output), packed.error())}};
  return {true, {"+ " + path_to_utf8(packed->output)}};
}

QuickOutcome run_unpack_beside(std::span<const std::string> archives) {
  QuickOutcome outcome{true, {}};
  for (const std::string& archive : archives) {
    const auto report = reporting_faults([&] { return unpack_one(path_from_utf8(archive)); });
    const bool clean = report && report->mismatched.empty() && report->unsafe_paths.empty();
    outcome.success = outcome.success && clean;
    if (!report) {
      outcome.lines.push_back(failure_line(display_path(archive), report.error()));
    } else {
      outcome.lines.push_back((clean ? "+ " : "– ") + display_path(archive));
    }
  }
  return outcome;
}

}  // namespace kovra::gui
