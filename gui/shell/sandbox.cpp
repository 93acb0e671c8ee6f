/*
 * Stages chosen files for Windows Sandbox, builds the configuration that opens them there, and
 * clears up the staging folders. stage_and_start_sandbox drives the work: it checks its input,
 * sweeps old folders, makes a new one, copies the files in, writes the configuration beside them
 * and hands both to the starter. The staged names tie the steps together, since the configuration
 * can only be written once the copies have their final names. A failure after the folder is made
 * removes it again; after a successful start it stays, because the sandbox reads from it. The text
 * helpers do no file work and serve the confirmation and the configuration.
 */
#include "gui/shell/sandbox.hpp"

#include <array>
#include <chrono>
#include <span>
#include <system_error>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kStagingRandomBytes = 8;
constexpr std::string_view kLineEnd = "\r\n";

// The error_code overload turns a missing path or a failed query into false instead of an
// exception.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Swaps single ASCII bytes one for one, so multi-byte UTF-8 characters stay intact: "a&b's.txt"
// becomes "a_b_s.txt".
std::string replace_unsafe(std::string name) {
  for (char& c : name) {
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') c = '_';
  }
  return name;
}

// The 8 random bytes become 16 hex digits after the prefix. The prefix must stay, because the
// sweep recognises staging folders by it alone. create_directories also makes temp_folder when it
// is missing.
Result<std::filesystem::path> create_staging_folder(const std::filesystem::path& temp_folder) {
  std::array<std::byte, kStagingRandomBytes> random{};
  if (auto filled = fill_random(random); !filled) return std::unexpected(filled.error());
  const std::string digits = hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  const auto folder = temp_folder / path_from_utf8(std::string(kSandboxFolderPrefix) + digits);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(CoreError::io(error, folder));
  return folder;
}

// Copies the files in order under their staged names; returns those names.
Result<std::vector<std::string>> stage_files(const std::vector<std::filesystem::path>& paths,
                                             const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::set<std::string> used;
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code error;
    // status follows links, so a link to a folder is refused like the folder itself.
    const auto status = std::filesystem::status(path, error);
    if (error) return std::unexpected(CoreError::io(error, path));
    if (std::filesystem::is_directory(status)) {
      return std::unexpected(CoreError::invalid_input("Do piaskownicy można przekazać tylko pliki, nie foldery."));
    }
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(CoreError::io(error, path));
    // The size is added and checked before the copy, so the file that would pass the limit is not
    // copied. A total of exactly 536,870,912 bytes (512 * 1024 * 1024) is still accepted.
    total += size;
    if (total > kSandboxMaxBytes) return std::unexpected(CoreError::limit("Pliki do piaskownicy: razem najwyżej 512 MB."));
    // Names have to be unique here: copy_file without options reports an error when the target
    // already exists. Two files called "a.txt" from different folders are staged as "a.txt" and "a
    // (2).txt".
    names.push_back(staged_name(path, used));
    std::filesystem::copy_file(path, folder / path_from_utf8(names.back()), error);
    if (error) return std::unexpected(CoreError::io(error, path));
  }
  return names;
}

// The configuration lies in the staging folder itself, so removing that folder removes it along
// with the copies.
Status write_configuration(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  const auto path = folder / path_from_utf8(kSandboxConfigurationName);
  auto file = open_file(path, FileOpen::create_or_truncate);
  if (!file) return fail(file.error());
  const std::string text = sandbox_configuration(path_to_utf8(folder), names);
  if (auto written = file->write(std::as_bytes(std::span(text))); !written) return fail(CoreError::io(written.error(), path));
  return {};
}

Status fill_and_start(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& program,
                      const std::filesystem::path& folder, SandboxStarter& starter) {
  const auto names = stage_files(paths, folder);
  if (!names) return fail(names.error());
  if (auto written = write_configuration(folder, *names); !written) return written;
  return starter.start(program, folder / path_from_utf8(kSandboxConfigurationName), folder);
}

}  // namespace

std::optional<std::filesystem::path> sandbox_program_path() {
  const auto folder = system_directory();
  if (!folder) return std::nullopt;
  return *folder / path_from_utf8(kSandboxProgram);
}

bool windows_sandbox_available() {
  const auto program = sandbox_program_path();
  return program && is_file(*program);
}

// Without the installed program no process is looked up; otherwise the first name found running
// settles the answer.
bool sandbox_running() {
  if (!windows_sandbox_available()) return false;
  for (const std::string_view name : kSandboxProcessNames) {
    if (is_process_running(name)) return true;
  }
  return false;
}

// Each input character is looked at once and the result goes to a separate string, so the "&" of
// an added entity is not escaped again: "a&b" gives "a&amp;b".
std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The opened path stands in quotes within the command, so a quote in a staged name would end it
// early. Escaping alone does not prevent that, as an XML parser turns the entity back into a
// quote; the names must therefore come from staged_name.
std::string sandbox_configuration(std::string_view host_folder, const std::vector<std::string>& staged_names) {
  std::string opened(kSandboxDesktopFolder);
  if (staged_names.size() == 1) opened += "\\" + staged_names.front();
  const std::string lines[] = {
      "<Configuration>",
      "  <vGPU>Disable</vGPU>",
      "  <Networking>Disable</Networking>",
      "  <AudioInput>Disable</AudioInput>",
      "  <VideoInput>Disable</VideoInput>",
      "  <ProtectedClient>Enable</ProtectedClient>",
      "  <PrinterRedirection>Disable</PrinterRedirection>",
      "  <ClipboardRedirection>Disable</ClipboardRedirection>",
      "  <MappedFolders>",
      "    <MappedFolder>",
      "      <HostFolder>" + xml_escape(host_folder) + "</HostFolder>",
      "      <SandboxFolder>" + xml_escape(kSandboxDesktopFolder) + "</SandboxFolder>",
      "      <ReadOnly>true</ReadOnly>",
      "    </MappedFolder>",
      "  </MappedFolders>",
      "  <LogonCommand>",
      "    <Command>" + xml_escape("explorer.exe \"" + opened + "\"") + "</Command>",
      "  </LogonCommand>",
      "</Configuration>",
  };
  std::string text;
  for (const auto& line : lines) text += line + std::string(kLineEnd);
  return text;
}

std::string staged_name(const std::filesystem::path& path, std::set<std::string>& used) {
  std::string name = path.has_filename() ? path_to_utf8(path.filename()) : std::string();
  name = replace_unsafe(name.empty() ? std::string("plik") : name);
  // Only the last dot counts, and a leading one starts no extension: a second "a.tar.gz" becomes
  // "a.tar (2).gz", a second ".profile" becomes ".profile (2)".
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  std::string candidate = name;
  // Comparing lower-cased names matches the usual case-insensitive Windows file names: after
  // "Raport.PDF", "raport.pdf" is taken and becomes "raport (2).pdf".
  for (int counter = 2; used.contains(unicode_lower(candidate)); ++counter) {
    candidate = stem + " (" + std::to_string(counter) + ")" + extension;
  }
  used.insert(unicode_lower(candidate));
  return candidate;
}

// Polish plural forms: endings 2 to 4 take "pliki" except 12 to 14, so 22 gives "pliki", while 12,
// 112, 21 and 0 give "plików".
std::string sandbox_count_text(std::size_t count) {
  const std::size_t last = count % 10, last_two = count % 100;
  std::string_view word = "plików";
  if (count == 1) {
    word = "plik";
  } else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) {
    word = "pliki";
  }
  return std::to_string(count) + " " + std::string(tr(word));
}

std::string sandbox_question(const std::vector<std::filesystem::path>& paths) {
  std::string list;
  for (std::size_t i = 0; i < std::min(paths.size(), kSandboxListedNames); ++i) {
    if (i != 0) list += kLineEnd;
    list += "• " + display_path(path_to_utf8(paths[i]));
  }
  // With 13 paths, ten are listed and this line reports the other 3.
  if (paths.size() > kSandboxListedNames) {
    list += std::string(kLineEnd) + tr_format("… i jeszcze {0}", {std::to_string(paths.size() - kSandboxListedNames)});
  }
  return list + "\r\n\r\n" +
         tr_format("{0} do otwarcia w jednorazowej piaskownicy Windows: kopie w osobnym folderze tymczasowym, tylko do "
                   "odczytu, bez sieci i bez schowka. Plik otworzy się tam domyślną aplikacją piaskownicy (program "
                   "wykonywalny zostanie w niej uruchomiony). Nic z piaskownicy nie trafia na Twój komputer; po jej "
                   "zamknięciu system jednorazowy znika, a Kovra usuwa kopie. Uruchomienie trwa chwilę.\r\n\r\n"
                   "Uruchomić piaskownicę?",
                   {sandbox_count_text(paths.size())});
}

// The refusals come before the sweep and the new folder, so a refused call leaves temp_folder
// untouched.
Status stage_and_start_sandbox(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& program,
                               const std::filesystem::path& temp_folder, SandboxStarter& starter) {
  if (paths.empty()) return fail(CoreError::invalid_input("Nie wybrano plików."));
  if (paths.size() > kSandboxMaxFiles) {
    return fail(CoreError::limit("Do piaskownicy można przekazać najwyżej 100 plików naraz."));
  }
  if (!is_file(program)) return fail(CoreError::invalid_input("Piaskownica Windows nie jest włączona."));
  sweep_sandbox_folders(temp_folder, kSandboxFolderMaxAgeSeconds);
  const auto folder = create_staging_folder(temp_folder);
  if (!folder) return fail(folder.error());
  auto started = fill_and_start(paths, program, *folder, starter);
  if (!started) {
    // A failed removal is ignored so that the caller gets the error that stopped the start. What
    // remains carries the prefix and falls to a later sweep.
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }
  return started;
}

namespace {

// Removes an item with everything a real folder holds. Links and junctions are removed
// themselves and never followed: one planted in a staging folder must not make the sweep empty
// the folder it names. Failures are passed over.
void remove_without_following(const std::filesystem::path& path, const ItemMetadata& item) {
  if (item.is_real_folder()) {
    if (auto listed = list_folder(path)) {
      for (const ListedItem& inner : *listed) remove_without_following(path / inner.name, inner.metadata);
    }
  }
  // The contents go first because remove deletes a folder only when it is empty. If something
  // inside could not be removed, the folder stays as well.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// A folder that cannot be opened, such as a missing one, ends the sweep quietly, so it cannot
// block a start.
void sweep_sandbox_folders(const std::filesystem::path& folder, std::int64_t max_age_seconds) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : entries) {
    const std::string name = path_to_utf8(entry.path().filename());
    // Everything without the prefix belongs to others in the shared temporary folder and is left
    // alone.
    if (!name.starts_with(kSandboxFolderPrefix)) continue;
    std::error_code entry_error;
    const auto written = entry.last_write_time(entry_error);
    // An item whose time is unreadable or lies in the future has no usable age and is kept.
    if (entry_error || now < written) continue;
    // The age is cut to whole seconds: with a limit of 86,400, an age of 86,399.9 s is kept and
    // 86,400 s is removed.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - written).count() < max_age_seconds) continue;
    // Reading the metadata without following means a link that bears the prefix is judged as a
    // link, not as the folder it points to.
    if (const auto item = read_item_metadata(entry.path(), LinkMode::no_follow)) {
      remove_without_following(entry.path(), *item);
    }
  }
}

}  // namespace kovra::gui
