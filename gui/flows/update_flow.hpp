// The window's decisions about self-update: whether a check may start, whether the start-up check
// is due, what follows a check's outcome, which road a confirmed install takes, what the download
// screen shows, and how an installer run ended. Pure: the Windows layer (update_flow_windows.cpp)
// runs the threads, shows the boxes and carries out what these functions decide.
//
//   if (auto refusal = update_check_refusal(gate)) { if (manual) show_info_box(window, "Aktualizacje", *refusal); }
//   switch (install_road(road)) { case InstallRoad::Download: ...; }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/policy.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

// Downloads larger than this are refused before any transfer.
inline constexpr std::uint64_t kMaxWindowPackageBytes = 536'870'912;

struct UpdateCheckGate {
  bool busy = false;        // a download or an installer run is under way
  bool policy_off = false;  // a loaded workstation policy turns updates off
  bool has_key = false;     // the release-signing key is built in
  std::string_view url;     // the settings' update_url
};

// The Polish text of the first refusal that applies, none when the check may start.
std::optional<std::string_view> update_check_refusal(const UpdateCheckGate& gate);

struct AutomaticCheckClock {
  bool check_updates = true;
  std::uint32_t interval_hours = 24;
  std::int64_t last_check = 0;  // Unix seconds, 0 = never
  std::int64_t now = 0;
};

// Whether the start-up check runs now: only with the automatic check on and no policy, or a
// loaded one that leaves updates on auto; a policy's minimum interval wins over a shorter one.
bool automatic_check_due(const AutomaticCheckClock& clock, const PolicyState& policy);

enum class AfterCheck : std::uint8_t {
  Nothing,        // an automatic check that failed or found nothing newer
  ShowError,      // a manual check's error
  ShowLatest,     // a manual check found nothing newer: the PDF offer, else "Masz najnowszą wersję"
  AskInstall,     // a newer version: ask whether to download and install it
};
AfterCheck after_check(bool succeeded, bool manual, bool newer);

enum class InstallRoad : std::uint8_t {
  Nothing,            // a portable copy already downloading
  Download,           // a portable copy: download and install in this process
  ElevatedInstaller,  // an installed copy that the installer role may update
  WebInstaller,       // any other installed copy: offer the download page
};
struct InstallCopy {
  bool portable = false;
  bool busy = false;
  bool requires_installer = false;  // the manifest says so
  bool program_files = false;       // installed where the installer role may replace files
};
InstallRoad install_road(const InstallCopy& copy);

// What the download screen shows for the counters: the bar's fraction and, once bytes arrived,
// the status line. None while the total is not known yet.
struct DownloadView {
  double fraction = 0;
  std::optional<std::string> status;
};
std::optional<DownloadView> download_view(std::uint64_t received, std::uint64_t total);

// The error text of a download that passed its deadline.
std::string download_timeout_text(std::uint64_t size);

// How an installer run ended, as the running instance sees it once the process is gone.
struct InstallerRun {
  std::optional<std::string> result_file;  // the result file's text; none when unreadable
  std::optional<std::uint32_t> exit_code;  // none when it could not be read
  std::string pending_version;
  bool complete = false;
};
// Success, or the detail shown after "Nie zaktualizowano Kovra: ".
std::expected<void, std::string> installer_outcome(const InstallerRun& run);

}  // namespace kovra::gui
