/*
 * Answers the system questions on Linux from the C library and /proc. Error numbers are mapped to
 * a few Win32 codes, so that the shared retry rules work on them, and a category of its own
 * carries Win32 codes that have no native meaning. The detail functions deliver clock fields and
 * adapter addresses in the form the shared formatting and selection code expects. Most lookups
 * fall back to a plain value or an empty result when a call fails. The job functions keep just a
 * memory limit, which is applied when a process is assigned.
 */
#include <dirent.h>
#include <ifaddrs.h>
#include <locale.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

class Win32Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }
  std::string message(int code) const override { return "Win32 error " + std::to_string(code); }
};

// Error categories are compared by address, so one instance has to serve all codes; a second one
// would make win32_code_of miss its own errors.
const Win32Category& win32_category() {
  static const Win32Category category;
  return category;
}

// errno values that stand for a Win32 error the core has rules for. A file held open by
// someone else (SMB mounts answer EBUSY) is the sharing violation; EACCES the access denial.
struct ErrnoTwin {
  int errno_value;
  std::uint32_t win32_code;
};
constexpr ErrnoTwin kErrnoTwins[] = {{EBUSY, 32}, {EACCES, 5}};

// Errors of the stand-in job functions: there is no HRESULT natively, so the errno is named.
CoreError posix_call_error(std::string_view call, int error) {
  return CoreError::invalid_input(std::string(call) + ": " + std::strerror(error) + " (errno " +
                                  std::to_string(error) + ")");
}

CivilTime civil_of(const struct tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// IFF_UP says that the interface is switched on, IFF_RUNNING that it is operational; an unplugged
// network card can have just the first.
bool interface_up(unsigned flags) { return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0; }

// The image of a process: its executable, or its command name where the executable of another
// user's process cannot be read. The kernel cuts command names to 15 bytes, so a name of that
// length may be cut and is not used.
std::string process_image(const std::string& pid) {
  const std::filesystem::path base = std::filesystem::path("/proc") / pid;
  std::error_code error;
  const auto exe = std::filesystem::read_symlink(base / "exe", error);
  if (!error) return exe.native();
  // The "e" opens the file close-on-exec, so a child process started meanwhile does not inherit
  // it.
  std::FILE* file = std::fopen((base / "comm").c_str(), "re");
  if (file == nullptr) return {};
  char name[64] = {};
  const bool read = std::fgets(name, sizeof name, file) != nullptr;
  std::fclose(file);
  if (!read) return {};
  std::string text(name);
  // The kernel ends the name with a line break, which would spoil both the length test and the
  // comparison.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  constexpr std::size_t kCommLimit = 15;
  return text.size() < kCommLimit ? text : std::string{};
}

// The C library's Unicode case table, built once and used without touching the process locale.
locale_t unicode_locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    // Systems without C.UTF-8 may have this one. If both are missing the result is null, and the
    // callers fall back to ASCII rules.
    return made != nullptr ? made : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }();
  return locale;
}

}  // namespace

bool running_on_windows() { return false; }
bool running_under_wine() { return false; }

std::error_code last_system_error() { return {errno, std::system_category()}; }
std::error_code system_error_code(int code) { return {code, std::system_category()}; }

std::string system_error_description(std::uint32_t code) { return win32_category().message(static_cast<int>(code)); }

std::error_code win32_error(std::uint32_t code) { return {static_cast<int>(code), win32_category()}; }

std::optional<std::uint32_t> win32_code_of(std::error_code code) {
  if (code.category() == win32_category()) return static_cast<std::uint32_t>(code.value());
  // Other categories may use the same numbers with another meaning, so only the two that hold
  // errno values are looked up.
  if (code.category() != std::system_category() && code.category() != std::generic_category()) {
    return std::nullopt;
  }
  for (const auto& twin : kErrnoTwins) {
    if (twin.errno_value == code.value()) return twin.win32_code;
  }
  return std::nullopt;
}

Status fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      // A signal came before any bytes were delivered, so the same request is repeated.
      if (errno == EINTR) continue;
      return fail(CoreError::invalid_input("Systemowy generator losowy zwrocil blad 0x" +
                                           hex_upper(static_cast<std::uint32_t>(errno), 8) + "."));
    }
    // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
    // filled. An empty buffer succeeds without a call.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::string unicode_lower(std::string_view text) {
  const locale_t locale = unicode_locale();
  if (locale == nullptr || !is_valid_utf8(text)) return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The whole text was checked as valid UTF-8 above, so the decoded value is there to
    // dereference.
    const Utf8Char decoded = *decode_utf8_at(text, at);
    // The result is appended rather than written in place because its length can differ: the
    // Kelvin sign U+212A takes three bytes, its lower-case "k" one.
    append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(decoded.code_point), locale)));
    at += decoded.length;
  }
  return out;
}

bool is_unicode_alphanumeric(char32_t code_point) {
  const locale_t locale = unicode_locale();
  // isalnum is defined only for unsigned char values and EOF, so the range test has to come first.
  if (locale == nullptr) return code_point < 0x80 && std::isalnum(static_cast<int>(code_point)) != 0;
  return ::iswalnum_l(static_cast<wint_t>(code_point), locale) != 0;
}

namespace detail {

LocalClock read_local_clock() {
  const time_t now = ::time(nullptr);
  struct tm tm{};
  if (::localtime_r(&now, &tm) == nullptr) return {};
  // tm_gmtoff counts seconds east of UTC, the bias minutes the other way round: 19,800 becomes
  // -330.
  return {civil_of(tm), -tm.tm_gmtoff / 60};
}

std::optional<CivilTime> file_time_to_local(std::uint64_t file_time) {
  // The fraction of a second is dropped, as CivilTime has no field for it.
  const auto seconds = static_cast<time_t>(unix_time_from_file_time(file_time).seconds);
  struct tm tm{};
  if (::localtime_r(&seconds, &tm) == nullptr) return std::nullopt;
  return civil_of(tm);
}

// Linux keeps no per-family adapter metric that getifaddrs reports: the metric is 0.
std::vector<AdapterAddress> adapter_addresses() {
  std::vector<AdapterAddress> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // getifaddrs also lists interfaces that have no address.
    if (it->ifa_addr == nullptr) continue;
    AdapterAddress address;
    address.adapter_up = interface_up(it->ifa_flags);
    if (it->ifa_addr->sa_family == AF_INET) {
      struct sockaddr_in in{};
      // Copying into a typed structure avoids reading the generic sockaddr through a pointer of
      // another type.
      std::memcpy(&in, it->ifa_addr, sizeof in);
      address.family = AdapterAddress::Family::ipv4;
      // The address is in network byte order, so bytes[0] is the first number of the dotted form,
      // as the filter and the formatter expect.
      std::memcpy(address.bytes.data(), &in.sin_addr, 4);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      struct sockaddr_in6 in6{};
      std::memcpy(&in6, it->ifa_addr, sizeof in6);
      address.family = AdapterAddress::Family::ipv6;
      std::memcpy(address.bytes.data(), &in6.sin6_addr, 16);
    } else {
      // Entries of other families, such as link-layer addresses, are not collected.
      continue;
    }
    out.push_back(address);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace detail

Result<std::filesystem::path> system_directory() { return std::filesystem::path("/usr/bin"); }

std::string computer_name() {
  char name[256] = {};
  // One byte less is offered than the zeroed buffer holds, so the name stays terminated even if it
  // is cut.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "-";
  std::string text(name);
  // Without a dot, find gives npos and the whole name is kept.
  return text.substr(0, text.find('.'));
}

std::optional<std::string> user_name() {
  struct passwd entry{};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A return of 0 with found still null means that the user has no entry. The name points into the
  // local buffer, so it is copied before returning.
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return std::string(found->pw_name);
  }
  // The login name of the terminal session is the second choice, for user ids without a usable
  // entry.
  char login[256] = {};
  if (::getlogin_r(login, sizeof login) == 0 && login[0] != '\0') return std::string(login);
  return std::nullopt;
}

bool is_process_running(std::string_view image_name) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> proc(::opendir("/proc"));
  if (!proc) return false;
  while (const struct dirent* entry = ::readdir(proc.get())) {
    const std::string pid = entry->d_name;
    // Only directories named with digits alone stand for processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string image = process_image(pid);
    // A process that ends during the scan, or whose name cannot be told, gives an empty image and
    // is passed over.
    if (!image.empty() && image_name_matches(image, image_name)) return true;
  }
  return false;
}

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
  struct statvfs info{};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes; the cast makes the product 64 bits wide.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// No system object stands behind the handle here, so there is nothing to release.
void LimitedJob::close() { handle_ = nullptr; }

Result<LimitedJob> create_limited_job(std::uint64_t memory_limit) {
  return LimitedJob(nullptr, memory_limit);
}

Status restrict_job_ui(const LimitedJob&) { return {}; }

// Process id 0 would name the caller itself: refused like an invalid handle.
Status assign_process_to_job(const LimitedJob& job, ProcessHandle process) {
  const auto pid = static_cast<pid_t>(process);
  // Casting back catches ids that do not fit: with a 32-bit pid_t, 4,294,967,297 would turn into
  // process 1. Negative values are refused because they name no single process.
  if (pid <= 0 || static_cast<ProcessHandle>(pid) != process) {
    return fail(posix_call_error("AssignProcessToJobObject", ESRCH));
  }
  // Soft and hard limit are equal, so a child without privileges cannot raise its own limit again.
  const struct rlimit limit{job.memory_limit(), job.memory_limit()};
  if (::prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
    return fail(posix_call_error("AssignProcessToJobObject", errno));
  }
  return {};
}

Status harden_worker_process() { return {}; }

}  // namespace kovra
