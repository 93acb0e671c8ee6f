/*
 * Turns plain values into self-update decisions and texts, with no I/O and no shared state. A
 * check passes the gate or the start-up timer, its outcome goes through after_check, and a
 * confirmed install takes the road install_road picks. A download then draws on the progress and
 * timeout texts, while an installer run ends in installer_outcome, which compares the reported
 * version with the pending one.
 */
#include "gui/flows/update_flow.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/white_space.hpp"
#include "core/services/update_manifest.hpp"
#include "core/system/win.hpp"
#include "gui/flows/update_menu.hpp"

namespace kovra::gui {

namespace {

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::uint64_t kBytesPerDeadlineSecond = 32'768;
constexpr std::uint64_t kDeadlineBaseSeconds = 600;
constexpr std::string_view kUnfinishedRun = "proces aktualizacji nie zakończył się poprawnie";

// The cap applies to the user's setting first and the policy minimum after it, so a loaded minimum
// wins even above the cap: a setting of 6 with a minimum of 48 gives 48.
std::uint32_t effective_interval_hours(std::uint32_t interval_hours, const PolicyState& policy) {
  const std::uint32_t hours = std::min(interval_hours, kMaxUpdateIntervalHours);
  if (policy.status != PolicyStatus::Loaded) return hours;
  return std::max(hours, policy.policy.update_interval_hours_min);
}

// A version past the pending one counts only with run.complete set; otherwise the reported version
// must equal the pending one.
bool version_installed(const InstallerRun& run, std::string_view detail) {
  if (detail == run.pending_version) return true;
  return run.complete && version_is_newer(detail, run.pending_version);
}

}  // namespace

std::optional<std::string_view> update_check_refusal(const UpdateCheckGate& gate) {
  if (gate.busy) return "Trwa pobieranie aktualizacji.";
  if (gate.policy_off) return "Zasady stanowiska wyłączają sprawdzanie aktualizacji na tym komputerze.";
  if (!gate.has_key) {
    return "Ta kompilacja Kovra nie ma klucza publicznego wydań - automatyczne aktualizacje są wyłączone.";
  }
  if (trim_white_space(gate.url).empty()) return "Nie ustawiono adresu serwera aktualizacji (update_url w pliku .config).";
  return std::nullopt;
}

bool automatic_check_due(const AutomaticCheckClock& clock, const PolicyState& policy) {
  if (!clock.check_updates || policy.status == PolicyStatus::Invalid) return false;
  if (policy.status == PolicyStatus::Loaded && policy.policy.updates != UpdatesMode::Auto) return false;
  const std::int64_t hours = effective_interval_hours(clock.interval_hours, policy);
  // With no earlier check, or a clock set back before it, the check is due at once. At 24 hours
  // the difference must reach 86,400 seconds.
  return hours == 0 || clock.last_check < 1 || clock.now < clock.last_check ||
         clock.now - clock.last_check >= hours * kSecondsPerHour;
}

AfterCheck after_check(bool succeeded, bool manual, bool newer) {
  if (!succeeded) return manual ? AfterCheck::ShowError : AfterCheck::Nothing;
  if (newer) return AfterCheck::AskInstall;
  return manual ? AfterCheck::ShowLatest : AfterCheck::Nothing;
}

InstallRoad install_road(const InstallCopy& copy) {
  if (copy.portable) return copy.busy ? InstallRoad::Nothing : InstallRoad::Download;
  if (!copy.requires_installer && copy.program_files) return InstallRoad::ElevatedInstaller;
  return InstallRoad::WebInstaller;
}

std::optional<DownloadView> download_view(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  DownloadView view;
  view.fraction = std::min(static_cast<double>(received) / static_cast<double>(total), 1.0);
  if (received > 0) {
    // The cast cuts instead of rounding, so 999 of 1000 bytes still shows 99%.
    const std::string percent = std::to_string(static_cast<int>(view.fraction * 100));
    view.status = tr_format("Pobrano {0} z {1} ({2}%)", {format_size(received), format_size(total), percent});
  }
  return view;
}

std::string download_timeout_text(std::uint64_t size) {
  // Ten minutes plus one second per 32,768 bytes, cut to whole minutes: 536,870,912 bytes give
  // (16,384 + 600) / 60 = 283.
  const std::uint64_t minutes = (size / kBytesPerDeadlineSecond + kDeadlineBaseSeconds) / 60;
  return "Aktualizacja: pobieranie aktualizacji nie skonczylo sie w ciagu " + std::to_string(minutes) +
         " min - sprawdz polaczenie z siecia";
}

std::expected<void, std::string> installer_outcome(const InstallerRun& run) {
  if (!run.result_file) return std::unexpected(std::string(kUnfinishedRun));
  const std::string_view text = *run.result_file;
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::unexpected(std::string("nieznany wynik aktualizacji"));
  const std::string_view status = text.substr(0, space);
  const std::string detail(trim_white_space(text.substr(space + 1)));
  if (status != "ok") return std::unexpected(detail);
  // An empty exit_code also compares unequal to 0, so a code that could not be read fails the run
  // even after "ok".
  if (run.exit_code != 0u || !version_installed(run, detail)) {
    return std::unexpected(std::string(tr(kUnfinishedRun)));
  }
  return {};
}

}  // namespace kovra::gui
