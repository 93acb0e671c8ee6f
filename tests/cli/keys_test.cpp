/*
 * Exercises the identity, keygen and passphrase commands: what they refuse and in which order,
 * what they ask, what they print and which files they leave behind. Most identity tests call
 * run_identity_command in this process with a prompt that takes answers from a queue and records
 * each question, so a test can tell that a refusal came before any prompt. A software
 * authenticator registered for the whole process plays the FIDO2 key, and installing or removing
 * it decides whether a protected identity opens. The round trip and the last fixture start the
 * real program.
 */
#include "cli/keys.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "cli/environment.hpp"
#include "core/base/text.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/kvip/open.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/cli_streams.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using fido2_testing::SoftwareAuthenticator;
using nlohmann::json;
using std::filesystem::path;
using testing::CapturedOutput;
using testing::CliRun;
using testing::quoted;

// Longer than the twelve characters an identity password needs, so tests about other things are
// not stopped by that rule.
constexpr std::string_view kPassword = "haslo tozsamosci 1";
constexpr std::string_view kOldPasswordVariable = "KOVRA_CLI_KEYS_TEST_OLD";

// Identity commands with cheap Argon2id and typed answers taken from a list; every prompt is
// remembered.
class CliIdentityTest : public ::testing::Test {
 protected:
  // The authenticator and the variable belong to the whole process, so one left behind would
  // change the outcome of the next test.
  void TearDown() override {
    fido2_testing::remove_software_authenticator();
    set_environment_variable(kOldPasswordVariable, std::nullopt);
  }

  // The action word travels as the first path and the file as the second, so options({"new",
  // file}) stands for "identity new file".
  CliOptions options(std::initializer_list<std::string_view> paths) {
    CliOptions made;
    made.command = "identity";
    for (const std::string_view p : paths) made.paths.push_back(path_from_utf8(p));
    return made;
  }

  // Each call replaces the queue of answers, while prompts_ keeps growing across calls until a
  // test clears it.
  CommandResult run(CliOptions& options, CapturedOutput& captured, std::deque<std::string> answers = {}) {
    answers_ = std::move(answers);
    IdentityCommandSettings settings;
    settings.argon2 = testing::kTestArgon2;
    // The prompt never blocks: when the queue is empty it answers with an empty string. An
    // unexpected question therefore shows up in prompts_ or as a refusal instead of hanging the
    // test.
    settings.prompt = [this](std::string_view prompt) -> Result<SecretBuffer> {
      prompts_.emplace_back(prompt);
      const std::string answer = answers_.empty() ? "" : answers_.front();
      // The answer was copied out above, because pop_front destroys the element.
      if (!answers_.empty()) answers_.pop_front();
      return secret_from_slice(std::as_bytes(std::span(answer.data(), answer.size())));
    };
    return run_identity_command(options, captured.output, settings);
  }

  // Gives the error message, or "(ran)" when the command succeeded, so a missing refusal shows as
  // a readable mismatch.
  std::string refusal(CliOptions& options, std::deque<std::string> answers = {}) {
    CapturedOutput captured;
    const auto result = run(options, captured, std::move(answers));
    return result ? "(ran)" : result.error().message();
  }
  // Lets a test pass options(...) directly, as run needs an lvalue. The named parameter is itself
  // an lvalue, so this calls the overload above and does not recurse.
  std::string refusal(CliOptions&& options, std::deque<std::string> answers = {}) {
    return refusal(options, std::move(answers));
  }

  // identity new for "Anna Lis" into `file`.
  void make_identity(const path& file, bool fido = false) {
    // The password is queued twice because the command asks for it and then for its repetition.
    // Both questions stay in prompts_.
    CliOptions made = options({"new", path_to_utf8(file)});
    made.name = "Anna Lis";
    made.fido = fido;
    CapturedOutput captured;
    const auto result = run(made, captured, {std::string(kPassword), std::string(kPassword)});
    ASSERT_TRUE(result) << result.error().message();
  }

  // The round trip packs through the real program.
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::TempTree tree_{"cli-identity"};
  std::deque<std::string> answers_;
  std::vector<std::string> prompts_;
};

// The existing file is given without a name and the refusal is about the file, so that check comes
// first. None of the first four refusals may ask for a password.
TEST_F(CliIdentityTest, NewRefusesInOrderBeforeAskingAnything) {
  const path taken = tree_.file("taken.kvid", "x");
  EXPECT_EQ(refusal(options({"new"})), "Podaj plik tozsamosci.");
  EXPECT_EQ(refusal(options({"create", "x.kvid"})), "Uzycie: identity new|passwd|export|show <plik>");
  EXPECT_EQ(refusal(options({"new", path_to_utf8(taken)})), "Plik " + path_to_utf8(taken) + " juz istnieje.");
  EXPECT_EQ(refusal(options({"new", path_to_utf8(tree_.at("a.kvid"))})), "Podaj nazwe: --name \"Anna Lis\".");
  EXPECT_TRUE(prompts_.empty());
  // From here on the options are complete, so only the typed passwords can stop the command.
  CliOptions short_password = options({"new", path_to_utf8(tree_.at("a.kvid"))});
  short_password.name = "Anna";
  // Eleven characters, one too few. The repetition is asked for all the same, as the four recorded
  // prompts of these two runs show.
  EXPECT_EQ(refusal(short_password, {"12345678901", "12345678901"}), "Haslo tozsamosci musi miec co najmniej 12 znakow.");
  // Both have the required twelve characters and differ in the last one, so only the comparison
  // can refuse them.
  EXPECT_EQ(refusal(short_password, {"123456789012", "123456789013"}), "Hasla sie roznia.");
  EXPECT_EQ(prompts_, (std::vector<std::string>{"Nowe haslo tozsamosci: ", "Powtorz haslo: ", "Nowe haslo tozsamosci: ",
                                                "Powtorz haslo: "}));
  EXPECT_FALSE(exists_on_disk(tree_.at("a.kvid")));
  // Twelve characters pass, Polish letters counted once each.
  const std::string polish = "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";
  // The string holds twelve letters of two bytes each. This run creates a.kvid, so it has to come
  // after the check that the refused runs left no file.
  EXPECT_EQ(refusal(short_password, {polish, polish}), "(ran)");
}

TEST_F(CliIdentityTest, NewShowExportAndOverwrite) {
  const path file = tree_.at("anna.kvid");
  CliOptions made = options({"new", path_to_utf8(file)});
  made.name = "Anna Lis";
  CapturedOutput captured;
  ASSERT_TRUE(run(made, captured, {std::string(kPassword), std::string(kPassword)}));
  // Reads the public key out of the identity file without its password.
  const auto key = load_public_key_file(file);
  ASSERT_TRUE(key);
  const std::string summary = "Nazwa: Anna Lis\nOdcisk: " + fingerprint_text(*key) + "\n";
  EXPECT_EQ(captured.out.text(), summary + "Utworzono tozsamosc: " + path_to_utf8(file) +
                                     " - przechowuj ja i haslo osobno, bez nich nie otworzysz archiwow dla siebie.\n");

  CliOptions exported = options({"export", path_to_utf8(file)});
  // Exporting needs an explicit output file; the same options succeed once it is set.
  EXPECT_EQ(refusal(exported), "Podaj plik klucza publicznego: -o klucz.kvpub");
  exported.output = tree_.at("anna.kvpub");
  CapturedOutput export_output;
  // No answers are queued, since exporting does not need the password.
  ASSERT_TRUE(run(exported, export_output));
  EXPECT_EQ(export_output.out.text(),
            summary + "Zapisano klucz publiczny: " + path_to_utf8(tree_.at("anna.kvpub")) + " - przekaz go nadawcom.\n");

  // The identity holds private keys: only its owner may read it. Windows keeps the owner in the
  // file's access list, which the permission bits do not show.
  if (!running_on_windows()) {
    // The mask drops the set-id and sticky bits, and what remains must be exactly read and write
    // for the owner.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  // An identity and its exported key must show the same name and fingerprint. The comparison is
  // between parsed objects, so the order of keys does not matter here.
  for (const path& shown : {file, tree_.at("anna.kvpub")}) {
    CliOptions show = options({"show", path_to_utf8(shown)});
    CapturedOutput show_output(true);
    ASSERT_TRUE(run(show, show_output));
    EXPECT_EQ(json::parse(show_output.out.text()), (json{{"command", "identity"},
                                                         {"event", "result"},
                                                         {"ok", true},
                                                         {"name", "Anna Lis"},
                                                         {"fingerprint", fingerprint_text(*key)}}));
  }

  // --overwrite replaces the identity in one step; the old key is gone.
  made.overwrite = true;
  // Without the flag this run would be refused, because the file exists. The variable key still
  // holds the first public key, so the check below shows that a new pair was made.
  CapturedOutput again;
  ASSERT_TRUE(run(made, again, {std::string(kPassword), std::string(kPassword)}));
  EXPECT_NE(load_public_key_file(file), key);
}

TEST_F(CliIdentityTest, PasswdChangesThePasswordAndTheFido2Keys) {
  const path file = tree_.at("anna.kvid");
  make_identity(file);
  // Drops the two questions asked by make_identity, so the list holds only what passwd asks.
  prompts_.clear();
  CliOptions both = options({"passwd", path_to_utf8(file)});
  both.fido = true;
  both.remove_fido = true;
  EXPECT_EQ(refusal(both), "Podaj --fido albo --remove-fido, nie oba.");
  CliOptions missing_variable = options({"passwd", path_to_utf8(file)});
  missing_variable.old_password_env = std::string(kOldPasswordVariable);
  // The variable is not set at this point, and the command says so instead of falling back to a
  // prompt.
  EXPECT_EQ(refusal(missing_variable), "Brak zmiennej srodowiskowej " + std::string(kOldPasswordVariable) + ".");
  EXPECT_TRUE(prompts_.empty());

  fido2_testing::install_software_authenticator(std::make_shared<SoftwareAuthenticator>());
  const std::string next = "nowe haslo tozsamosci";
  CliOptions add = options({"passwd", path_to_utf8(file)});
  add.fido = true;
  CapturedOutput added;
  // The answers are the current password, the new one and its repetition, in the order of the
  // prompts checked below.
  const auto result = run(add, added, {std::string(kPassword), next, next});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(prompts_, (std::vector<std::string>{"Obecne haslo tozsamosci: ", "Nowe haslo tozsamosci: ", "Powtorz haslo: "}));
  EXPECT_NE(added.out.text().find("(kluczy FIDO2: 1)"), std::string::npos) << added.out.text();
  // The request to touch the key goes to the error stream, which keeps the normal output to the
  // result alone.
  EXPECT_EQ(added.err.text(), "Dotknij nowego klucza FIDO2 (rejestracja, a potem potwierdzenie)...\n");
  // The summary counts the FIDO2 keys of the file and needs no password: 1 now, and 0 after the
  // removal below.
  EXPECT_EQ(read_identity_summary(file), 1U);
  // The authenticator is still installed, so the refusal is due to the old password and not to a
  // missing key.
  EXPECT_EQ(unlock_identity_file(file, testing::test_password(kPassword), nullptr).error().kind(), ErrorKind::WrongPassword);
  ASSERT_TRUE(unlock_identity_file(file, testing::test_password(next), nullptr));

  ASSERT_TRUE(set_environment_variable(kOldPasswordVariable, next));
  CliOptions remove = options({"passwd", path_to_utf8(file)});
  remove.remove_fido = true;
  remove.old_password_env = std::string(kOldPasswordVariable);
  CapturedOutput removed(true);
  // Two answers suffice because the current password comes from the variable. The new password may
  // equal the current one.
  ASSERT_TRUE(run(remove, removed, {next, next}));
  EXPECT_EQ(json::parse(removed.out.text())["command"], "identity");  // one event, no text
  EXPECT_EQ(read_identity_summary(file), 0U);
  // Taken away before the last unlock, so its success proves that the password alone is enough
  // again.
  fido2_testing::remove_software_authenticator();
  ASSERT_TRUE(unlock_identity_file(file, testing::test_password(next), nullptr));
}

// The two unlock calls at the end are identical. Only the authenticator's presence changes between
// them, so it alone decides the outcome.
TEST_F(CliIdentityTest, NewWithFido2NeedsTheKeyToUnlock) {
  fido2_testing::install_software_authenticator(std::make_shared<SoftwareAuthenticator>());
  const path file = tree_.at("anna.kvid");
  CliOptions made = options({"new", path_to_utf8(file)});
  made.name = "Anna Lis";
  made.fido = true;
  CapturedOutput captured;
  ASSERT_TRUE(run(made, captured, {std::string(kPassword), std::string(kPassword)}));
  EXPECT_TRUE(captured.out.text().ends_with("Plik otworzysz tylko z tym kluczem FIDO2. Dodaj klucz zapasowy: identity passwd " +
                                            path_to_utf8(file) + " --fido\n"))
      << captured.out.text();
  EXPECT_EQ(read_identity_summary(file), 1U);
  ASSERT_TRUE(unlock_identity_file(file, testing::test_password(kPassword), nullptr));
  fido2_testing::remove_software_authenticator();
  EXPECT_FALSE(unlock_identity_file(file, testing::test_password(kPassword), nullptr));
}

TEST_F(CliIdentityTest, APublicKeyIsNoIdentityToChange) {
  const path file = tree_.at("anna.kvid");
  make_identity(file);
  CliOptions exported = options({"export", path_to_utf8(file)});
  exported.output = tree_.at("anna.kvpub");
  CapturedOutput captured;
  ASSERT_TRUE(run(exported, captured));
  const path kvpub = tree_.at("anna.kvpub");
  // The expected text comes from the program's own helpers, so this pins which error is chosen and
  // which file it names, not the wording.
  EXPECT_EQ(refusal(options({"passwd", path_to_utf8(kvpub)}), {std::string(kPassword)}),
            name_key_file_error("Plik tożsamości", kvpub, public_key_given_for_identity_error()).message());
}

// The whole road on the real program: an identity, its public key exported, an archive packed
// for it and opened with the identity.
TEST_F(CliIdentityTest, ExportedKeyPacksAnArchiveTheIdentityOpens) {
  const path identity = tree_.at("anna.kvid");
  make_identity(identity);
  tree_.file("source/list.txt", "tajne dane\n");
  // The programs started below inherit this variable and read the password from it, since nobody
  // can type an answer there.
  ASSERT_TRUE(set_environment_variable(kOldPasswordVariable, kPassword));
  const auto cli = [&](const std::string& args) { return testing::run_cli(tree_.root(), args); };
  const CliRun exported = cli("identity export " + quoted(identity) + " -o " + quoted(tree_.at("anna.kvpub")) + " --json");
  ASSERT_EQ(exported.exit_code, 0) << exported.out;
  // Packing needs only the public key; no identity or password is passed.
  const CliRun packed = cli("pack " + quoted(tree_.at("source")) + " -o " + quoted(tree_.at("a.kvip")) + " --to " +
                            quoted(tree_.at("anna.kvpub")));
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const CliRun unpacked = cli("unpack " + quoted(tree_.at("a.kvip")) + " -d " + quoted(tree_.at("unpacked")) + " --identity " +
                              quoted(identity) + " --password-env " + std::string(kOldPasswordVariable));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  // Comparing the contents shows that the archive was really decrypted and not merely accepted.
  EXPECT_EQ(testing::contents(tree_.at("unpacked/source/list.txt")), "tajne dane\n");
  // The public key where the identity belongs is refused with a message that says so.
  const CliRun wrong = cli("unpack " + quoted(tree_.at("a.kvip")) + " -d " + quoted(tree_.at("unpacked2")) + " --identity " +
                           quoted(tree_.at("anna.kvpub")) + " --password-env " + std::string(kOldPasswordVariable));
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("(.kvpub)"), std::string::npos) << wrong.err;
}

// An identity whose unlocking needs a FIDO2 key opens an archive packed for its exported public
// key only while the key is there.
TEST_F(CliIdentityTest, Fido2IdentityOpensAnArchivePackedForItsExportedKey) {
  fido2_testing::install_software_authenticator(std::make_shared<SoftwareAuthenticator>());
  const path identity = tree_.at("anna.kvid");
  // The second argument registers the authenticator with the identity, so it must already be
  // installed.
  make_identity(identity, true);
  CliOptions exported = options({"export", path_to_utf8(identity)});
  exported.output = tree_.at("anna.kvpub");
  CapturedOutput captured;
  ASSERT_TRUE(run(exported, captured));
  const std::string kvpub = testing::read_whole_file(tree_.at("anna.kvpub"));
  // Parsed from the exported file and not from the identity, so the archive depends on what a
  // sender would receive. The span only points into kvpub, which has to stay alive during the
  // call.
  const auto public_key = parse_public_key_file(std::as_bytes(std::span(kvpub.data(), kvpub.size())));
  ASSERT_TRUE(public_key) << public_key.error().message();
  const path archive = tree_.at("a.kvip");
  testing::write_archive_file(archive, testing::build_test_archive({{"list.txt", "tajne dane\n"}},
                                                                   {.protection = testing::Protection::recipients,
                                                                    .recipients = {*public_key}}));
  // The archive is protected for recipients only, so the password passed below serves to unlock
  // the identity.
  const OpenFactors factors{.identity_file = identity};
  const auto opened = kvip_open_archive(archive, testing::test_password(kPassword), factors);
  EXPECT_TRUE(opened) << opened.error().message();
  fido2_testing::remove_software_authenticator();
  // Same archive, password and factors as in the successful call; only the authenticator is gone.
  EXPECT_FALSE(kvip_open_archive(archive, testing::test_password(kPassword), factors));
}

// These commands are tested only through the real program, in a temporary folder of each test's
// own.
class CliSecretsProgramTest : public ::testing::Test {
 protected:
  CliRun run(const std::string& args) { return testing::run_cli(tree_.root(), args); }
  testing::TempTree tree_{"cli-secrets"};
};

TEST_F(CliSecretsProgramTest, KeygenWritesSixtyFourFreshBytesOnce) {
  const path key = tree_.at("klucz.key");
  const CliRun made = run("keygen " + quoted(key));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "Utworzono plik-klucz: " + path_to_utf8(key) +
                          "\nPrzechowuj go osobno od archiwow (np. na pendrivie). Bez niego archiwum sie nie otworzy.\n");
  const std::string first = testing::contents(key);
  EXPECT_EQ(first.size(), kKeyFileBytes);
  // The flag that replaces an identity has no such effect for a key file: keygen still refuses,
  // and the bytes must stay as they were.
  const CliRun again = run("keygen " + quoted(key) + " --overwrite");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("Plik " + path_to_utf8(key) + " juz istnieje."), std::string::npos) << again.err;
  EXPECT_EQ(testing::contents(key), first);
  const CliRun other = run("keygen " + quoted(tree_.at("drugi.key")) + " --json");
  ASSERT_EQ(other.exit_code, 0);
  EXPECT_EQ(json::parse(other.out),
            (json{{"command", "keygen"}, {"event", "result"}, {"ok", true}, {"path", path_to_utf8(tree_.at("drugi.key"))}}));
  // A second key has to differ from the first, which a fixed or repeated output would not.
  EXPECT_NE(testing::contents(tree_.at("drugi.key")), first);
  EXPECT_NE(run("keygen a b").err.find("Podaj dokladnie jedno archiwum."), std::string::npos);
}

TEST_F(CliSecretsProgramTest, PassphraseWordCountsAndTheEntropyLine) {
  // The requested count is brought into the range 3 to 12: 1 becomes 3, 6 stays 6, and 40 becomes
  // 12.
  for (const auto& [asked, words] : {std::pair{1, 3}, {6, 6}, {40, 12}}) {
    const CliRun made = run("passphrase --words " + std::to_string(asked) + " --json");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_TRUE(made.out.ends_with("\n"));
    // Only the final newline is cut off. Even with --json the output is the bare phrase, so it is
    // not parsed.
    const std::string phrase = made.out.substr(0, made.out.size() - 1);
    // Words are joined by hyphens, so there is one more word than there are hyphens.
    EXPECT_EQ(static_cast<int>(std::count(phrase.begin(), phrase.end(), '-')) + 1, words) << phrase;
    // Each word counts for 11 bits, so 3 words give 33 and 12 give 132. The line goes to the error
    // stream, so a script that captures the output gets the phrase alone.
    EXPECT_EQ(made.err, "Entropia: " + std::to_string(11 * words) + " bitow\n");
  }
  EXPECT_DOUBLE_EQ(passphrase_entropy_bits(6), 66.0);
}

}  // namespace
}  // namespace kovra
