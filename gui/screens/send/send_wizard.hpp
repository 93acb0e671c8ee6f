// What the send wizard decides: which paths join the parcel's list, the list's rows and its
// count line, the checks of "Dalej →" in their fixed order, the ten summary lines and the
// result screen's lines once the parcel is made. All pure: the window reads its controls and
// the folder sizes, calls these and carries out what they return.
//
//   const SendCheck check = check_send_wizard(input);
//   if (!check.passed) return show_send_message(app, check.text, check.focus);
//   set_control_text(app, ctl::send_summary::text, send_summary_text(summary_input));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/parcel.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/pack_summary.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The wizard's own passphrase: six words, so that it can be read out over the phone.
inline constexpr std::size_t kSendGeneratedWords = 6;
inline constexpr std::size_t kSendPasswordMinChars = 5;

// "3 pliki, 1 folder"; only the number of files when there are no folders ("0 plików").
std::string files_and_folders_text(std::uint64_t files, std::uint64_t folders);

// The notice under the channel choosers, shown as it stands in every language.
std::string_view send_channel_notice(ParcelChannel channel);

// Earlier parcel folders and numbered parts never join a parcel; the name is the path's last
// component as text.
bool skipped_from_parcel(std::string_view file_name);

// One entry of the list as the window read it.
struct SendEntry {
  std::string name;    // the last component, or the whole path when it has none
  std::string parent;  // the parent folder's display text, empty when none
  bool readable = true;  // its metadata could be read
  bool folder = false;   // an existing folder, not a link or junction
  // A file's size, or a folder's counted size; none while the folder is being counted.
  std::optional<std::uint64_t> size;
};

struct SendRow {
  std::string name;
  std::string size;
  std::string folder;
};
std::vector<SendRow> send_rows(const std::vector<SendEntry>& entries);
// The line under the list: counts, the total and " (liczenie…)" while a folder is counted.
std::string send_list_label(const std::vector<SendEntry>& entries);

// What "Dalej →" checks, read from the screen. The password copies are the caller's.
struct SendCheckInput {
  std::size_t entries = 0;
  std::string_view name;  // exactly as typed
  bool no_password = false;
  bool generated = false;
  std::string_view password;
  std::string_view repeat;
};
struct SendCheck {
  bool passed = false;
  std::string text;       // the message line when not passed
  ControlId focus = 0;    // the control to put the focus on
};
SendCheck check_send_wizard(const SendCheckInput& input);

struct SendSummaryInput {
  std::vector<SendEntry> entries;
  ParcelChannel channel = ParcelChannel::mail;
  std::string_view name;           // as typed; the summary trims it
  std::string_view output_folder;  // as typed
  bool no_password = false;
  bool generated = false;
  std::string_view case_reference;
  std::string_view sender;
  std::string_view recipient;
  std::string date;  // today, "2025-01-31"
};
// The ten lines of the summary.
std::vector<std::string> send_summary_lines(const SendSummaryInput& input);
// The caption of "Przygotuj".
std::string_view send_start_caption(bool no_password);

// The result screen after the parcel: the lines and the title; the window keeps the outcome.
ResultSummary parcel_summary(const ParcelOutcome& outcome, ParcelChannel channel, bool has_password);

}  // namespace kovra::gui
