// Salvaging a damaged own archive into a folder, with a report of what came back whole, what
// came back with gaps and what is lost.
//
// With the manifest readable, every listed file is recreated from its frames; a frame that cannot
// be read or authenticated becomes zeros of its length, and reading resumes at the next good
// frame found by scanning forward. Without the manifest, the archive is scanned for frames and
// each unbroken run of good data frames becomes a numbered fragment file. Only frames that pass
// their CRC, their authentication and their length checks ever reach the output: damage becomes
// zeros, a shorter file, a new fragment or a note, never unauthenticated bytes. The archive is
// only read; nothing in the output folder is overwritten (names in use get a new one).
//
// Reading is bounded on hostile input: frames are refused above the block size, the scan keeps
// one window, fragments are flushed at a fixed size, and the bytes read from the archive over the
// whole repair are capped at a multiple of its length, after which the repair ends with a note.
//
//   auto report = repair_own_archive(path, password, factors, folder, progress, cancel);
//   for (const std::string& line : report->damaged) show(line);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/sink.hpp"
#include "core/kvip/open.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

struct RepairReport {
  std::string format;                              // "Kovra" or "ZIP"
  std::vector<std::string> recovered;              // recreated completely and correctly
  std::vector<std::string> damaged;                // recreated with gaps or a wrong checksum, with a note
  std::vector<std::string> lost;                   // not recreated, with a note
  std::vector<std::filesystem::path> fragments;    // full paths of the fragment files written
  std::vector<std::string> notes;                  // about the archive as a whole
  std::uint64_t bytes = 0;                         // written to files and fragments
  // False when the lists cannot speak for every file of the archive: its file list was
  // unreadable, or the read budget ended the search before the archive's end.
  bool covers_archive = true;
};

// Every file the archive holds came back whole: the lists cover the archive and nothing is
// damaged, lost or saved only as a nameless fragment. Notes alone do not count.
bool repair_is_complete(const RepairReport& report);

// The scan reads windows growing from the first size to the largest, so a frame found close by
// costs little and a long damaged stretch is crossed in large reads.
inline constexpr std::size_t kRepairScanFirstWindow = 65'536;
inline constexpr std::size_t kRepairScanWindow = 8'388'608;
// A candidate's index lies in [lowest, lowest + reach).
inline constexpr std::uint64_t kRepairIndexReach = 1'000'000;
// A fragment file holds at most this much data (a longer run continues in the next one).
inline constexpr std::size_t kRepairFragmentBytes = 268'435'456;
// The bytes a repair may read from an archive: this many times its length, plus the floor.
inline constexpr std::uint64_t kRepairReadPasses = 16;
inline constexpr std::uint64_t kRepairReadFloor = 67'108'864;
// "odzyskane/fragment_0001.bin" relative to the output folder.
inline constexpr std::string_view kRepairFragmentFolder = "odzyskane";
inline constexpr std::string_view kRepairFormatName = "Kovra";

// The archive stream as a repair reads it: a volume stream whose reads are charged, by the bytes
// they actually got, against the repair's read budget. Once the budget is spent every read fails
// with the budget error, so the repair ends with what it has; the last read before that may
// overshoot the budget by its own length. The scan's window is kept between scans, so a run of
// small entries costs each byte once and not a window per entry.
class RepairStream final : public ByteReader {
 public:
  explicit RepairStream(VolumeReader volume);

  IoResult<std::size_t> read(std::span<std::byte> buffer) override;
  // Fills the buffer from `offset` on as far as the stream goes; the position does not move.
  IoResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  // The bytes from `from` to the end of the scan window, reading a window of `size` bytes there
  // unless the kept one already holds at least `width` bytes from `from` on. Shorter than `width`
  // only at the archive's end.
  IoResult<std::span<const std::byte>> window_from(std::uint64_t from, std::size_t width, std::size_t size);
  // The window last returned runs to the archive's end.
  bool window_ends_archive() const { return window_start_ + window_.size() >= length(); }
  void seek(std::uint64_t position) { volume_.seek(position); }
  std::uint64_t position() const { return volume_.position(); }
  std::uint64_t length() const { return volume_.length(); }
  bool budget_spent() const { return spent_; }
  std::uint64_t bytes_read() const { return read_; }

 private:
  bool may_read();
  void charge(std::size_t bytes);

  VolumeReader volume_;
  std::uint64_t budget_ = 0;
  std::uint64_t read_ = 0;
  bool spent_ = false;
  std::vector<std::byte> window_;  // the scan's one buffer, kept between scans
  std::uint64_t window_start_ = 0;
};

// The error a read gets once the repair's read budget is spent.
std::error_code repair_budget_error();
// The note of a repair that ended on its budget after reading that many bytes.
std::string repair_budget_note(std::uint64_t bytes);

// Looks from `from` on for the first offset whose next `width` bytes satisfy `matches`, reading
// windows that grow from kRepairScanFirstWindow to kRepairScanWindow and overlap by width - 1
// bytes, so that every offset is tested once. None at the end or once the budget is spent; Io
// for other read errors. The position does not move.
using ScanMatch = std::function<bool(std::span<const std::byte> bytes)>;
Result<std::optional<std::uint64_t>> scan_forward(RepairStream& stream, std::uint64_t from, std::size_t width,
                                                  const ScanMatch& matches);

enum class FrameSearch { found, not_found };

// Looks from the stream's position on for the next place that looks like a data frame header
// whose index lies in [lowest_index, lowest_index + kRepairIndexReach) (saturating): kind data,
// reserved bytes zero, plain length at most the largest block, stored length not zero. Found:
// the stream stands at that header. The flags and the CRC are not looked at; the caller reads
// and checks the frame. A spent budget is not found; other read errors are Io.
Result<FrameSearch> scan_for_frame(RepairStream& stream, std::uint64_t lowest_index);

// The nameless output of a repair without a manifest: the plain data of consecutive good frames,
// written as numbered files through the sink.
struct FragmentWriter {
  ExtractSink& sink;
  std::vector<std::byte> buffer{};
  std::uint64_t counter = 1;
};

// "odzyskane/fragment_0001.bin" for 1: at least four digits.
std::string repair_fragment_name(std::uint64_t counter);

// Ends a run of frames: a non-empty buffer is written as the next fragment file, its full path
// and length go into the report, the counter moves on and the buffer is emptied. An empty buffer
// does nothing. Errors of the sink end the repair.
Status flush_fragment(FragmentWriter& fragments, RepairReport& report);

// The end of every repair, for either format: a spent budget adds its note and makes the report
// partial; a repair that wrote nothing, not one file or fragment, while something is missing is
// Corrupted "nie znaleziono żadnego pliku do odzyskania" - there is no report to act on.
Result<RepairReport> conclude_repair(RepairReport report, const RepairStream& stream);

// The lost-list text for an entry whose name would lead outside the output folder.
std::string unsafe_name_note(std::string_view name);

// The own-format repair. Wrong or missing secrets (PasswordRequired, WrongPassword,
// FactorRequired, IdentityRequired) are returned before anything is written; with any other
// failure to open, the archive is salvaged as fragments after a note. Errors of the header and
// key in fragment mode, of the output (full disk, cancel) and of reading end the repair; files
// already written stay.
Result<RepairReport> repair_own_archive(const std::filesystem::path& archive, const SecretBuffer& password,
                                        const OpenFactors& factors, const std::filesystem::path& output,
                                        const ProgressCallback& progress, const CancelFlag& cancel);

}  // namespace kovra
