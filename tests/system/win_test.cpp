/*
 * Checks the conversions, formatters and selection rules of the system layer with tables of inputs
 * and exact results, and the calls that depend on the machine by properties such as shape,
 * non-emptiness or agreement between two readings. The builders v4 and v6 make the adapter records
 * that both address selection and address formatting consume. Win32 error numbers serve as the
 * common language of the error tests, with errno values tried only off Windows, where they have to
 * map to the same numbers. The containment tests work with real jobs and with the test process
 * itself, so their expectations depend on the platform.
 */
#include "core/system/win.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>

#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::bytes_of;
using testing::fits_shape;
using testing::ScratchDir;

using Family = AdapterAddress::Family;
using namespace std::chrono_literals;

// Shapes for texts whose digits depend on the moment and place of the run. The ? stands where the
// offset has its sign, so UTC+01:00 and UTC-05:00 both fit.
constexpr std::string_view kTimeShape = "####-##-## ##:##:##";
constexpr std::string_view kMinuteShape = "####-##-## ##:##";
constexpr std::string_view kOffsetShape = "UTC?##:##";

// The metric has no default because selection orders by it. Only the first four bytes of the
// address are set, as IPv4 needs no more.
AdapterAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint32_t metric,
                  bool up = true) {
  AdapterAddress address;
  address.family = Family::ipv4;
  address.adapter_up = up;
  address.metric = metric;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

// Eight 16-bit groups, as an address is written.
AdapterAddress v6(std::array<std::uint16_t, 8> groups, std::uint32_t metric = 0, bool up = true) {
  AdapterAddress address;
  address.family = Family::ipv6;
  address.adapter_up = up;
  address.metric = metric;
  for (std::size_t g = 0; g < 8; ++g) {
    // The high byte goes first, as in network order: group 0 with 0x2001 gives bytes[0] = 0x20 and
    // bytes[1] = 0x01.
    address.bytes[2 * g] = static_cast<std::uint8_t>(groups[g] >> 8);
    address.bytes[2 * g + 1] = static_cast<std::uint8_t>(groups[g] & 0xFF);
  }
  return address;
}

TEST(FormatSizeTest, UnitsAndRounding) {
  // Units step by 1024 and the decimal mark is a comma. The ladder ends at TB, so 2^50 bytes stay
  // 1024,0 TB, and the largest 64-bit count, just under 2^64, rounds to 2^64 / 2^40 = 16777216,0
  // TB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1,0 KB"},
      {1280, "1,2 KB"},  // 1.25: an exact tie goes to the even digit
      {1281, "1,3 KB"},  // just above the tie
      {1536, "1,5 KB"},
      {1792, "1,8 KB"},  // 1.75: tie, even digit upwards
      {2304, "2,2 KB"},  // 2.25
      {1'048'575, "1024,0 KB"},  // the unit is chosen before rounding
      {1'048'576, "1,0 MB"},
      {1'310'720, "1,2 MB"},  // 1.25 MB
      {1'073'741'824, "1,0 GB"},
      {1'099'511'627'776, "1,0 TB"},
      {1ull << 50, "1024,0 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "16777216,0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(LocalTimeTest, OffsetFromBias) {
  // The bias is the number of minutes to add to local time to reach UTC, so the sign turns round:
  // -330 is five and a half hours ahead, UTC+05:30, and 210 is UTC-03:30. Zero takes the plus
  // sign.
  const std::pair<long, const char*> cases[] = {
      {-330, "UTC+05:30"}, {0, "UTC+00:00"},   {300, "UTC-05:00"},  {-60, "UTC+01:00"},
      {-345, "UTC+05:45"}, {210, "UTC-03:30"}, {-840, "UTC+14:00"}, {720, "UTC-12:00"},
  };
  for (const auto& [bias, text] : cases) EXPECT_EQ(format_utc_offset(bias), text) << bias;
}

TEST(LocalTimeTest, CivilTexts) {
  EXPECT_EQ(format_civil_seconds({2025, 1, 31, 14, 5, 9}), "2025-01-31 14:05:09");
  // The seconds are cut off; nothing is rounded.
  EXPECT_EQ(format_civil_minutes({2025, 1, 31, 14, 5, 9}), "2025-01-31 14:05");
  // The year is padded to four digits, which keeps the columns fixed and lets the texts sort by
  // time.
  EXPECT_EQ(format_civil_seconds({987, 12, 1, 0, 0, 0}), "0987-12-01 00:00:00");
}

TEST(LocalTimeTest, NowAndToday) {
  const LocalTimestamp before = local_time_now();
  // Taken between two clock readings, so that a run crossing midnight still finds its date in one
  // of them. The first ten characters of a timestamp are the date.
  const std::string today = today_date();
  const LocalTimestamp after = local_time_now();
  EXPECT_TRUE(fits_shape(before.time, kTimeShape)) << before.time;
  EXPECT_TRUE(fits_shape(before.offset, kOffsetShape)) << before.offset;
  EXPECT_TRUE(today == before.time.substr(0, 10) || today == after.time.substr(0, 10)) << today;
  EXPECT_EQ(local_stamp_text({"2025-01-31 14:05:09", "UTC+01:00"}), "2025-01-31 14:05:09 UTC+01:00");
}

TEST(LocalTimeTest, FileTimes) {
  // Zero stands for no time at all and is not shown as a date in 1601.
  EXPECT_EQ(format_file_time_local(0), "-");
  // 2000-06-15 12:00:00 UTC is 15 June in every time zone's neighbourhood.
  const std::uint64_t noon = (961'070'400ull + 11'644'473'600ull) * 10'000'000ull;
  const std::string text = format_file_time_local(noon);
  EXPECT_TRUE(fits_shape(text, kMinuteShape)) << text;
  // The last digit of the day is left open because the local date may differ: at UTC+14:00 this
  // moment is already 02:00 on 16 June.
  EXPECT_EQ(text.substr(0, 9), "2000-06-1");
}

TEST(FileTime, UnixSecondsBecomeHundredsOfNanosecondsSince1601) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::uint64_t file_time;
  };
  // Times before 1601 clamp to 0 and times too large clamp to UINT64_MAX instead of wrapping.
  // Nanoseconds are cut to whole 100 ns steps: 500 adds 5, and 999,999,999 adds 9,999,999. One
  // second before 1970 lies 10,000,000 steps below the epoch value.
  const Case cases[] = {
      {0, 0, 116'444'736'000'000'000},
      {1'000'000'000, 0, 126'444'736'000'000'000},
      {1, 500, 116'444'736'010'000'005},
      {0, 999'999'999, 116'444'736'009'999'999},
      {-11'644'473'600, 0, 0},
      {-11'644'473'601, 0, 0},
      {-1, 0, 116'444'735'990'000'000},
      {INT64_MIN, 0, 0},
      {INT64_MAX, 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_time_from_unix(c.seconds, c.nanoseconds), c.file_time) << c.seconds;
    // A clamped value no longer tells which second it came from, so the way back is tried only
    // between the two ends.
    if (c.file_time == 0 || c.file_time == UINT64_MAX) continue;
    // Back again, to the 100 ns a file time keeps.
    const UnixTime back = unix_time_from_file_time(c.file_time);
    EXPECT_EQ(back.seconds, c.seconds);
    // Dividing and multiplying drops what a file time cannot hold: 999,999,999 comes back as
    // 999,999,900.
    EXPECT_EQ(back.nanoseconds, c.nanoseconds / 100 * 100) << c.seconds;
  }
}

TEST(UnicodeLower, LowersEveryScriptAndKeepsBadBytes) {
  EXPECT_EQ(unicode_lower("RAPORT.PDF"), "raport.pdf");
  EXPECT_EQ(unicode_lower("ŻÓŁW Ąę"), "żółw ąę");
  EXPECT_EQ(unicode_lower("ЖУК Δ"), "жук δ");
  EXPECT_EQ(unicode_lower("日本"), "日本");
  // The stray byte passes through unchanged while its neighbours are lowered. The literal is split
  // because B would otherwise be read as a further digit of the hex escape.
  EXPECT_EQ(unicode_lower("A\xFF" "B"), "a\xFF" "b");
}

TEST(PrimaryAddressTest, SelectionRules) {
  struct Case {
    const char* what;
    std::vector<AdapterAddress> addresses;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"loopback and link-local only",
       {v4(127, 0, 0, 1, 1), v4(169, 254, 3, 4, 5), v6({0, 0, 0, 0, 0, 0, 0, 1}), v6({0xfe80, 0, 0, 0, 0, 0, 0, 7})},
       std::nullopt},
      {"unspecified and multicast",
       {v4(0, 0, 0, 0, 1), v4(224, 0, 0, 251, 1), v4(239, 255, 255, 250, 1), v6({}), v6({0xff02, 0, 0, 0, 0, 0, 0, 1}),
        v6({0xfebf, 0, 0, 0, 0, 0, 0, 1})},
       std::nullopt},
      {"wired metric 25 before Wi-Fi metric 35", {v4(192, 168, 1, 7, 35), v4(10, 0, 0, 5, 25)}, "10.0.0.5"},
      {"IPv4 metric 50 before IPv6 metric 5",
       {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 5}, 5), v4(192, 168, 1, 7, 50)},
       "192.168.1.7"},
      {"equal metrics: lower address byte-wise", {v4(10, 0, 0, 10, 1), v4(10, 0, 0, 9, 1)}, "10.0.0.9"},
      {"adapter down is skipped", {v4(10, 0, 0, 5, 1, false), v4(192, 168, 0, 2, 90)}, "192.168.0.2"},
      {"edges of the skipped ranges are kept",
       {v4(223, 255, 255, 255, 1), v4(169, 253, 0, 1, 2), v4(126, 255, 255, 255, 3)},
       "223.255.255.255"},
      {"IPv6 only", {v6({0xfe80, 0, 0, 0, 0, 0, 0, 9}), v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 5}, 3)}, "2001:db8::5"},
      {"IPv6 by metric", {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, 9), v6({0xfd00, 0, 0, 0, 0, 0, 0, 2}, 4)}, "fd00::2"},
  };
  for (const auto& c : cases) EXPECT_EQ(select_primary_address(c.addresses), c.expected) << c.what;
}

TEST(PrimaryAddressTest, Ipv6TextIsCompressed) {
  // Groups are written in lower case without leading zeros, and the longest run of at least two
  // zero groups becomes "::". An IPv4-mapped address ends in dotted form: 0xc000 and 0x0201 are
  // the bytes 192, 0, 2 and 1.
  const std::pair<AdapterAddress, const char*> cases[] = {
      {v6({0x2001, 0x0db8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},  // first of equal runs
      {v6({0x2001, 0x0db8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {v6({0x2001, 0x0db8, 0, 0, 1, 0, 0, 0}), "2001:db8:0:0:1::"},   // the longer run wins
      {v6({0x2001, 0x0DB8, 0, 0, 0, 0, 0, 0}), "2001:db8::"},
      {v6({0, 0, 0, 0, 0, 0, 0, 2}), "::2"},
      {v6({}), "::"},
      {v6({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "::ffff:192.0.2.1"},
      {v6({0xABCD, 0xEF01, 0x2345, 0x6789, 0xabcd, 0xef01, 0x2345, 0x6789}), "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {v4(192, 0, 2, 255, 0), "192.0.2.255"},
  };
  for (const auto& [address, text] : cases) EXPECT_EQ(format_address(address), text);
}

TEST(ProcessTest, ImageNameMatching) {
  struct Case {
    const char* image;
    const char* name;
    bool matches;
  };
  // The whole last path component has to match, ignoring case; a suffix, a prefix or a longer name
  // is not enough. Both slashes separate on every platform. A path ending in a separator has an
  // empty last component, so dir.exe does not match there.
  const Case cases[] = {
      {R"(C:\Windows\System32\WindowsSandbox.exe)", "windowssandbox.exe", true},
      {R"(C:\Windows\System32\WindowsSandbox.exe)", "Sandbox.exe", false},
      {R"(C:\Windows\System32\WindowsSandboxClient.exe)", "WindowsSandbox.exe", false},
      {R"(C:\Windows\System32\WindowsSandbox.exe)", "WindowsSandbox.ex", false},
      {"C:/Tools/tar.exe", "TAR.EXE", true},
      {"/usr/bin/bsdtar", "bsdtar", true},
      {"bsdtar", "bsdtar", true},
      {R"(C:\dir.exe\)", "dir.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(image_name_matches(c.image, c.name), c.matches) << c.image << " " << c.name;
}

TEST(ProcessTest, FindsItselfIgnoringCase) {
  // The test relies on the program file being called kovra_tests; renaming the test binary breaks
  // it. Upper case makes the lookup prove that it ignores case.
  const std::string own = running_on_windows() ? "KOVRA_TESTS.EXE" : "KOVRA_TESTS";
  EXPECT_TRUE(is_process_running(own));
  // Without its first letter the name is only a suffix of the real one and must not be found.
  EXPECT_FALSE(is_process_running(own.substr(1)));
  EXPECT_FALSE(is_process_running("no-such-kovra-program.exe"));
}

TEST(SystemInfoTest, Readings) {
  const auto folder = system_directory();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::is_directory(*folder)) << path_to_utf8(*folder);
  EXPECT_FALSE(computer_name().empty());
  // A missing user name is accepted, as is a missing address below, for instance on a machine
  // without a network. When there is a value, it must be usable.
  if (const auto user = user_name()) {
    EXPECT_FALSE(user->empty());
  }
  if (const auto address = local_ip_address()) {
    EXPECT_FALSE(address->empty());
    // rfind with position 0 tests only the start of the text, so this rejects a loopback address.
    EXPECT_NE(address->rfind("127.", 0), 0u) << *address;
  }
  ScratchDir dir;
  const auto space = free_disk_space(dir.path());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(free_disk_space(dir.path() / "missing" / "deeper"));
}

TEST(SystemErrorTextTest, HresultForm) {
  EXPECT_EQ(hresult_from_win32(0), 0u);
  EXPECT_EQ(hresult_from_win32(5), 0x80070005u);
  // Only the low 16 bits of the code are kept under the 0x8007 prefix, so 0x12345 loses its
  // leading 1. Zero means success and stays zero.
  EXPECT_EQ(hresult_from_win32(0x12345), 0x80072345u);
  struct Case {
    const char* call;
    std::uint32_t code;
    const char* description;
    const char* text;
  };
  // White space and line ends after the description are trimmed. If nothing remains, the code
  // follows the colon without parentheses: 1234 is 0x4D2 and gives 0x800704D2.
  const Case cases[] = {
      {"CreateJobObject", 5, "Odmowa dostępu.\r\n", "CreateJobObject: Odmowa dostępu. (0x80070005)"},
      {"SetInformationJobObject", 87, "The parameter is incorrect. \t\r\n",
       "SetInformationJobObject: The parameter is incorrect. (0x80070057)"},
      {"OpenProcessToken", 1234, "", "OpenProcessToken: 0x800704D2"},
      {"SetTokenInformation", 5, " \r\n", "SetTokenInformation: 0x80070005"},
      {"AssignProcessToJobObject", 0, "ok", "AssignProcessToJobObject: ok (0x00000000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_call_error_text(c.call, c.code, c.description), c.text);
}

TEST(Win32ErrorTest, CodesAndTheirTwins) {
  for (const std::uint32_t code : {5u, 32u, 33u, 183u}) {
    EXPECT_EQ(win32_code_of(win32_error(code)), code);
  }
  // An error of another category has no Win32 code, even though it carries a number.
  EXPECT_FALSE(win32_code_of(std::make_error_code(std::io_errc::stream)));
  if (!running_on_windows()) {
    // EBUSY counts as a sharing violation, 32, and EACCES as access denied, 5, while ENOENT has no
    // counterpart. On Windows the system category already holds Win32 codes, so these errno
    // numbers would mean something else there.
    EXPECT_EQ(win32_code_of(std::error_code(EBUSY, std::system_category())), 32u);
    EXPECT_EQ(win32_code_of(std::error_code(EACCES, std::system_category())), 5u);
    EXPECT_FALSE(win32_code_of(std::error_code(ENOENT, std::system_category())));
  }
}

TEST(BusyFileRetryTest, LimitsByError) {
  struct Case {
    std::error_code error;
    std::chrono::milliseconds limit;
  };
  // Sharing and lock violations, 32 and 33, usually pass once the other program lets go and get 3
  // seconds. Access denied is less clearly temporary and gets 1 second; the others get no waiting
  // time.
  std::vector<Case> cases = {
      {win32_error(32), 3000ms}, {win32_error(33), 3000ms}, {win32_error(5), 1000ms},
      {win32_error(183), 0ms},   {win32_error(2), 0ms},     {std::make_error_code(std::io_errc::stream), 0ms},
  };
  if (!running_on_windows()) {
    cases.push_back({std::error_code(EBUSY, std::system_category()), 3000ms});
    cases.push_back({std::error_code(EACCES, std::system_category()), 1000ms});
    cases.push_back({std::error_code(EEXIST, std::system_category()), 0ms});
  }
  for (const auto& c : cases) EXPECT_EQ(busy_file_retry_limit(c.error), c.limit) << c.error.message();
}

TEST(ContainmentTest, JobWithLimits) {
  // The flags are pinned as one number, so adding or dropping any of them fails here.
  EXPECT_EQ(kJobLimitFlags, 0x2508u);
  auto job = create_limited_job(kLinkWorkerMemoryLimit);
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(job->memory_limit(), kLinkWorkerMemoryLimit);
  // Off Windows there is no handle, yet creating and restricting the job succeed and the limit is
  // still remembered.
  EXPECT_EQ(job->native_handle() != nullptr, running_on_windows());
  EXPECT_TRUE(restrict_job_ui(*job));

  LimitedJob moved = std::move(*job);
  // The moved-from job must give up its handle, or two owners would hold the same one.
  EXPECT_EQ(job->native_handle(), nullptr);
  EXPECT_EQ(moved.memory_limit(), kLinkWorkerMemoryLimit);

  // Process 0 is refused on every platform as invalid input. The message has the form checked
  // above, starting with the call's name and ending with the code in parentheses.
  const auto refused = assign_process_to_job(moved, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().message().rfind("AssignProcessToJobObject: ", 0), 0u) << refused.error().message();
  EXPECT_EQ(refused.error().message().back(), ')');
}

TEST(ContainmentTest, WorkerHardening) {
  // On a real Windows system this lowers the whole test program to low integrity.
  if (running_on_windows() && !running_under_wine()) GTEST_SKIP() << "only natively and under Wine";
  // The call names no target: it changes the calling process, and nothing here undoes that for
  // tests that run later in the same program.
  const auto hardened = harden_worker_process();
  EXPECT_TRUE(hardened) << hardened.error().message();
}

TEST(PlatformTest, WineImpliesWindows) {
  // Written as an implication: it fails only if Wine is reported without Windows, and passes
  // natively, where both are false.
  EXPECT_TRUE(!running_under_wine() || running_on_windows());
}

}  // namespace
}  // namespace kovra
