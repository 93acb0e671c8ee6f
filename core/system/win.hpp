// The system helpers: every call into the operating system that the portable core needs goes
// through here. Natively the functions are implemented in win_posix.cpp, on Windows in
// win_windows.cpp; win.cpp holds the text rules both halves share.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace kovra {

// ---- Which system we run on ----

bool running_on_windows();
// True only in the Windows build running under Wine (ntdll exports wine_get_version), where
// job memory limits, mitigation policies and a few other facilities are accepted but not enforced.
bool running_under_wine();

// ---- Time and text ----

// A wall-clock reading broken into fields, in local time.
struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct LocalTimestamp {
  std::string time;    // "2025-01-31 14:05:09"
  std::string offset;  // "UTC+01:00"
};

LocalTimestamp local_time_now();
// The current moment for reports: time, one space, offset.
std::string local_stamp_text(const LocalTimestamp& stamp);
// The date part of local_time_now(): "2025-01-31".
std::string today_date();

// Seconds (and nanoseconds) since 1970-01-01 UTC as a Windows file time (100-ns intervals since
// 1601-01-01 UTC); moments before 1601 give 0, the value that means no time, and moments too
// late for 64 bits the largest value.
std::uint64_t file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);
struct UnixTime {
  std::int64_t seconds = 0;  // since 1970-01-01 UTC
  std::uint32_t nanoseconds = 0;
};
UnixTime unix_time_from_file_time(std::uint64_t file_time);

// A Windows file time as local "YYYY-MM-DD HH:MM"; "-" for 0 or when the conversion fails.
std::string format_file_time_local(std::uint64_t file_time);

// "1023 B", "1,5 KB", "1024,0 KB": one decimal (ties to even), decimal comma, units up to TB.
std::string format_size(std::uint64_t bytes);

// Lower-cases UTF-8 text character by character by Unicode's simple case mapping, the same for
// every user language (no Turkish dotless i). Text that is not valid UTF-8 has only A-Z lowered.
std::string unicode_lower(std::string_view text);
// Whether a character is a letter or a digit of any script by the system's Unicode classes, the
// same for every user language. Windows classifies single UTF-16 units only, so there a
// character beyond U+FFFF counts as neither.
bool is_unicode_alphanumeric(char32_t code_point);

// The texts behind the two functions above, shared by both platform halves.
std::string format_civil_seconds(const CivilTime& time);  // "YYYY-MM-DD HH:MM:SS"
std::string format_civil_minutes(const CivilTime& time);  // "YYYY-MM-DD HH:MM"
// bias = UTC minus local time in minutes (Windows' convention): -330 gives "UTC+05:30".
std::string format_utc_offset(long bias_minutes);

// ---- System information (fallbacks instead of errors, except system_directory) ----

// The Windows system folder. Natively "/usr/bin", the folder where the system's own programs
// (the tar tool above all) are found. Failure: InvalidInput "Nie mozna ustalic katalogu systemowego.".
Result<std::filesystem::path> system_directory();
// The NetBIOS computer name (natively the host name up to its first dot); "-" on failure.
std::string computer_name();
// Never an empty text.
std::optional<std::string> user_name();
// The machine's primary address: see select_primary_address.
std::optional<std::string> local_ip_address();
// Whether a process whose image file name equals `image_name` (ASCII case ignored) is running.
bool is_process_running(std::string_view image_name);
// Bytes available to the calling user on the folder's volume.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

// One unicast address of a network adapter, as the platform halves collect them.
struct AdapterAddress {
  enum class Family : std::uint8_t { ipv4 = 4, ipv6 = 6 };
  Family family = Family::ipv4;
  bool adapter_up = false;
  std::uint32_t metric = 0;             // the adapter's metric for this family; 0 when unknown
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first 4
};

// Drops addresses of adapters that are down, unspecified, loopback, link-local and multicast
// addresses, then prefers IPv4 over IPv6, a lower metric, then the lower address byte-wise.
std::optional<std::string> select_primary_address(std::vector<AdapterAddress> addresses);
// Dotted decimal, or IPv6 in the compressed form of RFC 5952.
std::string format_address(const AdapterAddress& address);

// Compares the text after the last '\' or '/' of an image path with a file name, ASCII case ignored.
bool image_name_matches(std::string_view image_path, std::string_view image_name);

// ---- Random bytes ----

// Fills the buffer from the operating system's random generator in one call (getrandom
// natively, BCryptGenRandom on Windows). Buffers are shorter than 4 GiB.
// Failure: InvalidInput "Systemowy generator losowy zwrocil blad 0x" + 8 hex digits + ".".
Status fill_random(std::span<std::byte> buffer);

// ---- Win32 error codes as values ----

// A Win32 error code as an error_code: the system category on Windows (so its text is the
// system's message), a stand-in category natively, so that portable rules and their tests can
// name Win32 codes in both builds.
std::error_code win32_error(std::uint32_t code);
// The Win32 code an error stands for: the system category on Windows; natively the stand-in
// category and the few errno values that have a Win32 twin (see win_posix.cpp).
std::optional<std::uint32_t> win32_code_of(std::error_code code);

// A file that another program holds open or locked makes opens and moves fail for a while.
// These are retried in steps of kBusyFileRetryStep until the time waited in all reaches the
// limit for the last error: 3 s for a sharing or lock violation, 1 s for access denied (also the
// answer for a file still being deleted), zero (no retry) for any other error.
inline constexpr std::chrono::milliseconds kBusyFileRetryStep{50};
std::chrono::milliseconds busy_file_retry_limit(std::error_code error);

// The system's description of a Win32 error code or an HRESULT, in the user's language; empty
// when the system has none. Natively the stand-in category's text ("Win32 error 5").
std::string system_error_description(std::uint32_t code);

// A Win32 error code in HRESULT form: 0x8007 above its low 16 bits; 0 stays 0.
std::uint32_t hresult_from_win32(std::uint32_t code);
// "Call: description (0x8007XXXX)", the description trimmed of trailing white space and line
// breaks; "Call: 0x8007XXXX" when the system has no description.
std::string system_call_error_text(std::string_view call, std::uint32_t win32_code,
                                   std::string_view description);

// ---- Containment of child processes ----

// Memory limits per process that callers give to create_limited_job.
inline constexpr std::uint64_t kPdfPreviewMemoryLimit = 805'306'368;     // 768 MiB
inline constexpr std::uint64_t kLinkWorkerMemoryLimit = 536'870'912;     // 512 MiB
inline constexpr std::uint64_t kArchiveToolMemoryLimit = 2'147'483'648;  // 2 GiB

// Kill on job close, die on unhandled exception, per-process memory limit, active process limit.
inline constexpr std::uint32_t kJobLimitFlags = 0x2508;
// All eight user-interface restrictions of a job.
inline constexpr std::uint32_t kJobUiRestrictions = 0xFF;

// A process to place in a job: its HANDLE on Windows, its process id natively.
using ProcessHandle = std::uintptr_t;

// A job object owned by the caller for the lifetime of its child. On Windows closing it kills
// every process in it. Natively it is a stand-in that only carries the memory limit, which
// assign_process_to_job applies to the child's address space (prlimit RLIMIT_AS); it neither
// kills the child on close, nor limits the number of processes, nor restricts anything else.
class LimitedJob {
 public:
  LimitedJob() = default;
  LimitedJob(void* handle, std::uint64_t memory_limit) : handle_(handle), memory_limit_(memory_limit) {}
  LimitedJob(LimitedJob&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), memory_limit_(other.memory_limit_) {}
  LimitedJob& operator=(LimitedJob&& other) noexcept;
  LimitedJob(const LimitedJob&) = delete;
  LimitedJob& operator=(const LimitedJob&) = delete;
  ~LimitedJob() { close(); }

  // The job's HANDLE on Windows; null natively.
  void* native_handle() const { return handle_; }
  std::uint64_t memory_limit() const { return memory_limit_; }

 private:
  void close();

  void* handle_ = nullptr;
  std::uint64_t memory_limit_ = 0;
};

// Failures are InvalidInput with the failing call's text ("CreateJobObject: ...",
// "SetInformationJobObject: ...", "AssignProcessToJobObject: ...").
Result<LimitedJob> create_limited_job(std::uint64_t memory_limit);
// Natively a no-op: there is no user-interface sandbox to apply.
Status restrict_job_ui(const LimitedJob& job);
Status assign_process_to_job(const LimitedJob& job, ProcessHandle process);
// Called by a worker process on itself, after it has loaded every library it needs: low
// integrity level and mitigation policies. Natively a no-op that succeeds.
Status harden_worker_process();

namespace detail {

// The platform halves' raw readings behind the portable functions above.
struct LocalClock {
  CivilTime time;
  long bias_minutes = 0;
};
LocalClock read_local_clock();
std::optional<CivilTime> file_time_to_local(std::uint64_t file_time);
std::vector<AdapterAddress> adapter_addresses();

}  // namespace detail

}  // namespace kovra
