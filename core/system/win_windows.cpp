/*
 * Answers the system questions on Windows through the Win32 API. Wide strings are turned into
 * UTF-8 on the way out, and failures become either a fallback value or an error that names the
 * call, its code and the system's description. Adapter, clock and file time readings go to the
 * shared code as plain structures. For child processes a job is created with its limits,
 * optionally restricted in its user interface, and then given the process; a worker lowers its own
 * rights separately. winsock2.h has to precede windows.h, which would otherwise bring in the
 * older, conflicting winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#include <psapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// The header spells the flags as a number because it is also compiled without windows.h; this ties
// that number to the real constants: 0x2000, 0x400, 0x100 and 0x8 add up to 0x2508.
static_assert(kJobLimitFlags == (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                 JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_ACTIVE_PROCESS));

constexpr DWORD kSystemDirectoryUnits = 520;
constexpr DWORD kComputerNameUnits = 256;
// The longest user name has 256 characters, and one more is needed for the NUL.
constexpr DWORD kUserNameUnits = 257;
constexpr ULONG kAdapterBufferBytes = 15'000;
constexpr ULONG kAdapterBufferLimit = 4 * 1024 * 1024;
constexpr int kAdapterCalls = 3;
constexpr DWORD kMaxProcessIds = 16'384;
constexpr DWORD kImageNameUnits = 1'024;
constexpr wchar_t kLowIntegritySid[] = L"S-1-16-4096";

std::string utf8_of(std::wstring_view text) { return path_to_utf8(std::filesystem::path(text)); }

// The code arrives as an argument, so the caller has read GetLastError before the calls made here
// can change it.
CoreError call_error(std::string_view call, DWORD code) {
  return CoreError::invalid_input(system_call_error_text(call, code, system_error_description(code)));
}

CivilTime civil_of(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

// Fits handles whose failure value is null, as with OpenProcess, because unique_ptr does not call
// its deleter for null. INVALID_HANDLE_VALUE would be passed to CloseHandle.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// GetAdaptersAddresses into a buffer that grows to the size the call asks for, three calls at most.
std::vector<std::byte> query_adapters() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
  ULONG size = kAdapterBufferBytes;
  for (int call = 0; call < kAdapterCalls; ++call) {
    // IP_ADAPTER_ADDRESSES needs 8-byte alignment; a vector of uint64_t gives it.
    std::vector<std::uint64_t> storage((size + 7) / 8, 0);
    // Goes in as the size of the buffer and comes back as the size needed if that was too small.
    // The size is rounded up to whole 8-byte words, so 15,000 stays 15,000 and 15,001 becomes
    // 15,008.
    ULONG asked = static_cast<ULONG>(storage.size() * 8);
    const ULONG result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &asked);
    if (result == NO_ERROR) {
      std::vector<std::byte> out(storage.size() * 8);
      std::memcpy(out.data(), storage.data(), out.size());
      return out;
    }
    // Only a buffer that is too small is worth another call. Any other error, or a demand above 4
    // MiB, gives an empty result, which adapter_addresses turns into an empty list.
    if (result != ERROR_BUFFER_OVERFLOW || asked > kAdapterBufferLimit) return {};
    // The set of adapters can grow between two calls, so even this size may prove too small and is
    // tried in a loop.
    size = asked;
  }
  return {};
}

bool image_of_process_matches(DWORD pid, std::string_view image_name) {
  // The limited query right is enough to read the image path and is granted for more processes
  // than the full one.
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // A process that has ended or may not be opened counts as not matching.
  if (!process) return false;
  std::wstring image(kImageNameUnits, L'\0');
  // Holds the capacity before the call and the length without the NUL after it. A path that does
  // not fit makes the call fail and counts as no match.
  DWORD length = kImageNameUnits;
  if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) return false;
  image.resize(length);
  return image_name_matches(utf8_of(image), image_name);
}

Status set_low_integrity(HANDLE token) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(kLowIntegritySid, &sid)) {
    return fail(call_error("SetTokenInformation", GetLastError()));
  }
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Sid = sid;
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  // The label holds just a pointer to the SID, so the SID's own length is added to the size.
  const DWORD length = static_cast<DWORD>(sizeof label) + GetLengthSid(sid);
  const bool ok = SetTokenInformation(token, TokenIntegrityLevel, &label, length);
  // Has to be read before LocalFree, which may overwrite the thread's last error.
  const DWORD error = GetLastError();
  // ConvertStringSidToSidW allocates the SID, and it is freed here on success and failure alike.
  LocalFree(sid);
  if (!ok) return fail(call_error("SetTokenInformation", error));
  return {};
}

// Failures are ignored: an older system without a policy still runs the worker.
void apply_mitigation_policies() {
  struct Policy {
    PROCESS_MITIGATION_POLICY policy;
    // Each of these policies is a structure of one 32-bit flags word, so a plain DWORD can stand
    // in for it.
    DWORD flags;
  };
  const Policy policies[] = {
      {ProcessDynamicCodePolicy, 1},            // no dynamic code
      {ProcessImageLoadPolicy, 7},              // no remote or low-label images, System32 first
      {ProcessExtensionPointDisablePolicy, 1},  // no legacy extension points
      {ProcessStrictHandleCheckPolicy, 3},      // invalid handles raise, permanently
      {ProcessSignaturePolicy, 1},              // only images signed by Microsoft
  };
  // Copies each entry because the call takes a pointer to non-const data and the table is const.
  for (Policy policy : policies) {
    SetProcessMitigationPolicy(policy.policy, &policy.flags, sizeof policy.flags);
  }
}

}  // namespace

std::string system_error_description(std::uint32_t code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own buffer, so the address of text is
  // passed in place of a buffer and LocalFree has to release it. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, since no arguments are supplied for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  // The line break that system messages end with stays in; system_call_error_text trims it.
  std::string message = utf8_of(std::wstring_view(text, length));
  LocalFree(text);
  return message;
}

bool running_on_windows() { return true; }

bool running_under_wine() {
  // ntdll.dll is loaded in every process, so looking up its handle is enough and nothing has to be
  // freed.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::error_code last_system_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}
std::error_code system_error_code(int code) { return {code, std::system_category()}; }

std::error_code win32_error(std::uint32_t code) { return {static_cast<int>(code), std::system_category()}; }

std::optional<std::uint32_t> win32_code_of(std::error_code code) {
  // Codes of the generic category are errno values, not Win32 codes, and must not be mixed up with
  // them: 5 is EIO there but access denied here.
  if (code.category() != std::system_category()) return std::nullopt;
  return static_cast<std::uint32_t>(code.value());
}

Status fill_random(std::span<std::byte> buffer) {
  // The null algorithm handle is allowed only together with the flag for the system's preferred
  // generator.
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data()),
                                          static_cast<ULONG>(buffer.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // An NTSTATUS with its top bit set reports an error or a warning, which makes the signed value
  // negative.
  if (status < 0) {
    return fail(CoreError::invalid_input("Systemowy generator losowy zwrocil blad 0x" +
                                         hex_upper(static_cast<std::uint32_t>(status), 8) + "."));
  }
  return {};
}

// The invariant locale, so the mapping does not depend on the user's language (Turkish "I").
std::string unicode_lower(std::string_view text) {
  if (!is_valid_utf8(text)) return ascii_lower(text);
  const std::wstring wide = path_from_utf8(text).native();
  // LCMapStringEx rejects a length of 0, so empty text is answered first.
  if (wide.empty()) return {};
  const int units = static_cast<int>(wide.size());
  std::wstring lower(wide.size(), L'\0');
  const int done = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), units, lower.data(), units,
                                 nullptr, nullptr, 0);
  // If the mapping fails, the text comes back as it was rather than empty.
  if (done <= 0) return std::string(text);
  lower.resize(static_cast<std::size_t>(done));
  return utf8_of(lower);
}

bool is_unicode_alphanumeric(char32_t code_point) {
  if (code_point > 0xFFFF) return false;
  const wchar_t unit = static_cast<wchar_t>(code_point);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

namespace detail {

LocalClock read_local_clock() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetTimeZoneInformation(&zone);
  // The zone's base bias and the seasonal one add up: for Central Europe -60 and -60 give -120 in
  // summer, shown as "UTC+02:00", and -60 and 0 give -60 in winter.
  const long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  return {civil_of(now), bias};
}

std::optional<CivilTime> file_time_to_local(std::uint64_t file_time) {
  // FILETIME keeps the 64-bit count as two halves, the low one first.
  FILETIME utc{static_cast<DWORD>(file_time), static_cast<DWORD>(file_time >> 32)};
  FILETIME local{};
  SYSTEMTIME time{};
  // Values that the conversion cannot represent, such as those with the top bit set, give nullopt,
  // which format_file_time_local shows as "-".
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) return std::nullopt;
  return civil_of(time);
}

std::vector<AdapterAddress> adapter_addresses() {
  std::vector<AdapterAddress> out;
  const std::vector<std::byte> buffer = query_adapters();
  if (buffer.empty()) return out;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const SOCKADDR* socket = unicast->Address.lpSockaddr;
      const int length = unicast->Address.iSockaddrLength;
      if (socket == nullptr) continue;
      AdapterAddress address;
      address.adapter_up = adapter->OperStatus == IfOperStatusUp;
      // The length test ensures that the copy below does not read past a shorter address.
      if (socket->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in in{};
        std::memcpy(&in, socket, sizeof in);
        address.family = AdapterAddress::Family::ipv4;
        // Windows keeps a separate metric for each family, so the one that belongs to this address
        // is taken.
        address.metric = adapter->Ipv4Metric;
        std::memcpy(address.bytes.data(), &in.sin_addr, 4);
      } else if (socket->sa_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, socket, sizeof in6);
        address.family = AdapterAddress::Family::ipv6;
        address.metric = adapter->Ipv6Metric;
        std::memcpy(address.bytes.data(), &in6.sin6_addr, 16);
      } else {
        continue;
      }
      out.push_back(address);
    }
  }
  return out;
}

}  // namespace detail

Result<std::filesystem::path> system_directory() {
  wchar_t buffer[kSystemDirectoryUnits] = {};
  const UINT length = GetSystemDirectoryW(buffer, kSystemDirectoryUnits);
  // When the buffer is too small the call returns the size it needs instead of 0, so a length at
  // or above the capacity is a failure too.
  if (length == 0 || length >= kSystemDirectoryUnits) {
    return fail(CoreError::invalid_input("Nie mozna ustalic katalogu systemowego."));
  }
  return std::filesystem::path(std::wstring_view(buffer, length));
}

std::string computer_name() {
  wchar_t buffer[kComputerNameUnits] = {};
  DWORD length = kComputerNameUnits;
  // On success the length leaves out the NUL, so it stays below the capacity.
  if (!GetComputerNameExW(ComputerNameNetBIOS, buffer, &length) || length >= kComputerNameUnits) {
    return "-";
  }
  return utf8_of(std::wstring_view(buffer, length));
}

std::optional<std::string> user_name() {
  wchar_t buffer[kUserNameUnits] = {};
  DWORD count = kUserNameUnits;  // on success: the units written, NUL included
  // As the count includes the NUL, 1 means an empty name, which is reported as no name.
  if (!GetUserNameW(buffer, &count) || count <= 1 || count > kUserNameUnits) return std::nullopt;
  return utf8_of(std::wstring_view(buffer, count - 1));
}

bool is_process_running(std::string_view image_name) {
  std::vector<DWORD> ids(kMaxProcessIds);
  DWORD bytes = 0;
  // The call does not say when the array was too small: processes beyond the 16,384 ids it can
  // hold are not looked at.
  if (!K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return false;
  // The call reports bytes, not entries: 1,200 bytes are 300 ids.
  ids.resize(bytes / sizeof(DWORD));
  for (const DWORD pid : ids) {
    // Id 0 is the idle process, which cannot be opened.
    if (pid != 0 && image_of_process_matches(pid, image_name)) return true;
  }
  return false;
}

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

void LimitedJob::close() {
  // The job was created with kill-on-close, so closing its last handle ends the processes in it.
  // The null stored afterwards makes a second close harmless.
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

// A job whose limits could not be set is closed again: the caller receives only the error.
Result<LimitedJob> create_limited_job(std::uint64_t memory_limit) {
  HANDLE handle = CreateJobObjectW(nullptr, nullptr);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return fail(call_error("CreateJobObject", GetLastError()));
  }
  // The object owns the handle from here on, so every later return closes it or hands it over.
  LimitedJob job(handle, memory_limit);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = kJobLimitFlags;
  // Only one process may be active in the job, so the child cannot start others inside it.
  limits.BasicLimitInformation.ActiveProcessLimit = 1;
  limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_limit);
  if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    // The error is read while the return value is built, before the destructor of job closes the
    // handle and can change it.
    return fail(call_error("SetInformationJobObject", GetLastError()));
  }
  // LimitedJob cannot be copied, so it is moved into the result and the local object is left with
  // a null handle.
  return job;
}

Status restrict_job_ui(const LimitedJob& job) {
  JOBOBJECT_BASIC_UI_RESTRICTIONS restrictions{};
  restrictions.UIRestrictionsClass = kJobUiRestrictions;
  if (!SetInformationJobObject(job.native_handle(), JobObjectBasicUIRestrictions, &restrictions,
                               sizeof restrictions)) {
    return fail(call_error("SetInformationJobObject", GetLastError()));
  }
  return {};
}

Status assign_process_to_job(const LimitedJob& job, ProcessHandle process) {
  // The process handle needs the rights PROCESS_SET_QUOTA and PROCESS_TERMINATE, or the call
  // fails.
  if (!AssignProcessToJobObject(job.native_handle(), reinterpret_cast<HANDLE>(process))) {
    return fail(call_error("AssignProcessToJobObject", GetLastError()));
  }
  return {};
}

Status harden_worker_process() {
  HANDLE raw = nullptr;
  // TOKEN_ADJUST_DEFAULT is the right needed to change the integrity level of the token.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_DEFAULT | TOKEN_QUERY, &raw)) {
    return fail(call_error("OpenProcessToken", GetLastError()));
  }
  const UniqueHandle token(raw);
  // A failure here stops the hardening and reaches the caller, while the policies applied
  // afterwards may fail without notice. Success therefore promises the low integrity level but not
  // each policy.
  if (auto lowered = set_low_integrity(token.get()); !lowered) return lowered;
  apply_mitigation_policies();
  return {};
}

}  // namespace kovra
