// The system's archive tool, run as a confined child process: `tar.exe` from the Windows system
// folder, natively `bsdtar` from /usr/bin (the same libarchive tool) through the same code path.
// RAR, ISO, CAB and the formats known only by their extension are listed, tested and extracted
// through it (tool_read.hpp).
//
// The child never runs unconfined (core/system/child_process.hpp), here with a 2 GiB memory
// limit; the archive path is always absolute, so it is never read as an option.
//
//   auto tool = find_system_tar();
//   auto run = run_system_tar({*tool, {"-tf", archive}}, cancel, TarLimit::none());
//   if (run && run->exit_code != 0) return fail(classify_tar_error(run->errors, format));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/system/child_process.hpp"

namespace kovra {

inline constexpr std::string_view kMissingSystemTarText =
    "brak systemowego tar.exe (Windows 10 1803 lub nowszy) - potrzebny do RAR/ISO/CAB";
inline constexpr std::string_view kToolOutputLimitText = "rozpakowane dane przekroczyły limit - wygląda na bombę";

// Polls of a run: 20 ms apart for the first nine, 100 ms after; the output folder is measured at
// every fifth poll.
inline constexpr int kToolFastPolls = 9;
inline constexpr int kToolFastPollMs = 20;
inline constexpr int kToolSlowPollMs = 100;
inline constexpr int kToolFolderEveryPolls = 5;
inline constexpr std::size_t kToolPipeReadBytes = 65'536;

using ToolCommand = ChildCommand;

// What a run watches: nothing, the total size of the files under a folder, or the bytes the tool
// writes to standard output (counted and dropped).
struct TarLimit {
  enum class Kind : std::uint8_t { none, output_folder, stdout_bytes };
  Kind kind = Kind::none;
  std::uint64_t bytes = 0;
  std::filesystem::path folder;

  static TarLimit none() { return {}; }
  static TarLimit output_folder(std::uint64_t limit, std::filesystem::path folder) {
    return {Kind::output_folder, limit, std::move(folder)};
  }
  static TarLimit stdout_bytes(std::uint64_t limit) { return {Kind::stdout_bytes, limit, {}}; }
};

struct TarRunOutput {
  std::string output;  // empty with a stdout_bytes limit
  std::string errors;
  std::uint32_t exit_code = 0;
  std::uint64_t counted = 0;  // bytes counted on standard output with a stdout_bytes limit
};

// The tool's file name in the system folder: "tar.exe" on Windows, "bsdtar" natively.
std::filesystem::path system_tar_file_name();
// The tool in the system folder; Unsupported kMissingSystemTarText when it is missing or is not a
// plain file (a folder, a link).
Result<std::filesystem::path> find_system_tar();
Result<std::filesystem::path> find_tool_in(const std::filesystem::path& folder, const std::filesystem::path& name);

// Runs the tool to its end, or until the cancel flag (Cancelled) or the limit (Limit
// kToolOutputLimitText) stops it; the child and everything it started is ended before the call
// returns. With an input, the tool's standard input is that stream (its archive then named "-").
// Start failure: Io; job failures: InvalidInput with the call's text.
Result<TarRunOutput> run_system_tar(const ToolCommand& command, const CancelFlag& cancel, const TarLimit& limit,
                                    ByteReader* input = nullptr);

// The error for a run that ended with a non-zero exit code: Unsupported "{0} z hasłem nie jest
// obsługiwany przez systemowy libarchive" when the text speaks of encryption or a passphrase,
// Unsupported "nierozpoznany format pliku" for an unrecognised format, else Corrupted "{0}: " and
// the first line of the text ("błąd odczytu" when it is empty).
CoreError classify_tar_error(std::string_view errors, ArchiveFormat format);

// The total size of the files under the folder; links are counted as themselves, never followed;
// folders that cannot be listed are passed over.
std::uint64_t walk_output_dir(const std::filesystem::path& folder);

}  // namespace kovra
