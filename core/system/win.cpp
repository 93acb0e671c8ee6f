/*
 * Turns raw system readings into the texts and decisions that do not depend on the platform. Clock
 * fields, file times and adapter addresses come in through the detail functions and leave as
 * formatted times, offsets and one chosen address. The rest are pure rules on their arguments:
 * sizes, image names, retry limits and error texts. No state is shared between calls; the one
 * object with a lifetime is LimitedJob, whose handle moves from owner to owner.
 */
#include "core/system/win.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <tuple>

#include "core/base/text.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kUnit = 1024;

// 134,774 days of 86,400 seconds lie between the two epochs.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kNanosecondsPerTick = 100;
constexpr const char* kSizeUnits[] = {"KB", "MB", "GB", "TB"};

// Fills with zeros on the left and never cuts: 7 with two digits gives "07", while 12345 with four
// digits stays "12345".
void append_padded(std::string& out, long value, int digits) {
  std::string text = std::to_string(value);
  if (text.size() < static_cast<std::size_t>(digits)) {
    out.append(static_cast<std::size_t>(digits) - text.size(), '0');
  }
  out += text;
}

std::string format_civil_date(const CivilTime& time) {
  std::string out;
  append_padded(out, time.year, 4);
  out += '-';
  append_padded(out, time.month, 2);
  out += '-';
  append_padded(out, time.day, 2);
  return out;
}

bool is_skipped_ipv4(const std::array<std::uint8_t, 16>& b) {
  const bool unspecified = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
  const bool loopback = b[0] == 127;
  const bool link_local = b[0] == 169 && b[1] == 254;
  // The top four bits 1110 cover first bytes 224 to 239.
  const bool multicast = (b[0] & 0xF0) == 0xE0;
  return unspecified || loopback || link_local || multicast;
}

bool is_skipped_ipv6(const std::array<std::uint8_t, 16>& b) {
  const bool zero_prefix = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  const bool unspecified_or_loopback = zero_prefix && (b[15] == 0 || b[15] == 1);
  // Only the top two bits of the second byte count, so the range runs from fe80 to febf.
  const bool link_local = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
  const bool multicast = b[0] == 0xFF;
  return unspecified_or_loopback || link_local || multicast;
}

std::string format_ipv4(const std::uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// RFC 5952: lower-case groups without leading zeros, the longest run of two or more zero groups
// (the first of equal runs) written as "::", and IPv4-mapped addresses in mixed notation.
std::string format_ipv6(const std::array<std::uint8_t, 16>& b) {
  std::array<unsigned, 8> groups{};
  // The bytes are in network order, so the first of each pair is the high half: 0x20, 0x01 gives
  // 0x2001.
  for (std::size_t g = 0; g < 8; ++g) groups[g] = (unsigned{b[2 * g]} << 8) | b[2 * g + 1];
  const bool v4_mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                         groups[4] == 0 && groups[5] == 0xFFFF;
  if (v4_mapped) return "::ffff:" + format_ipv4(b.data() + 12);

  // A start of 8 lies past the last group and means that no run is shortened.
  std::size_t best_start = 8, best_length = 0;
  for (std::size_t g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    std::size_t end = g;
    while (end < 8 && groups[end] == 0) ++end;
    // The strict comparison keeps the first of two equally long runs.
    if (end - g > best_length) {
      best_start = g;
      best_length = end - g;
    }
    g = end;
  }
  // A single zero group is written out as "0".
  if (best_length < 2) best_start = 8;

  std::string out;
  for (std::size_t g = 0; g < 8; ++g) {
    if (g == best_start) {
      out += "::";
      // The loop's own ++g takes the last step. For 2001:db8:0:0:0:0:0:1 the run starts at 2 with
      // length 5, so g becomes 6, then 7, and the result is "2001:db8::1".
      g += best_length - 1;
      continue;
    }
    // The "::" already ends in a colon, so the group after it must not add another.
    if (!out.empty() && out.back() != ':') out += ':';
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, groups[g], 16).ptr;
    out.append(digits, end);
  }
  return out;
}

}  // namespace

// ---- Time and text ----

std::string format_civil_minutes(const CivilTime& time) {
  std::string out = format_civil_date(time);
  out += ' ';
  append_padded(out, time.hour, 2);
  out += ':';
  append_padded(out, time.minute, 2);
  return out;
}

std::string format_civil_seconds(const CivilTime& time) {
  std::string out = format_civil_minutes(time);
  out += ':';
  append_padded(out, time.second, 2);
  return out;
}

std::string format_utc_offset(long bias_minutes) {
  // Splitting the magnitude instead of the signed bias keeps both parts free of a minus sign: 210
  // gives 3 and 30, so "UTC-03:30".
  const long magnitude = std::labs(bias_minutes);
  std::string out = bias_minutes <= 0 ? "UTC+" : "UTC-";
  append_padded(out, magnitude / 60, 2);
  out += ':';
  append_padded(out, magnitude % 60, 2);
  return out;
}

LocalTimestamp local_time_now() {
  const detail::LocalClock clock = detail::read_local_clock();
  return {format_civil_seconds(clock.time), format_utc_offset(clock.bias_minutes)};
}

std::string local_stamp_text(const LocalTimestamp& stamp) { return stamp.time + " " + stamp.offset; }

// The first ten characters are the date as long as the year has four digits.
std::string today_date() { return local_time_now().time.substr(0, 10); }

std::uint64_t file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
  // The extra second taken off leaves room for the fraction: the last second that fits in 64 bits
  // fits only in part, so adding up to 9,999,999 ticks to it could wrap around.
  constexpr auto kLatestSeconds =
      static_cast<std::int64_t>(UINT64_MAX / kTicksPerSecond) - kSecondsFrom1601To1970 - 1;
  // Both range checks come before the addition, so the sum neither overflows nor turns negative
  // before the cast to unsigned.
  if (seconds < -kSecondsFrom1601To1970) return 0;
  if (seconds > kLatestSeconds) return UINT64_MAX;
  return static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
         nanoseconds / kNanosecondsPerTick;
}

// The remainder is at most 9,999,999 ticks, or 999,999,900 nanoseconds, which fits in 32 bits.
// File time 0 gives -11,644,473,600 seconds.
UnixTime unix_time_from_file_time(std::uint64_t file_time) {
  return {static_cast<std::int64_t>(file_time / kTicksPerSecond) - kSecondsFrom1601To1970,
          static_cast<std::uint32_t>(file_time % kTicksPerSecond * kNanosecondsPerTick)};
}

std::string format_file_time_local(std::uint64_t file_time) {
  if (file_time == 0) return "-";
  const auto local = detail::file_time_to_local(file_time);
  return local ? format_civil_minutes(*local) : "-";
}

// The rounding happens after the unit is chosen, so 1,048,575 bytes stay "1024,0 KB".
std::string format_size(std::uint64_t bytes) {
  if (bytes < kUnit) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / static_cast<double>(kUnit);
  std::size_t unit = 0;
  // The second condition stops at the last unit, so larger sizes just grow in TB. 1,536 bytes
  // never enter the loop and give "1,5 KB".
  while (value >= static_cast<double>(kUnit) && unit + 1 < std::size(kSizeUnits)) {
    value /= static_cast<double>(kUnit);
    ++unit;
  }
  // to_chars rounds the exact binary value correctly, an exact tie to the even digit.
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1).ptr;
  std::string out(digits, end);
  // to_chars writes a point whatever the locale, so the comma is put in afterwards.
  std::replace(out.begin(), out.end(), '.', ',');
  return out + " " + kSizeUnits[unit];
}

// ---- System information ----

std::string format_address(const AdapterAddress& address) {
  return address.family == AdapterAddress::Family::ipv4 ? format_ipv4(address.bytes.data())
                                                        : format_ipv6(address.bytes);
}

// Takes the list by value because it erases the unsuitable entries from it; nullopt means that
// none was left.
std::optional<std::string> select_primary_address(std::vector<AdapterAddress> addresses) {
  std::erase_if(addresses, [](const AdapterAddress& a) {
    if (!a.adapter_up) return true;
    return a.family == AdapterAddress::Family::ipv4 ? is_skipped_ipv4(a.bytes) : is_skipped_ipv6(a.bytes);
  });
  if (addresses.empty()) return std::nullopt;
  const auto best = std::min_element(addresses.begin(), addresses.end(),
                                     [](const AdapterAddress& a, const AdapterAddress& b) {
                                       // The enumerators are 4 and 6, so comparing the family
                                       // first puts IPv4 ahead whatever the metrics are.
                                       return std::tie(a.family, a.metric, a.bytes) <
                                              std::tie(b.family, b.metric, b.bytes);
                                     });
  return format_address(*best);
}

std::optional<std::string> local_ip_address() {
  return select_primary_address(detail::adapter_addresses());
}

bool image_name_matches(std::string_view image_path, std::string_view image_name) {
  const auto slash = image_path.find_last_of("\\/");
  // A path without a separator is compared whole; one that ends in a separator leaves an empty
  // name.
  const std::string_view last = slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
  return equals_ignore_ascii_case(last, image_name);
}

// ---- Files held by another program ----

std::chrono::milliseconds busy_file_retry_limit(std::error_code error) {
  using namespace std::chrono_literals;
  struct Rule {
    std::uint32_t win32_code;
    std::chrono::milliseconds wait_limit;
  };
  static constexpr Rule kRules[] = {
      {32, 3000ms},  // ERROR_SHARING_VIOLATION
      {33, 3000ms},  // ERROR_LOCK_VIOLATION
      {5, 1000ms},   // ERROR_ACCESS_DENIED
  };
  const auto code = win32_code_of(error);
  // An error without a Win32 code gets no waiting time, just like a code that is not in the table.
  if (!code) return 0ms;
  for (const Rule& rule : kRules) {
    if (rule.win32_code == *code) return rule.wait_limit;
  }
  return 0ms;
}

// ---- Error texts ----

std::uint32_t hresult_from_win32(std::uint32_t code) {
  // Code 5 gives 0x80070005, and a value already in that form comes back unchanged.
  return code == 0 ? 0 : 0x80070000u | (code & 0xFFFFu);
}

std::string system_call_error_text(std::string_view call, std::uint32_t win32_code,
                                   std::string_view description) {
  const auto last = description.find_last_not_of(" \t\r\n");
  // A description of nothing but white space becomes empty and so takes the short form without
  // brackets.
  description = last == std::string_view::npos ? std::string_view{} : description.substr(0, last + 1);
  const std::string code = "0x" + hex_upper(hresult_from_win32(win32_code), 8);
  std::string out(call);
  out += ": ";
  if (description.empty()) return out + code;
  out += description;
  return out + " (" + code + ")";
}

// ---- Jobs ----

LimitedJob& LimitedJob::operator=(LimitedJob&& other) noexcept {
  // Without this check a self-move would close the handle the object is meant to keep.
  if (this != &other) {
    close();
    // The source is left with null, so its destructor has nothing to close and the handle keeps a
    // single owner.
    handle_ = std::exchange(other.handle_, nullptr);
    memory_limit_ = other.memory_limit_;
  }
  return *this;
}

}  // namespace kovra
