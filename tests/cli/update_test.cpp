/*
 * Runs the update command inside the test process and checks its exact texts, its exit results and
 * the files it leaves behind. Each test builds CliOptions from words, passes them to run(), which
 * captures both output streams, and compares the returned Ran. The signing tests write a manifest
 * and a key into a temporary tree and sign them under a test release key. The loopback tests first
 * publish a package, its manifest and the manifest's signature, then check for or apply the update
 * on a small portable copy.
 */
#include "cli/update.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/base/product.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_streams.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/update_fixtures.hpp"
#include "tests/support/update_server.hpp"
#include "tests/support/update_transport.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;
using testing::TempTree;

// The words after "update", the subcommand included, travel in paths, which is why even "check" is
// converted to a path here.
CliOptions update_options(std::initializer_list<std::string_view> words) {
  CliOptions options;
  options.command = "update";
  for (const std::string_view word : words) options.paths.push_back(path_from_utf8(word));
  return options;
}

struct Ran {
  CommandResult result;
  std::string out;
  std::string err;
  // Success gives the fixed text "(ran)", so a test can compare one string whether it expects a
  // refusal or not, and a wrong outcome shows up in the failure message.
  std::string error() const { return result ? "(ran)" : result.error().message(); }
};

// The streams are read only after the command has returned, so they hold everything it printed.
// options is taken by reference because the command works on the caller's object.
Ran run(CliOptions& options, const UpdateCommandSettings& settings = {}, bool json = false) {
  CapturedOutput captured(json);
  auto result = run_update_command(options, captured.output, settings);
  return Ran{std::move(result), captured.out.text(), captured.err.text()};
}
// Lets a test pass a temporary. Inside, options has a name and is an lvalue, so the call picks the
// overload above and doesn't recurse.
Ran run(CliOptions&& options, const UpdateCommandSettings& settings = {}, bool json = false) {
  return run(options, settings, json);
}

TEST(CliUpdate, UsageRefusals) {
  // "Check" with a capital is refused like an unknown word, so subcommands are case-sensitive. The
  // last two rows show the order of the checks: the manifest is asked for first, then the key.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, "Uzycie: update check|apply|keygen|sign"},
      {{"install"}, "Uzycie: update check|apply|keygen|sign"},
      {{"Check"}, "Uzycie: update check|apply|keygen|sign"},
      {{"keygen"}, "Podaj folder na klucze."},
      {{"sign"}, "Podaj manifest.json."},
      {{"sign", "manifest.json"}, "Podaj --key PLIK (klucz prywatny)."},
  };
  for (const auto& [words, error] : cases) {
    // Filled by hand because update_options() takes an initializer list, which can't be made from
    // the vector in the table.
    CliOptions options;
    options.command = "update";
    for (const std::string_view word : words) options.paths.push_back(path_from_utf8(word));
    const auto ran = run(options);
    EXPECT_EQ(ran.error(), error);
    EXPECT_EQ(ran.result.error().kind(), ErrorKind::InvalidInput);
  }
}

// Only a loaded policy can turn updates off. The mode is still Off when the status becomes
// Invalid, and updates are allowed all the same, so the status decides before the mode is looked
// at.
TEST(CliUpdate, PolicyCanTurnChecksOff) {
  PolicyState state;
  EXPECT_TRUE(updates_allowed(state));
  state.status = PolicyStatus::Loaded;
  state.policy.updates = UpdatesMode::Off;
  EXPECT_EQ(updates_allowed(state).error().message(),
            "Zasady stanowiska: sprawdzanie aktualizacji jest wylaczone (updates = off).");
  state.status = PolicyStatus::Invalid;
  EXPECT_TRUE(updates_allowed(state));
}

TEST(CliUpdate, KeygenWritesAPairOnceAndSignUsesIt) {
  TempTree tree("cli-update-keys");
  const auto keys = tree.at("klucze/nowe");
  const auto made = run(update_options({"keygen", path_to_utf8(keys)}));
  ASSERT_TRUE(made.result) << made.error();
  const auto private_path = keys / "kovra-update-private.key";
  const std::string secret = testing::contents(private_path);
  const std::string public_key = testing::contents(keys / "update_key.pub");
  // The private file is exactly 64 characters with no line end, and the public one is exactly what
  // update_public_key_hex() derives from it.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(update_public_key_hex(secret), public_key);
  EXPECT_EQ(made.out, "Klucz prywatny: " + path_to_utf8(private_path) +
                          " - trzymaj go poza repozytorium i serwerem.\nKlucz publiczny: " +
                          path_to_utf8(keys / "update_key.pub") +
                          " - skopiuj do core/services/update_key.pub i przebuduj.\n");
  // The private key is readable and writable by its owner alone. Windows is left out, since POSIX
  // permission bits don't describe access there.
  if (!running_on_windows()) {
    EXPECT_EQ(std::filesystem::status(private_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The second run must refuse and leave both files as they were: a new private key would no
  // longer match a public key already built into a program.
  const auto again = run(update_options({"keygen", path_to_utf8(keys)}));
  EXPECT_EQ(again.error(), path_to_utf8(private_path) + " juz istnieje - nie nadpisuje klucza.");
  EXPECT_EQ(testing::contents(private_path), secret);
  EXPECT_EQ(testing::contents(keys / "update_key.pub"), public_key);
}

class CliUpdateSign : public ::testing::Test {
 protected:
  // Writes both files anew on each call, so one test can try many manifests and keys. The whole
  // result stays in last_ for checks on the output, and the return value is the error text or
  // "(ran)".
  std::string sign(std::string_view manifest, std::string_view key = testing::kTestUpdateSeed) {
    const auto manifest_path = tree_.file("manifest.json", manifest);
    auto options = update_options({"sign", path_to_utf8(manifest_path)});
    options.key = tree_.file("klucz.key", key);
    last_ = run(options);
    return last_.error();
  }
  std::string signature() const { return testing::contents(tree_.at("manifest.json.sig")); }

  TempTree tree_{"cli-update-sign"};
  // Held for the whole test, so the command checks the signing key against the test public key.
  testing::TestReleaseKey release_;
  Ran last_;
};

TEST_F(CliUpdateSign, SignsWhatTheClientVerifies) {
  const std::string manifest = testing::manifest_json(
      "0.7.44", testing::package_json("https://kovra.invalid/p.tar", std::string(64, 'a'), 1));
  // The key file ends with a line break here, as an editor might leave it, and the signature still
  // has to match the one made from the bare key.
  ASSERT_EQ(sign(manifest, std::string(testing::kTestUpdateSeed) + "\r\n"), "(ran)");
  EXPECT_EQ(last_.out, "Podpisano wersje 0.7.44: " + path_to_utf8(tree_.at("manifest.json.sig")) + "\n");
  EXPECT_EQ(signature(), testing::test_signature(manifest));
  EXPECT_TRUE(verify_update_manifest(*release_verifying_key(), manifest, signature()));
}

TEST_F(CliUpdateSign, RefusalsWriteNoSignature) {
  // Only the portable address varies and the install one stays right, so a check that stopped at
  // the first package would let the bad rows through.
  const auto with_url = [](std::string_view portable_url) {
    return R"({"product":"Kovra","version":"1","install":)" +
           testing::package_json("https://kovra.invalid/i.exe", std::string(64, 'a'), 1) + R"(,"portable":)" +
           testing::package_json(portable_url, std::string(64, 'a'), 1) + "}";
  };
  const std::string good = with_url("https://kovra.invalid/p.tar");
  const std::string urls = "Adresy paczek musza byc na https://kovra.invalid/";
  const std::vector<std::pair<std::string, std::string>> manifests = {
      {with_url("http://kovra.invalid/p.tar"), urls},
      {with_url("https://evil.example/p.tar"), urls},
      {with_url("HTTPS://kovra.invalid/p.tar"), urls},
      {with_url("https://KOVRA.invalid/p.tar"), urls},
      {with_url("https://kovra.invalid.evil.example/p.tar"), urls},
      {R"({"product":"Kovra","version":"1"})", "manifest.json: missing field `install`"},
      {good + "x", "manifest.json: "},
  };
  for (const auto& [manifest, error] : manifests) {
    // Only the start of the message is compared, which leaves the JSON parser's own wording open
    // in the last row.
    EXPECT_EQ(sign(manifest).substr(0, error.size()), error) << manifest;
    EXPECT_FALSE(std::filesystem::exists(tree_.at("manifest.json.sig")));
  }
  // One character too few, then two too many: both lengths are refused before the key is compared
  // with the public one.
  EXPECT_EQ(sign(good, testing::kTestUpdateSeed.substr(1)), "zly klucz prywatny");
  EXPECT_EQ(sign(good, std::string(testing::kTestUpdateSeed) + "00"), "zly klucz prywatny");
  // Right in length and form, but not the partner of the test public key.
  EXPECT_EQ(sign(good, std::string(64, '1')),
            "Ten klucz prywatny nie pasuje do klucza publicznego w tej kompilacji (update_key.pub).");
  EXPECT_FALSE(std::filesystem::exists(tree_.at("manifest.json.sig")));
  {
    // Replaces the fixture's key inside this block only. With no public key to compare against,
    // the key refused just above now signs, and the command says that it didn't check.
    testing::TestReleaseKey none(std::string(""));
    EXPECT_EQ(sign(good, std::string(64, '1')), "(ran)");
    EXPECT_EQ(last_.err, "Uwaga: ta kompilacja nie ma klucza publicznego - nie sprawdzam, czy klucz pasuje.\n");
  }
}

// ---- check and apply end to end, with the loopback server as the update host ----

class CliUpdateLoopback : public ::testing::Test {
 protected:
  // The three files depend on each other: the manifest describes these package bytes, and the
  // signature covers this exact manifest text. Changing one means making the later ones again.
  void publish(std::string_view version, std::string_view notes = "") {
    const std::string package = testing::portable_package();
    server_.put("kovra-portable.tar", package);
    const std::string manifest = testing::signed_manifest_for(
        version, testing::package_of("https://kovra.invalid/kovra-portable.tar", package), notes);
    server_.put("manifest.json", manifest);
    server_.put("manifest.json.sig", testing::test_signature(manifest));
  }

  CliOptions options(std::string_view word) {
    auto made = update_options({word});
    made.url = "https://kovra.invalid/manifest.json";
    return made;
  }

  // folder() creates the program folder, while at() only names the download folder, so pobrane
  // exists only once something has been downloaded.
  UpdateCommandSettings settings() {
    return UpdateCommandSettings{copy_.folder("program"), true, copy_.at("pobrane")};
  }

  testing::UpdateServer server_;
  testing::TestReleaseKey key_;
  TempTree copy_{"cli-update-copy"};
};

TEST_F(CliUpdateLoopback, CheckAndApplyAPortableCopy) {
  KOVRA_REQUIRE_UPDATE_SERVER(server_);
  publish("0.7.44", "Nowe funkcje");
  copy_.file("program/kovra.exe", "old");
  copy_.file("program/Kovra-dane/.config", "user");

  const auto checked = run(options("check"), settings());
  ASSERT_TRUE(checked.result) << checked.error();
  EXPECT_EQ(checked.out, "Dostepna nowa wersja 0.7.44 (masz " + std::string(kProgramVersion) + ").\nNowe funkcje\n");
  // check reports the version and its notes but must leave the program alone.
  EXPECT_EQ(testing::contents(copy_.at("program/kovra.exe")), "old");

  const auto applied = run(options("apply"), settings());
  ASSERT_TRUE(applied.result) << applied.error();
  EXPECT_EQ(applied.out, "Dostepna nowa wersja 0.7.44 (masz " + std::string(kProgramVersion) +
                             ").\nNowe funkcje\nZaktualizowano 8 plikow. Uruchom Kovra ponownie.\n");
  // Progress goes to the error stream, redrawn in place with a carriage return and closed with a
  // line break, so the standard output holds just the result.
  EXPECT_TRUE(applied.err.starts_with("\rPobieranie "));
  EXPECT_TRUE(applied.err.ends_with("   \n"));
  EXPECT_EQ(testing::contents(copy_.at("program/kovra.exe")), "new kovra.exe");
  // The replaced program is kept beside the new one as .old, and the user's data folder isn't
  // touched.
  EXPECT_EQ(testing::contents(copy_.at("program/kovra.exe.old")), "old");
  EXPECT_EQ(testing::contents(copy_.at("program/Kovra-dane/.config")), "user");
}

TEST_F(CliUpdateLoopback, UpToDateCopyDownloadsNothing) {
  KOVRA_REQUIRE_UPDATE_SERVER(server_);
  publish(kProgramVersion);
  const auto applied = run(options("apply"), settings(), true);
  ASSERT_TRUE(applied.result) << applied.error();
  // Parsing the whole output also proves that nothing follows the event, because the parser
  // rejects trailing text.
  const auto event = nlohmann::json::parse(applied.out);
  EXPECT_EQ(event["check"]["newer"], false);
  EXPECT_EQ(event["check"]["latest"], std::string(kProgramVersion));
  EXPECT_EQ(applied.err, "");
  EXPECT_FALSE(std::filesystem::exists(copy_.at("pobrane")));
}

TEST_F(CliUpdateLoopback, JsonApplyPrintsOneEventAndTheResultLine) {
  KOVRA_REQUIRE_UPDATE_SERVER(server_);
  // A version with two parts has to compare as newer than the program's own.
  publish("0.8");
  const auto applied = run(options("apply"), settings(), true);
  ASSERT_TRUE(applied.result) << applied.error();
  // Only the first line is JSON. The closing message after it is plain text, so the output is
  // split at the first line break before parsing.
  const auto line_end = applied.out.find('\n');
  const auto event = nlohmann::json::parse(applied.out.substr(0, line_end));
  EXPECT_EQ(event, (nlohmann::json{{"event", "result"}, {"ok", true}, {"command", "update"},
                                   {"check", {{"current", kProgramVersion}, {"latest", "0.8"}, {"newer", true}, {"notes", ""}}}}));
  EXPECT_EQ(applied.out.substr(line_end + 1), "Zaktualizowano 8 plikow. Uruchom Kovra ponownie.\n");
  // With JSON on, no progress is drawn, and only its closing line break remains.
  EXPECT_EQ(applied.err, "\n");
}

// Nothing is published and no server is required, because the address must be refused by its host
// name before any download.
TEST_F(CliUpdateLoopback, OtherHostsAreRefused) {
  auto refused = options("check");
  refused.url = "https://evil.example/manifest.json";
  EXPECT_EQ(run(refused, settings()).error(),
            "Aktualizacja: niedozwolony serwer evil.example - aktualizacje pobieram tylko z kovra.invalid");
}

}  // namespace
}  // namespace kovra
