/*
 * Decides and words everything the send wizard shows, without reading a control or changing any
 * state. Entries come in as plain data and leave as list rows, a totals label, the lines of the
 * summary or those of the result screen. check_send_wizard is the gate between the wizard and the
 * summary and names the control to mend. The small text builders at the top are shared by these
 * results, so one entry reads the same in the list and in the summary.
 */
#include "gui/screens/send/send_wizard.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/white_space.hpp"
#include "core/config/policy.hpp"
#include "core/kvip/volumes.hpp"
#include "core/services/parcel_steps.hpp"
#include "core/system/win.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kSummaryNames = 4;
constexpr std::string_view kSummaryIndent = "                  ";  // under the values of line 1
constexpr std::string_view kSumIndent = "                                    ";  // under the short sum

// A size not yet known adds 0, so the total is a lower bound until all folders are counted.
std::uint64_t entries_total(const std::vector<SendEntry>& entries) {
  std::uint64_t total = 0;
  for (const SendEntry& entry : entries) total += entry.size.value_or(0);
  return total;
}

std::string counts_text(const std::vector<SendEntry>& entries) {
  const auto files = static_cast<std::uint64_t>(
      std::ranges::count_if(entries, [](const SendEntry& entry) { return entry.readable && !entry.folder; }));
  return files_and_folders_text(files, entries.size() - files);
}

// The trailing backslash marks a folder wherever names are listed.
std::string name_cell(const SendEntry& entry) { return entry.folder ? entry.name + "\\" : entry.name; }

// A missing size means two things: a folder still being counted shows an ellipsis, while a file
// that could not be read shows zero.
std::string size_cell(const SendEntry& entry) {
  if (entry.size) return format_size(*entry.size);
  return entry.folder ? "…" : format_size(0);
}

// Names at most four entries and counts the rest: with six entries the line ends in "… i 2
// innych".
std::string names_line(const std::vector<SendEntry>& entries) {
  std::string line(kSummaryIndent);
  const std::size_t shown = std::min(entries.size(), kSummaryNames);
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? "" : ", ") + name_cell(entries[i]);
  if (entries.size() > kSummaryNames) {
    line += ", " + tr_format("… i {0} innych", {std::to_string(entries.size() - kSummaryNames)});
  }
  return line;
}

// Rounds up without adding to the total first, so a huge total cannot overflow. Two full parts
// plus one byte give 2 + 1 = 3, exactly two full parts give 2 + 0 = 2, and an empty parcel still
// makes 1.
std::string mail_text(std::uint64_t total) {
  const std::uint64_t parts = std::max<std::uint64_t>(1, total / kMailPartSize + (total % kMailPartSize != 0));
  const std::string count = std::to_string(parts) + " " + std::string(tr(parts == 1 ? "część" : "części"));
  return tr_format("E-mail – części po 20 MB (najwyżej {0}, zwykle mniej po kompresji)", {count});
}

std::string channel_text(ParcelChannel channel, std::uint64_t total) {
  switch (channel) {
    case ParcelChannel::mail: return mail_text(total);
    case ParcelChannel::cloud: return "Chmura / link";
    case ParcelChannel::media: return "Pendrive / płyta";
  }
  return {};
}

// The missing password is tested first and outranks the generated mark, so an open parcel is never
// described as encrypted.
std::string encryption_text(const SendSummaryInput& input) {
  if (input.no_password) return std::string(tr("BRAK – przesyłka jawna"));
  if (input.generated) {
    return tr_format("AES-256-GCM, hasło: wygenerowane ({0} słów)", {std::to_string(kSendGeneratedWords)});
  }
  return std::string(tr("AES-256-GCM, hasło: własne"));
}

// A field left blank or holding only white space is shown as a dash.
std::string confirmation_text(std::string_view typed) {
  const std::string_view trimmed = trim_white_space(typed);
  return trimmed.empty() ? "\u2014" : std::string(trimmed);
}

std::string target_line(const SendSummaryInput& input, std::string_view name) {
  std::string_view folder = trim_white_space(input.output_folder);
  while (folder.ends_with('\\')) folder.remove_suffix(1);
  return "Zapis do:         " + std::string(folder) + "\\" + std::string(kParcelFolderPrefix) + std::string(name) +
         "_" + input.date + "\\";
}

std::string parcel_what(std::size_t parts) {
  if (parts < 2) return std::string(tr("plik przesyłki + instrukcja"));
  return tr_format("{0} po ≤ 20 MB + instrukcja", {std::to_string(parts) + " " + std::string(tr("części"))});
}

// Only mail depends on the number of parts: from two parts on, each needs a message of its own.
// For the other channels the user hands over the whole folder.
std::string first_step(ParcelChannel channel, std::size_t parts) {
  switch (channel) {
    case ParcelChannel::mail:
      if (parts < 2) return std::string(tr("1. Wyślij plik przesyłki i instrukcję e-mailem."));
      return tr_format("1. Wyślij każdą część w osobnej wiadomości (temat: „część 1 z {0}”…).",
                       {std::to_string(parts)});
    case ParcelChannel::cloud: return std::string(tr("1. Wgraj cały folder do_wyslania do chmury, a link wyślij odbiorcy."));
    case ParcelChannel::media: return std::string(tr("1. Skopiuj cały folder do_wyslania na nośnik."));
  }
  return {};
}

}  // namespace

// A zero side is left out: 3 and 0 name only files, 0 and 2 only folders, 3 and 2 both. When both
// are zero the first test wins and the text speaks of zero files.
std::string files_and_folders_text(std::uint64_t files, std::uint64_t folders) {
  if (folders == 0) return count_text(files, kFileWords);
  if (files == 0) return count_text(folders, kFolderWords);
  return count_text(files, kFileWords) + ", " + count_text(folders, kFolderWords);
}

std::string_view send_channel_notice(ParcelChannel channel) {
  switch (channel) {
    case ParcelChannel::mail:
      return "Przesyłka zostanie podzielona na części po 20 MB. Każdą część wyślij w osobnej wiadomości.";
    case ParcelChannel::cloud: return "Jeden plik bez podziału. Użyj usługi, na którą zgodziła się Twoja jednostka.";
    case ParcelChannel::media: return "Jeden plik bez podziału. Nośnik opisz tylko neutralną nazwą przesyłki.";
  }
  return {};
}

// Keeps earlier parcels out of a new one: folders with the parcel prefix and names for which
// split_volume_suffix finds a volume suffix. The bytes go through u8string because a path built
// from a plain string on Windows would be read in the system code page instead of UTF-8.
bool skipped_from_parcel(std::string_view file_name) {
  return file_name.starts_with(kParcelFolderPrefix) ||
         split_volume_suffix(std::filesystem::path(std::u8string(file_name.begin(), file_name.end()))).has_value();
}

// Gives one row per entry in the same order, which lets a row index stand for an entry.
std::vector<SendRow> send_rows(const std::vector<SendEntry>& entries) {
  std::vector<SendRow> rows;
  for (const SendEntry& entry : entries) rows.push_back({name_cell(entry), size_cell(entry), entry.parent});
  return rows;
}

std::string send_list_label(const std::vector<SendEntry>& entries) {
  // An unreadable file has no size either but is not waited for, so only folders can switch on the
  // counting note.
  const bool counting = std::ranges::any_of(entries, [](const SendEntry& entry) { return entry.folder && !entry.size; });
  return counts_text(entries) + "  ·  " + format_size(entries_total(entries)) +
         std::string(counting ? tr(" (liczenie…)") : "");
}

// Stops at the first failure, in the order entries, name, password, so the user gets one message
// and one field to mend. On success text and focus carry nothing and the caller ignores them.
SendCheck check_send_wizard(const SendCheckInput& input) {
  if (input.entries == 0) return {false, std::string(tr("Dodaj pliki albo foldery do wysłania.")), ctl::send::add};
  if (auto name = validate_parcel_name(input.name); !name) return {false, name.error().message(), ctl::send::name};
  // Without encryption the password fields are not looked at, so this must stand before the length
  // test.
  if (input.no_password) return {true, "", 0};
  if (password_length_chars(input.password) < kSendPasswordMinChars) {
    return {false, std::string(tr("Hasło musi mieć co najmniej 5 znaków.")), ctl::send::password};
  }
  // A generated passphrase was written into both fields by the program and the repeat field is
  // locked, so there is no typing error to catch.
  if (!input.generated && input.password != input.repeat) {
    return {false, std::string(tr("Hasła się różnią.")), ctl::send::password};
  }
  return {true, "", 0};
}

// The labels are padded to 18 columns, as is the indent of the names line, so the values line up
// in the monospaced field. Keep that width when changing a label. An empty string makes a blank
// line.
std::vector<std::string> send_summary_lines(const SendSummaryInput& input) {
  const std::string_view name = trim_white_space(input.name);
  const std::uint64_t total = entries_total(input.entries);
  return {
      tr_format("Pliki:            {0} – {1}", {counts_text(input.entries), format_size(total)}),
      names_line(input.entries),
      tr_format("Sposób wysyłki:   {0}", {channel_text(input.channel, total)}),
      tr_format("Nazwa przesyłki:  {0}", {name}),
      tr_format("Szyfrowanie:      {0}", {encryption_text(input)}),
      target_line(input, name),
      tr_format("Potwierdzenie:    sygnatura: {0}, nadawca: {1}, odbiorca: {2}",
                {confirmation_text(input.case_reference), confirmation_text(input.sender),
                 confirmation_text(input.recipient)}),
      "",
      std::string(tr("Po kliknięciu „Przygotuj” Kovra spakuje, zaszyfruje i sprawdzi przesyłkę.")),
      std::string(input.no_password ? tr("UWAGA: przesyłka NIE będzie zaszyfrowana.")
                                    : tr("Pamiętaj: hasło przekaż innym kanałem niż pliki.")),
  };
}

// The button itself says that nothing will be encrypted, so the choice is visible again at the
// last step.
std::string_view send_start_caption(bool no_password) {
  return tr(no_password ? "Przygotuj bez szyfrowania" : "Przygotuj");
}

// has_password switches both the encryption line and the second step, so an open parcel never
// tells the sender to pass on a password. The short sum and the full SHA-256 stand one under the
// other.
ResultSummary parcel_summary(const ParcelOutcome& outcome, ParcelChannel channel, bool has_password) {
  const std::size_t parts = outcome.parts.size();
  const std::string encryption = has_password ? "AES-256-GCM / Argon2id" : std::string(tr("Brak"));
  ResultSummary summary;
  summary.title = tr("✓ Przesyłka gotowa i sprawdzona");
  summary.lines = {
      tr_format("Do wysłania (folder do_wyslania):   {0}", {parcel_what(parts)}),
      tr_format("Suma przesyłki (SHA-256):           {0}", {outcome.short_sum}),
      std::string(kSumIndent) + outcome.archive_sha256,
      tr_format("Szyfrowanie: {0}   ·   {1} w {2}",
                {encryption, count_text(outcome.files, kFileWords), format_duration(outcome.seconds)}),
      "",
      "Teraz:",
      first_step(channel, parts),
      std::string(has_password ? tr("2. Hasło i sumę przekaż odbiorcy innym kanałem (telefon, SMS).")
                               : tr("2. Sumę przekaż odbiorcy innym kanałem (telefon, SMS).")),
      std::string(tr("3. Potwierdzenie z folderu zostaje_u_nadawcy zachowaj w aktach.")),
  };
  // Warnings follow the numbered steps, one line each; with none the text ends at step 3.
  for (const std::string& warning : outcome.warnings) summary.lines.push_back(tr_format("UWAGA: {0}", {warning}));
  return summary;
}

}  // namespace kovra::gui
