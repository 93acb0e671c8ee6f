/*
 * Checks the decisions of an update one by one: whether a check may run, whether one is due at
 * start-up, what follows its outcome, which way a new version is installed, what the download
 * screen shows and how the installer's run is judged. Most tests are tables of inputs and the
 * expected answer. Time, policy, counters and exit codes are passed in as values, so the answers
 * do not hang on the machine's clock or state. Neighbouring rows often differ in one value, which
 * shows the input that decides.
 */
#include "gui/flows/update_flow.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

// The defaults are the least restrictive policy, so a caller names only the limit it is testing.
PolicyState policy_of(PolicyStatus status, UpdatesMode updates = UpdatesMode::Auto, std::uint32_t minimum = 0) {
  PolicyState state;
  state.status = status;
  state.policy.updates = updates;
  state.policy.update_interval_hours_min = minimum;
  return state;
}

TEST(UpdateFlow, RefusalsComeInTheirOrder) {
  const std::string_view busy = "Trwa pobieranie aktualizacji.";
  const std::string_view policy = "Zasady stanowiska wyłączają sprawdzanie aktualizacji na tym komputerze.";
  const std::string_view key =
      "Ta kompilacja Kovra nie ma klucza publicznego wydań - automatyczne aktualizacje są wyłączone.";
  const std::string_view url = "Nie ustawiono adresu serwera aktualizacji (update_url w pliku .config).";
  struct Case {
    UpdateCheckGate gate;
    std::optional<std::string_view> expected;
  };
  // Several reasons can hold at once and the first in the order busy, policy, key, address wins;
  // the first row has all four. The bytes C2 A0 are a no-break space in UTF-8, so trimming ASCII
  // blanks alone would take that address for a real one.
  const Case cases[] = {
      {{true, true, false, ""}, busy},
      {{false, true, false, ""}, policy},
      {{false, false, false, ""}, key},  // no key and no address: the key is named
      {{false, false, true, " \t\xc2\xa0 "}, url},  // Unicode white space only counts as missing
      {{false, false, true, ""}, url},
      {{false, false, true, "https://kovra.invalid/m.json"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(update_check_refusal(c.gate), c.expected) << c.gate.url;
}

TEST(UpdateFlow, StartUpCheckIsDueByIntervalAndPolicy) {
  // A fixed moment in seconds; the intervals in the clock are in hours, hence the factor of 3600.
  constexpr std::int64_t now = 1'800'000'000;
  constexpr std::int64_t hour = 3600;
  const PolicyState none;
  struct Case {
    const char* name;
    AutomaticCheckClock clock;
    PolicyState policy;
    bool due;
  };
  // Clock values are: automatic check on, interval in hours, last check (0 for never), now. The
  // limit is inclusive: with a 24 h interval, exactly 24 h ago is due. 8784 h is 366 days, the
  // longest interval used. A policy minimum raises a shorter setting, so 24 h becomes 48 h and a
  // check 30 h ago is not yet due. A last check in the future is due at once, or a clock set back
  // would hold checks off. An invalid policy stops the automatic check even though its mode here
  // is Auto.
  const Case cases[] = {
      {"automatic check off", {false, 0, 0, now}, none, false},
      {"never checked", {true, 24, 0, now}, none, true},
      {"checked an hour ago", {true, 24, now - hour, now}, none, false},
      {"a day ago", {true, 24, now - 24 * hour, now}, none, true},
      {"interval 0 checks every start", {true, 0, now, now}, none, true},
      {"last check in the future", {true, 24, now + hour, now}, none, true},
      {"10000 h counts as 8784 h", {true, 10000, now - 8784 * hour, now}, none, true},
      {"policy minimum 48 h, settings 24 h, 30 h ago", {true, 24, now - 30 * hour, now},
       policy_of(PolicyStatus::Loaded, UpdatesMode::Auto, 48), false},
      {"policy minimum 48 h, 48 h ago", {true, 24, now - 48 * hour, now},
       policy_of(PolicyStatus::Loaded, UpdatesMode::Auto, 48), true},
      {"policy manual", {true, 0, 0, now}, policy_of(PolicyStatus::Loaded, UpdatesMode::Manual), false},
      {"policy off", {true, 0, 0, now}, policy_of(PolicyStatus::Loaded, UpdatesMode::Off), false},
      {"invalid policy", {true, 0, 0, now}, policy_of(PolicyStatus::Invalid), false},
  };
  for (const auto& c : cases) EXPECT_EQ(automatic_check_due(c.clock, c.policy), c.due) << c.name;
}

TEST(UpdateFlow, OutcomeAndCopyChooseWhatFollows) {
  // Judged by the results, the flags are: the check succeeded, the user asked for it, a newer
  // version exists. A check nobody asked for stays silent on failure and when there is nothing
  // new, while a newer version leads to the question either way.
  EXPECT_EQ(after_check(false, true, false), AfterCheck::ShowError);
  EXPECT_EQ(after_check(false, false, false), AfterCheck::Nothing);
  EXPECT_EQ(after_check(true, true, false), AfterCheck::ShowLatest);
  EXPECT_EQ(after_check(true, false, false), AfterCheck::Nothing);
  EXPECT_EQ(after_check(true, false, true), AfterCheck::AskInstall);
  EXPECT_EQ(after_check(true, true, true), AfterCheck::AskInstall);

  struct Case {
    InstallCopy copy;
    InstallRoad road;
  };
  // The portable flag is decisive first, and a busy portable copy does nothing. For an installed
  // copy requires_installer outranks the last flag: with both set the road is WebInstaller, not
  // ElevatedInstaller.
  const Case cases[] = {
      {{true, false, true, false}, InstallRoad::Download},  // a portable copy never needs the installer
      {{true, true, false, false}, InstallRoad::Nothing},
      {{false, false, false, true}, InstallRoad::ElevatedInstaller},
      {{false, false, true, true}, InstallRoad::WebInstaller},
      {{false, false, false, false}, InstallRoad::WebInstaller},  // installed outside Program Files
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_road(c.copy), c.road) << c.copy.portable << c.copy.busy << c.copy.requires_installer;
  }
}

TEST(UpdateFlow, DownloadScreenFollowsTheCounters) {
  // A total of 0 gives no view at all, so no fraction is ever worked out from it.
  EXPECT_FALSE(download_view(10, 0));
  const auto connecting = download_view(0, 1000);
  ASSERT_TRUE(connecting);
  EXPECT_EQ(connecting->fraction, 0);
  EXPECT_FALSE(connecting->status);  // "Łączenie z serwerem aktualizacji…" stays
  const auto half = download_view(512 * 1024, 1024 * 1024);
  // The assertion has to come before the reads below, which dereference both optionals.
  ASSERT_TRUE(half && half->status);
  EXPECT_DOUBLE_EQ(half->fraction, 0.5);
  EXPECT_NE(half->status->find("(50%)"), std::string::npos) << *half->status;
  // More bytes than announced are held at the end of the bar: 2000 of 1000 is 100%, not 200%.
  const auto over = download_view(2000, 1000);
  ASSERT_TRUE(over && over->status);
  EXPECT_DOUBLE_EQ(over->fraction, 1.0);
  EXPECT_NE(over->status->find("(100%)"), std::string::npos) << *over->status;

  // The time allowed grows with the size: 10 min for an empty download, 27 min for 32 MiB. This
  // text is expected without Polish diacritics.
  EXPECT_EQ(download_timeout_text(32ull << 20),
            "Aktualizacja: pobieranie aktualizacji nie skonczylo sie w ciagu 27 min - sprawdz polaczenie z siecia");
  EXPECT_EQ(download_timeout_text(0),
            "Aktualizacja: pobieranie aktualizacji nie skonczylo sie w ciagu 10 min - sprawdz polaczenie z siecia");
}

TEST(UpdateFlow, InstallerRunEndsBySuccessOrADetail) {
  const std::string unfinished = "proces aktualizacji nie zakończył się poprawnie";
  struct Case {
    const char* name;
    InstallerRun run;
    std::optional<std::string> failure;  // none: success
  };
  // Run values are: text of the result file, exit code, pending version, completing. Success needs
  // "ok " with a version and an exit code of 0; a missing code counts as failure. The version must
  // equal the pending one, but when completing a newer one will do: 0.9.1 passes for 0.9.0 and
  // 0.8.0 does not. Text after "blad " is the detail shown, with outer blanks trimmed.
  const Case cases[] = {
      {"installed the pending version", {"ok 0.9.0", 0, "0.9.0", false}, std::nullopt},
      {"no result file", {std::nullopt, 0, "0.9.0", false}, unfinished},
      {"no space", {"ok", 0, "0.9.0", false}, "nieznany wynik aktualizacji"},
      {"refusal", {"blad ta kopia jest wersją Portable ", 1, "0.9.0", false}, "ta kopia jest wersją Portable"},
      {"ok with a failed exit", {"ok 0.9.0", 1, "0.9.0", false}, unfinished},
      {"exit code unreadable", {"ok 0.9.0", std::nullopt, "0.9.0", false}, unfinished},
      {"another version", {"ok 0.9.1", 0, "0.9.0", false}, unfinished},
      {"completing with a newer one", {"ok 0.9.1", 0, "0.9.0", true}, std::nullopt},
      {"completing with an older one", {"ok 0.8.0", 0, "0.9.0", true}, unfinished},
  };
  for (const auto& c : cases) {
    const auto outcome = installer_outcome(c.run);
    if (!c.failure) {
      EXPECT_TRUE(outcome) << c.name;
    } else {
      // error() may be read only on a failed outcome, so an unexpected success must end the test
      // here.
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error(), *c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace kovra::gui
