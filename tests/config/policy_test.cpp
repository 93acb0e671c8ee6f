/*
 * Checks how workstation policy travels from registry data to a decision on a pack request. Raw
 * values are decoded into typed ones, policy_from_values turns those into an absent, loaded or
 * invalid state, and check_pack_policy allows or refuses a request by that state. The first tests
 * build typed values or states by hand and need no registry. The last ones write real keys with
 * the reg tool and skip themselves where the build has no registry. Two things are shared by the
 * whole process: the language, which the pack tests set back, and the policy state, which is built
 * only once.
 */
#include "core/config/policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// This and the next three helpers make one value in each form the policy reader can meet: number,
// text, list and anything else.
PolicyValue dword(std::string name, std::uint32_t value) { return {std::move(name), PolicyValue::Dword{value}}; }
PolicyValue text(std::string name, std::string value) { return {std::move(name), PolicyValue::Text{std::move(value)}}; }
PolicyValue list(std::string name, std::vector<std::string> values) {
  return {std::move(name), PolicyValue::TextList{std::move(values)}};
}
// Keeps only the registry type number. The data of an unsupported type is dropped, so two such
// values are equal when name and type are.
PolicyValue other(std::string name, std::uint32_t type) { return {std::move(name), PolicyValue::Other{type}}; }

PolicyState from(std::vector<PolicyValue> values) { return policy_from_values(std::move(values)); }

// Takes the values by value and moves them on, so a table of cases can be passed without being
// changed.
std::string invalid_detail(std::vector<PolicyValue> values) {
  const auto state = from(std::move(values));
  EXPECT_EQ(state.status, PolicyStatus::Invalid);
  return state.detail;
}

// A missing key and an empty key are different: the first is Absent, the second is Loaded with
// default rules. The unnamed default value that a key can carry is ignored, not reported as
// unknown. A read failure becomes Invalid, with its text unchanged.
TEST(PolicyFromValuesTest, AbsentEmptyAndReadFailure) {
  EXPECT_EQ(policy_from_values(PolicyKeyAbsent{}).status, PolicyStatus::Absent);

  for (auto values : {std::vector<PolicyValue>{}, std::vector<PolicyValue>{text("", "domyslna")}}) {
    const auto state = from(values);
    EXPECT_EQ(state.status, PolicyStatus::Loaded);
    EXPECT_EQ(state.policy, Policy{});
  }

  const auto failed = policy_from_values(PolicyReadFailure{"nie mozna otworzyc klucza zasad (blad 5)"});
  EXPECT_EQ(failed.status, PolicyStatus::Invalid);
  EXPECT_EQ(failed.detail, "nie mozna otworzyc klucza zasad (blad 5)");
}

TEST(PolicyFromValuesTest, EveryFieldFromItsRegistryForm) {
  // Names match without regard to case, and texts are trimmed and matched the same way. The list
  // text splits at both ";" and ",", and the empty piece between two commas disappears. 8784 and
  // 128 are the highest numbers accepted; the next test shows 8785 and 129 refused.
  const auto state = from({
      text("UPDATES", "  Manual\t"),
      dword("updateintervalhoursmin", 8784),
      text("Proxy", "DIRECT"),
      dword("RequirePassword", 1),
      dword("MinPasswordLength", 128),
      text("AllowedFormats", " ZIP ;7z,,tar.gz"),
      dword("ForbidDeleteSources", 1),
  });
  ASSERT_EQ(state.status, PolicyStatus::Loaded) << state.detail;
  const Policy& p = state.policy;
  EXPECT_EQ(p.updates, UpdatesMode::Manual);
  EXPECT_EQ(p.update_interval_hours_min, 8784u);
  EXPECT_EQ(p.proxy, ProxyMode::Direct);
  EXPECT_TRUE(p.require_password);
  EXPECT_EQ(p.min_password_length, 128u);
  EXPECT_EQ(p.allowed_formats, (std::vector{ArchiveFormat::Zip, ArchiveFormat::SevenZ, ArchiveFormat::TarGz}));
  EXPECT_TRUE(p.forbid_delete_sources);

  // The last entry is a no-break space, which trims to nothing and is dropped like the empty one.
  // "kvip" and "kovra" name the same format, and the repetition is kept in the result.
  const auto multi = from({list("AllowedFormats", {" kvip", "", "TAR_ZST", "kovra", "\xC2\xA0"}),
                           dword("RequirePassword", 0), text("Updates", "off")});
  ASSERT_EQ(multi.status, PolicyStatus::Loaded) << multi.detail;
  EXPECT_EQ(multi.policy.allowed_formats, (std::vector{ArchiveFormat::Kovra, ArchiveFormat::TarZst, ArchiveFormat::Kovra}));
  EXPECT_FALSE(multi.policy.require_password);
  EXPECT_EQ(multi.policy.updates, UpdatesMode::Off);
}

// Problems have a fixed order: unknown names and wrong types in the order of the values, then the
// texts of the record, then the limits. Names that differ only in case count as the same value,
// and the message quotes the second spelling. Among the limits, the update interval is checked
// before the password length, whichever value came first.
TEST(PolicyFromValuesTest, MessagesOfInvalidValues) {
  struct Case {
    std::vector<PolicyValue> values;
    std::string detail;
  };
  const Case cases[] = {
      {{dword("Require_Password", 1)}, "nieznana wartosc Require_Password"},
      {{dword("Require Password", 1)}, "nieznana wartosc Require Password"},
      {{dword("RequirePassword", 2)}, "RequirePassword: dozwolone 0 albo 1, jest 2"},
      {{text("ForbidDeleteSources", "1")}, "ForbidDeleteSources: oczekiwano liczby 0 albo 1 (REG_DWORD)"},
      {{other("MinPasswordLength", 11)}, "MinPasswordLength: oczekiwano liczby (REG_DWORD)"},
      {{text("UpdateIntervalHoursMin", "24")}, "UpdateIntervalHoursMin: oczekiwano liczby (REG_DWORD)"},
      {{dword("Updates", 1)}, "Updates: oczekiwano tekstu (REG_SZ)"},
      {{list("Proxy", {"direct"})}, "Proxy: oczekiwano tekstu (REG_SZ)"},
      {{dword("AllowedFormats", 1)}, "AllowedFormats: oczekiwano listy (REG_MULTI_SZ albo REG_SZ z przecinkami)"},
      {{other("AllowedFormats", 3)}, "AllowedFormats: oczekiwano listy (REG_MULTI_SZ albo REG_SZ z przecinkami)"},
      {{dword("MinPasswordLength", 1), dword("minpasswordlength", 2)}, "wartosc minpasswordlength wystepuje dwa razy"},
      {{dword("MinPasswordLength", 129)}, "min_password_length: najwyzej 128"},
      {{dword("UpdateIntervalHoursMin", 8785)}, "update_interval_hours_min: najwyzej 8784"},
      {{dword("MinPasswordLength", 500), dword("UpdateIntervalHoursMin", 8785)},
       "update_interval_hours_min: najwyzej 8784"},
      // The first failing value in enumeration order decides.
      {{dword("Nieznana", 1), dword("RequirePassword", 7)}, "nieznana wartosc Nieznana"},
      {{dword("RequirePassword", 7), dword("Nieznana", 1)}, "RequirePassword: dozwolone 0 albo 1, jest 7"},
      // Conversion failures come before the record is read.
      {{text("Updates", "never"), dword("RequirePassword", 9)}, "RequirePassword: dozwolone 0 albo 1, jest 9"},
  };
  // Values are compared with the complete message, so a change of wording in the reader has to be
  // made here too.
  for (const auto& c : cases) EXPECT_EQ(invalid_detail(c.values), c.detail);
}

// Typed values are written as a one-line JSON record and read back, so messages carry a column in
// text that the administrator never wrote. In {"updates":""} the name with its quotes takes
// columns 2 to 10, the colon 11 and the two quotes 12 and 13, hence column 13.
TEST(PolicyFromValuesTest, RecordReadingNamesTheColumn) {
  // {"allowed_formats":["zip","rar"]}: the reading stops at the quote that closes "rar".
  EXPECT_EQ(invalid_detail({list("AllowedFormats", {"ZIP", "rar"})}), "nieznany format rar at line 1 column 31");
  // rfind with position 0 can match only at the start, so this is a prefix test. It is used where
  // the column is not the point.
  EXPECT_EQ(invalid_detail({list("AllowedFormats", {"rar"})}).rfind("nieznany format rar", 0), 0u);
  EXPECT_EQ(invalid_detail({text("AllowedFormats", "gz")}).rfind("nieznany format gz at line 1 column ", 0), 0u);

  // {"updates":""}
  EXPECT_EQ(invalid_detail({text("Updates", "")}),
            "unknown variant ``, expected one of `auto`, `manual`, `off` at line 1 column 13");
  // Spaces are trimmed before the record is made, so this reads the same as an empty text.
  EXPECT_EQ(invalid_detail({text("Updates", "   ")}).rfind("unknown variant ``", 0), 0u);
  // {"proxy":"system","updates":"auto"}: fields are read in name order, so proxy fails first.
  EXPECT_EQ(invalid_detail({text("Updates", "wyłączone"), text("Proxy", "system")}),
            "unknown variant `system`, expected one of `auto`, `direct` at line 1 column 17");
  // The format list is read before everything else.
  EXPECT_EQ(invalid_detail({text("Proxy", "system"), text("AllowedFormats", "iso")}),
            "nieznany format iso at line 1 column 25");
  // A record failure comes before the limits.
  EXPECT_EQ(invalid_detail({dword("MinPasswordLength", 500), text("Updates", "x")}).rfind("unknown variant `x`", 0),
            0u);
}

// Takes ints so that values such as 0x80 can be written in the list without a cast on each.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Low byte first, as the registry stores text: U+015A becomes 5A 01. No closing zero is added;
// data that needs one must carry it in the view.
std::vector<std::byte> utf16le(std::u16string_view text) {
  std::vector<std::byte> out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
  }
  return out;
}

PolicyValue decoded(std::u16string_view name, std::uint32_t type, const std::vector<std::byte>& data) {
  auto value = decode_policy_value(name, type, data);
  EXPECT_TRUE(std::holds_alternative<PolicyValue>(value));
  // After a wrong alternative the test goes on with an empty value, because std::get on it would
  // throw.
  return std::holds_alternative<PolicyValue>(value) ? std::get<PolicyValue>(value) : PolicyValue{};
}

// The numbers are Windows registry types: 1 is plain text, 2 expandable text, 3 binary, 4 a 32-bit
// number, 5 the same in big-endian order, 7 a list of texts and 11 a 64-bit number.
TEST(PolicyDecodeTest, RegistryDataByType) {
  EXPECT_EQ(decoded(u"Updates", 1, utf16le(u"Manual\0garbage")), text("Updates", "Manual"));
  // The variable stays as written; decoding does not look at the environment.
  EXPECT_EQ(decoded(u"Updates", 2, utf16le(u"%SystemRoot%")), text("Updates", "%SystemRoot%"));
  // The length of 10 is given because a view made from the literal alone would end at its first
  // zero. The empty string between "zip" and "tar" is skipped and does not end the list.
  EXPECT_EQ(decoded(u"AllowedFormats", 7, utf16le(std::u16string_view(u"zip\0\0tar\0\0", 10))),
            list("AllowedFormats", {"zip", "tar"}));
  // Bytes are read low to high, and the top bit stays part of an unsigned number.
  EXPECT_EQ(decoded(u"MinPasswordLength", 4, bytes({0x0C, 0x01, 0x00, 0x80})), dword("MinPasswordLength", 0x8000010C));
  EXPECT_EQ(decoded(u"X", 3, bytes({1, 2})), other("X", 3));
  EXPECT_EQ(decoded(u"X", 11, bytes({1, 0, 0, 0, 0, 0, 0, 0})), other("X", 11));
  // A big-endian number is not converted; it counts as an unsupported type.
  EXPECT_EQ(decoded(u"X", 5, bytes({0, 0, 0, 1})), other("X", 5));

  // Unpaired surrogates become U+FFFD; a pair becomes one character; an odd byte is dropped.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  // 0xD800 is followed by a letter and 0xDC00 ends the name, so neither has its partner. The
  // expected literal is split because a "b" right after \xBD would be read as one more hex digit.
  EXPECT_EQ(decoded(std::u16string_view(lone, 4), 1, utf16le(u"\U0001F600")).name, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  auto odd = utf16le(u"zip");
  // Makes seven bytes of six; the seventh cannot form a UTF-16 unit.
  odd.push_back(std::byte{0x41});
  EXPECT_EQ(decoded(u"Ś", 1, odd), text("Ś", "zip"));
  EXPECT_EQ(decoded(u"Proxy", 1, utf16le(u"\U0001F600")), text("Proxy", "\U0001F600"));

  // A number needs four bytes. Two are reported as a read failure that gives the size found, not
  // padded with zeros.
  const auto short_dword = decode_policy_value(u"RequirePassword", 4, bytes({1, 0}));
  ASSERT_TRUE(std::holds_alternative<PolicyReadFailure>(short_dword));
  EXPECT_EQ(std::get<PolicyReadFailure>(short_dword).text, "RequirePassword: uszkodzona wartosc REG_DWORD (2 B)");
}

// ---- Checks on a pack request ----

PolicyState loaded(Policy policy) {
  // Sets the state directly, so the pack tests check the rules without going through the registry
  // value reader.
  PolicyState state;
  state.status = PolicyStatus::Loaded;
  state.policy = std::move(policy);
  return state;
}

// An empty string means that the request is allowed; otherwise the result is the text shown to the
// user.
std::string refusal(const PolicyState& state, const PackPolicyRequest& request) {
  const auto checked = check_pack_policy(state, request);
  if (checked) return "";
  EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidInput);
  return checked.error().message();
}

// The language is global, and one test switches it to English. Resetting it after each test keeps
// the Polish texts expected elsewhere valid, even when that test fails halfway.
class PackPolicyTest : public ::testing::Test {
 protected:
  void TearDown() override { set_language(Language::Polish); }
};

TEST_F(PackPolicyTest, NoPolicyAllowsEverything) {
  for (const auto& state : {PolicyState{}, loaded(Policy{})}) {
    for (const bool flag : {false, true}) {
      // The fields are format, password, deletion of sources and whether there are recipients.
      // With flag true the request has no password, deletes its sources and has no recipients,
      // which the strictest rules would refuse.
      const PackPolicyRequest request{ArchiveFormat::TarZst, flag ? "" : "x", flag, !flag};
      EXPECT_EQ(refusal(state, request), "");
    }
  }
}

// Rules are checked in the order format, password, sources, and only the first one broken is
// named. The calls below repair one at a time until the request passes.
TEST_F(PackPolicyTest, RefusalsInOrder) {
  Policy strict;
  strict.allowed_formats = {ArchiveFormat::Zip, ArchiveFormat::SevenZ};
  strict.require_password = true;
  strict.forbid_delete_sources = true;
  const auto state = loaded(strict);
  // Every rule broken: only the format is reported.
  EXPECT_EQ(refusal(state, {ArchiveFormat::Kovra, "", true, false}),
            "Zasady stanowiska: dozwolone formaty archiwów: zip, 7z.");
  EXPECT_EQ(refusal(state, {ArchiveFormat::Zip, "", true, false}), "Zasady stanowiska: archiwum musi mieć hasło.");
  EXPECT_EQ(refusal(state, {ArchiveFormat::Zip, "tajne", true, false}),
            "Zasady stanowiska: nie wolno usuwać plików źródłowych po spakowaniu.");
  EXPECT_EQ(refusal(state, {ArchiveFormat::SevenZ, "tajne", false, false}), "");
  // An archive for recipients needs no password.
  EXPECT_EQ(refusal(state, {ArchiveFormat::Zip, "", false, true}), "");

  // tar.zst is the one format left out, so asking for it brings up the whole list. Names come in
  // the policy's own order, with the repeated zip kept and the Kovra format shown as "kvip".
  Policy every_name;
  every_name.allowed_formats = {ArchiveFormat::Kovra, ArchiveFormat::Zip, ArchiveFormat::SevenZ, ArchiveFormat::Tar,
                                ArchiveFormat::TarGz, ArchiveFormat::TarBz2, ArchiveFormat::TarXz, ArchiveFormat::Zip};
  EXPECT_EQ(refusal(loaded(every_name), {ArchiveFormat::TarZst, "", false, false}),
            "Zasady stanowiska: dozwolone formaty archiwów: kvip, zip, 7z, tar, tar.gz, tar.bz2, tar.xz, zip.");
}

TEST_F(PackPolicyTest, PasswordLengthCountsCharacters) {
  Policy policy;
  policy.min_password_length = 12;
  // Recipients lift the need for a password but not the minimum length: one that is given, here 3
  // characters against 12, is still measured.
  EXPECT_EQ(refusal(loaded(policy), {ArchiveFormat::Kovra, "abc", false, true}),
            "Zasady stanowiska: hasło musi mieć co najmniej 12 znaków.");
  // An empty password is no password: the minimum does not apply to it.
  policy.min_password_length = 8;
  EXPECT_EQ(refusal(loaded(policy), {ArchiveFormat::Kovra, "", false, false}), "");

  // Four of the six letters take two bytes in UTF-8. A count of bytes would pass a minimum of 7
  // with 10; a count of characters refuses it and passes 6.
  const std::string six_chars_ten_bytes = "zażółć";
  ASSERT_EQ(six_chars_ten_bytes.size(), 10u);
  policy.min_password_length = 7;
  EXPECT_NE(refusal(loaded(policy), {ArchiveFormat::Kovra, six_chars_ten_bytes, false, false}), "");
  policy.min_password_length = 6;
  EXPECT_EQ(refusal(loaded(policy), {ArchiveFormat::Kovra, six_chars_ten_bytes, false, false}), "");

  EXPECT_EQ(password_length_chars("\U0001F600a"), 2u);
  // The literal is split because "ab" would otherwise be taken as further hex digits of \xFE.
  EXPECT_EQ(password_length_chars("\xFF\xFE" "ab"), 4u);  // not UTF-8: bytes
  EXPECT_EQ(password_length_chars(""), 0u);
}

// A policy that cannot be read blocks packing altogether, even for the second request, whose
// password would satisfy the damaged rule. Otherwise a typing mistake in the registry would
// silently switch the rules off.
TEST_F(PackPolicyTest, InvalidPolicyRefusesEveryRequest) {
  const auto state = policy_from_values(std::vector{dword("RequirePassword", 2)});
  const std::string expected =
      "Zasady stanowiska są nieprawidłowe (RequirePassword: dozwolone 0 albo 1, jest 2). "
      "Poproś administratora o jego poprawienie.";
  EXPECT_EQ(refusal(state, {ArchiveFormat::Kovra, "", false, false}), expected);
  EXPECT_EQ(refusal(state, {ArchiveFormat::Zip, "długie hasło", false, true}), expected);
  EXPECT_EQ(policy_invalid_error("x").message(),
            "Zasady stanowiska są nieprawidłowe (x). Poproś administratora o jego poprawienie.");
}

// Only the prefix and the format name are checked, so the rest of the English sentence can change
// freely.
TEST_F(PackPolicyTest, RefusalsAreTranslated) {
  set_language(Language::English);
  Policy policy;
  policy.allowed_formats = {ArchiveFormat::Zip};
  const auto text = refusal(loaded(policy), {ArchiveFormat::Kovra, "", false, false});
  EXPECT_EQ(text.rfind("Workstation policy: ", 0), 0u) << text;
  EXPECT_NE(text.find("zip"), std::string::npos) << text;
}

TEST(PolicyStateTest, ProcessStateComesFromTheInjectedSource) {
  // The state is built once per process; when another test in this process built it first,
  // the injection is refused and there is nothing left to check here.
  if (!set_policy_source(std::vector{dword("RequirePassword", 1)})) GTEST_SKIP() << "state already built";
  // The first call builds the state from the injected values. Later calls return the same object,
  // which is why a second injection below is refused.
  const PolicyState& state = policy_state();
  ASSERT_EQ(state.status, PolicyStatus::Loaded);
  EXPECT_TRUE(state.policy.require_password);
  EXPECT_EQ(&policy_state(), &state);
  EXPECT_FALSE(set_policy_source(PolicyKeyAbsent{}));
  // Without a state argument the check uses the process's own state, where a password is now
  // required and this request has none.
  EXPECT_FALSE(check_pack_policy({ArchiveFormat::Kovra, "", false, false}));
}

// ---- The registry itself (Windows build, run under Wine) ----
//
// Each test writes its own key below HKLM with the system's reg tool and reads it back through
// the real reader, so tests running side by side never see each other's values.

class PolicyRegistryTest : public ::testing::Test {
 protected:
  // GoogleTest runs TearDown even after a skip or a failure here. key_ is set last, so in those
  // cases it is still empty and nothing is deleted.
  void SetUp() override {
    if (!policy_registry_available()) GTEST_SKIP() << "this build has no registry";
    std::array<std::byte, 8> random{};
    ASSERT_TRUE(fill_random(random));
    std::string suffix;
    for (const std::byte b : random) suffix.push_back(static_cast<char>(b));
    // Eight random bytes give 16 hex digits. They are added to the policy key's name, so the
    // test's key is never the real one.
    key_ = std::string(kPolicyKeyPath) + "Test-" + hex_lower(suffix);
  }
  void TearDown() override {
    // The exit code is ignored, since a test may have left no key behind. /f stops the tool from
    // asking, and /reg:64 picks the same 64-bit view the values were written to.
    if (!key_.empty()) run("reg delete \"HKLM\\" + key_ + "\" /f /reg:64");
  }

  // Returns the command's exit code, 0 for success, and hides its output.
  static int run(const std::string& command) { return std::system((command + " >NUL 2>&1").c_str()); }

  void reg_add(const std::string& name, const std::string& type, const std::string& data) {
    // Only the key and the data are quoted, so name and type must not contain spaces. A failed
    // ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(run("reg add \"HKLM\\" + key_ + "\" /v " + name + " /t " + type + " /d \"" + data + "\" /f /reg:64"), 0)
        << name;
  }

  // Imports lines of a .reg file body (ASCII) into the test's key; the tool also takes value
  // types and data sizes that reg add cannot express.
  void reg_import(const std::string& lines) {
    const std::string body = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key_ + "]\r\n" + lines;
    // The last 16 characters of the key are its random digits, so tests running side by side use
    // different files.
    const auto path = std::filesystem::temp_directory_path() / ("kovra-" + key_.substr(key_.size() - 16) + ".reg");
    {
      // The inner block closes the file before the reg tool opens it. Binary mode keeps the \r\n
      // line ends as they are.
      std::ofstream out(path, std::ios::binary);
      // FF FE marks the file as UTF-16 with the low byte first. A zero after each character then
      // makes a correct unit, which holds for ASCII only.
      out.put('\xFF').put('\xFE');
      for (const char c : body) out.put(c).put('\0');
    }
    ASSERT_EQ(run("reg import \"" + path_to_utf8(path) + "\" /reg:64"), 0);
    std::filesystem::remove(path);
  }

  PolicyRead read() const { return read_policy_registry_key(key_); }

  std::string read_failure() const {
    const auto values = read();
    EXPECT_TRUE(std::holds_alternative<PolicyReadFailure>(values));
    // An empty text stands for any other outcome and matches none of the messages the tests
    // expect.
    return std::holds_alternative<PolicyReadFailure>(values) ? std::get<PolicyReadFailure>(values).text : "";
  }

  std::string key_;
};

// Without a registry the reader reports a missing key, not a failure, so such a build runs with no
// policy instead of refusing to pack.
TEST(PolicyRegistryNativeTest, NoRegistryMeansNoKey) {
  if (policy_registry_available()) GTEST_SKIP() << "this build reads the registry";
  EXPECT_TRUE(std::holds_alternative<PolicyKeyAbsent>(read_policy_registry()));
}

// Nothing has written to the random key yet, so it does not exist.
TEST_F(PolicyRegistryTest, MissingKeyIsAbsent) { EXPECT_TRUE(std::holds_alternative<PolicyKeyAbsent>(read())); }

// Goes the whole way from registry to policy. Expandable text is accepted like plain text and is
// trimmed, and the lower-case "proxy" still finds its field.
TEST_F(PolicyRegistryTest, ValuesWrittenByRegAddMakeThePolicy) {
  reg_add("Updates", "REG_EXPAND_SZ", " Manual ");
  reg_add("RequirePassword", "REG_DWORD", "1");
  reg_add("MinPasswordLength", "REG_DWORD", "12");
  // The tool receives the two characters \0, its default mark between the strings of a list.
  reg_add("AllowedFormats", "REG_MULTI_SZ", "ZIP\\0tar.gz");
  reg_add("proxy", "REG_SZ", "direct");

  const auto state = policy_from_values(read());
  ASSERT_EQ(state.status, PolicyStatus::Loaded) << state.detail;
  EXPECT_EQ(state.policy.updates, UpdatesMode::Manual);
  EXPECT_TRUE(state.policy.require_password);
  EXPECT_EQ(state.policy.min_password_length, 12u);
  EXPECT_EQ(state.policy.allowed_formats, (std::vector{ArchiveFormat::Zip, ArchiveFormat::TarGz}));
  EXPECT_EQ(state.policy.proxy, ProxyMode::Direct);
}

TEST_F(PolicyRegistryTest, EveryRegistryTypeIsRead) {
  // The "@" line sets the unnamed default value. The number in hex(...) is the type in
  // hexadecimal, so hex(b) is type 11. The list has an empty string between "a" and "b", which
  // must vanish as it does in the decoding test.
  reg_import(
      "@=\"default\"\r\n"
      "\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
      "\"Binary\"=hex:01,02\r\n"
      "\"Quad\"=hex(b):05,00,00,00,00,00,00,00\r\n"
      "\"Number\"=dword:ffffffff\r\n"
      "\"List\"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00\r\n");
  const auto values = read();
  ASSERT_TRUE(std::holds_alternative<std::vector<PolicyValue>>(values));
  auto read_values = std::get<std::vector<PolicyValue>>(values);
  // The registry promises no order of values, so both sides are put in order of name; the unnamed
  // value comes first.
  std::sort(read_values.begin(), read_values.end(),
            [](const PolicyValue& a, const PolicyValue& b) { return a.name < b.name; });
  const std::vector<PolicyValue> expected = {text("", "default"),   other("Binary", 3),
                                             list("List", {"a", "b"}), dword("Number", 0xFFFFFFFF),
                                             text("Path", "%TEMP%"),  other("Quad", 11)};
  EXPECT_EQ(read_values, expected);
}

TEST_F(PolicyRegistryTest, ReadingFailures) {
  // Type 4 with only two bytes of data, which reg add has no way to write.
  reg_import("\"RequirePassword\"=hex(4):02,00\r\n");
  EXPECT_EQ(read_failure(), "RequirePassword: uszkodzona wartosc REG_DWORD (2 B)");

  // Removes the broken value. Left in place, it could be the one reported in the next check.
  ASSERT_EQ(run("reg delete \"HKLM\\" + key_ + "\" /f /reg:64"), 0);
  // Starts with one byte, and the loop adds kPolicyMaxDataBytes more, so the data is exactly one
  // byte over the limit.
  std::string long_data = "\"Updates\"=hex:00";
  for (std::size_t i = 1; i <= kPolicyMaxDataBytes; ++i) long_data += ",00";
  reg_import(long_data + "\r\n");
  EXPECT_EQ(read_failure(), "wartosc w kluczu zasad jest za dluga");

  ASSERT_EQ(run("reg delete \"HKLM\\" + key_ + "\" /f /reg:64"), 0);
  // One character more than the longest name accepted. Both kinds of excess length give the same
  // message, which names no value.
  reg_import("\"" + std::string(kPolicyMaxNameUnits + 1, 'n') + "\"=dword:00000001\r\n");
  EXPECT_EQ(read_failure(), "wartosc w kluczu zasad jest za dluga");
}

// The limit itself is still accepted, and one value more makes the whole key unreadable instead of
// being cut off.
TEST_F(PolicyRegistryTest, AtMost256Values) {
  std::string lines;
  for (std::size_t i = 0; i < kPolicyMaxValues; ++i) lines += "\"V" + std::to_string(i) + "\"=dword:00000001\r\n";
  reg_import(lines);
  const auto full = read();
  ASSERT_TRUE(std::holds_alternative<std::vector<PolicyValue>>(full));
  EXPECT_EQ(std::get<std::vector<PolicyValue>>(full).size(), kPolicyMaxValues);

  // An import adds to what the key already holds, so this value comes on top of the full set.
  reg_import("\"One too many\"=dword:00000001\r\n");
  EXPECT_EQ(read_failure(), "za duzo wartosci w kluczu zasad");
}

}  // namespace
}  // namespace kovra
