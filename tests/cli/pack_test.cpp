/*
 * Checks how the pack command turns its options into a plan: format, output path, cipher suite,
 * password and recipients, or a refusal with its message. plan_pack gets a prompt callback and a
 * flag for whether a person sits at a terminal; the tests feed it queued answers and count the
 * questions, so no real terminal is needed. The sources and the key file named here are never
 * created, yet plans succeed, so planning has to work without opening them. A recipient's public
 * key is the exception and is written to disk first.
 */
#include "cli/pack.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "core/base/text.hpp"
#include "core/crypto/pubkey.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using std::filesystem::path;

// The prompt holds references to both arguments, so they must outlive it. Answers are handed out
// in order, and once they run out each further question gets an empty secret and still counts in
// asked.
SecretPrompt answering(std::deque<std::string>& answers, int& asked) {
  return [&answers, &asked](std::string_view) -> Result<SecretBuffer> {
    ++asked;
    // Copied before pop_front, which destroys the element that front refers to.
    const std::string answer = answers.empty() ? "" : answers.front();
    if (!answers.empty()) answers.pop_front();
    return secret_from_slice(std::as_bytes(std::span(answer.data(), answer.size())));
  };
}

CliOptions pack_options(std::initializer_list<std::string_view> paths) {
  CliOptions options;
  options.command = "pack";
  for (const std::string_view p : paths) options.paths.push_back(path_from_utf8(p));
  return options;
}

// Plans with no answers ready, as if at a terminal. An unexpected success returns "(planned)", so
// the comparison fails with readable text instead of reaching for an error that is not there.
std::string refusal(CliOptions options) {
  std::deque<std::string> answers;
  int asked = 0;
  const auto plan = plan_pack(options, answering(answers, asked), true);
  return plan ? "(planned)" : plan.error().message();
}

TEST(CliPackTest, FormatFromOutputName) {
  // Case is ignored, and a compressed tar needs both endings after a name: "notes.gz" lacks .tar,
  // and "tar.gz" has nothing before it, so neither is a format. Earlier dots do not matter, as in
  // "x.backup.tar.xz".
  const std::pair<std::string_view, std::optional<ArchiveFormat>> names[] = {
      {"x.zip", ArchiveFormat::Zip},          {"dir/x.TAR.GZ", ArchiveFormat::TarGz},
      {"x.tgz", ArchiveFormat::TarGz},        {"x.tar.zst", ArchiveFormat::TarZst},
      {"x.7z", ArchiveFormat::SevenZ},        {"x.kvip", ArchiveFormat::Kovra},
      {"x.tar", ArchiveFormat::Tar},          {"notes.gz", std::nullopt},
      {"x.tar.rar", std::nullopt},            {"tar.gz", std::nullopt},
      {"noext", std::nullopt},                {"x.backup.tar.xz", ArchiveFormat::TarXz},
  };
  for (const auto& [name, format] : names) EXPECT_EQ(format_from_extension(path_from_utf8(name)), format) << name;
}

TEST(CliPackTest, DefaultOutputBesideTheFirstSource) {
  const std::vector<path> one_file = {path("docs") / "report.pdf"};
  EXPECT_EQ(default_pack_output(one_file, ArchiveFormat::Kovra, false), path("docs") / "report.kvip");
  const std::vector<path> folder = {path("photos")};
  EXPECT_EQ(default_pack_output(folder, ArchiveFormat::TarGz, false), path("photos.tar.gz"));
  // The trailing slash makes filename() empty, so the name has to come from the part before it.
  const std::vector<path> folder_with_slash = {path("x") / "photos" / ""};
  EXPECT_EQ(default_pack_output(folder_with_slash, ArchiveFormat::Zip, false), path("x") / "photos.zip");
  // Several sources take the name of the folder that holds them, and the archive goes inside it.
  // The loose files below have no such folder and fall back to "archiwum".
  const std::vector<path> two_files = {path("dane") / "a.txt", path("dane") / "b.txt"};
  EXPECT_EQ(default_pack_output(two_files, ArchiveFormat::Kovra, false), path("dane") / "dane.kvip");
  const std::vector<path> two_loose = {path("a.txt"), path("b.txt")};
  // The last argument replaces the format's own extension with .exe.
  EXPECT_EQ(default_pack_output(two_loose, ArchiveFormat::Kovra, true), path("archiwum.exe"));
  // A leading dot starts a name, not an extension; treating it as one would leave nothing before
  // .kvip.
  const std::vector<path> hidden = {path(".bashrc")};
  EXPECT_EQ(default_pack_output(hidden, ArchiveFormat::Kovra, false), path(".bashrc.kvip"));
}

TEST(CliPackTest, CipherSuiteChoice) {
  using S = CipherSuite;
  EXPECT_EQ(choose_pack_suite(std::nullopt, true, false, ArchiveFormat::Kovra), S::Cascade);
  EXPECT_EQ(choose_pack_suite(S::None, true, false, ArchiveFormat::Kovra), S::None);
  // With both flags false there is nothing to encrypt with, so even a chosen Serpent becomes None.
  // With either flag set, a choice is kept, None included.
  EXPECT_EQ(choose_pack_suite(S::Serpent, false, false, ArchiveFormat::Kovra), S::None);
  EXPECT_EQ(choose_pack_suite(std::nullopt, false, true, ArchiveFormat::Kovra), S::Cascade);
  EXPECT_EQ(choose_pack_suite(S::None, false, true, ArchiveFormat::Kovra), S::None);
  EXPECT_EQ(choose_pack_suite(S::None, false, true, ArchiveFormat::Zip), S::None);
  // Without a choice the default depends on the format: Aes256 here, Cascade for .kvip.
  EXPECT_EQ(choose_pack_suite(std::nullopt, false, true, ArchiveFormat::SevenZ), S::Aes256);
  EXPECT_EQ(choose_pack_suite(S::Twofish, false, true, ArchiveFormat::Zip), S::Twofish);
}

TEST(CliPackTest, RefusalsComeBeforeAnythingIsRead) {
  EXPECT_EQ(refusal(pack_options({})), "Podaj pliki lub foldery do spakowania.");
  CliOptions generated = pack_options({"a"});
  generated.generated_password = true;
  EXPECT_EQ(refusal(std::move(generated)),
            "--generate-password dziala tylko z poleceniem send; dla pack podaj haslo przez --password-stdin, "
            "--password-env albo --password-prompt.");
  // Two options here need .kvip and the format is Zip; the expected message fixes that
  // --strong-kdf is checked first.
  CliOptions strong = pack_options({"a"});
  strong.strong_kdf = true;
  strong.custody_report = true;
  strong.format = ArchiveFormat::Zip;
  EXPECT_EQ(refusal(std::move(strong)), "--strong-kdf dziala tylko z formatem .kvip");
  CliOptions custody = pack_options({"a"});
  custody.custody_report = true;
  // No format is set, so the refusal shows that it is taken from the output name before the check.
  custody.output = path("x.7z");
  EXPECT_EQ(refusal(std::move(custody)), "--custody-report dziala tylko z formatem .kvip");
  CliOptions recipients = pack_options({"a"});
  recipients.to.push_back("k.kvpub");
  recipients.password_env = "X";
  EXPECT_EQ(refusal(std::move(recipients)), "--to (odbiorcy) nie laczy sie z haslem archiwum - wybierz jedno.");
  CliOptions recipients_generated = pack_options({"a"});
  recipients_generated.to.push_back("k.kvpub");
  // Alone, this option gets the --generate-password message above. Together with recipients, their
  // message wins, so that check must stay ahead.
  recipients_generated.generated_password = true;
  EXPECT_EQ(refusal(std::move(recipients_generated)),
            "--to (odbiorcy) nie laczy sie z haslem archiwum - wybierz jedno.");
}

TEST(CliPackTest, PasswordIsAskedOnlyWhenTheArchiveNeedsOne) {
  struct Case {
    std::function<void(CliOptions&)> set;
    int prompts;
    CipherSuite suite;
    ArchiveFormat format;
  };
  // Each row changes the same plain pack. A key file or --strong-kdf alone is enough to want a
  // password, asked twice because the plan is made as if at a terminal. With sfx the format is
  // Kovra although the output is named x.zip.
  const Case cases[] = {
      {[](CliOptions&) {}, 0, CipherSuite::None, ArchiveFormat::Kovra},
      {[](CliOptions& o) { o.keyfile = path("k.key"); }, 2, CipherSuite::Cascade, ArchiveFormat::Kovra},
      {[](CliOptions& o) { o.encrypt = CipherSuite::Twofish; }, 2, CipherSuite::Twofish, ArchiveFormat::Kovra},
      {[](CliOptions& o) { o.encrypt = CipherSuite::None; }, 0, CipherSuite::None, ArchiveFormat::Kovra},
      {[](CliOptions& o) { o.output = path("x.zip"); o.password_prompt = true; }, 2, CipherSuite::Aes256,
       ArchiveFormat::Zip},
      {[](CliOptions& o) { o.output = path("x.zip"); o.sfx = true; }, 0, CipherSuite::None, ArchiveFormat::Kovra},
      {[](CliOptions& o) { o.strong_kdf = true; }, 2, CipherSuite::Cascade, ArchiveFormat::Kovra},
  };
  for (const Case& c : cases) {
    CliOptions options = pack_options({"a.txt"});
    c.set(options);
    std::deque<std::string> answers = {"sekret", "sekret"};
    int asked = 0;
    const auto plan = plan_pack(options, answering(answers, asked), true);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(asked, c.prompts);
    // A password is in the plan exactly when one was asked for.
    EXPECT_EQ(plan->password.has_value(), c.prompts > 0);
    EXPECT_EQ(plan->suite, c.suite);
    EXPECT_EQ(plan->format, c.format);
  }
}

// A suite chosen for an archive made for recipients applies to it; nobody is asked for a password.
TEST(CliPackTest, RecipientsWithAChosenSuiteNeedNoPassword) {
  const testing::ScratchDir dir;
  const path kvpub = dir.path() / "jan.kvpub";
  const auto image = encode_public_key_file(testing::test_identity_keys("Jan", 1).public_key);
  testing::write_whole_file(kvpub, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  // None of these is Cascade, the default when nothing is chosen, so a dropped choice would show.
  for (const CipherSuite suite : {CipherSuite::Aes256, CipherSuite::Serpent, CipherSuite::Cascade3}) {
    CliOptions options = pack_options({"a.txt"});
    options.to.push_back(kvpub);
    options.encrypt = suite;
    // Answers are ready although none should be needed: a stray question would then succeed and be
    // caught by the count.
    std::deque<std::string> answers = {"sekret", "sekret"};
    int asked = 0;
    const auto plan = plan_pack(options, answering(answers, asked), true);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(plan->password.has_value());
    EXPECT_EQ(plan->suite, suite);
    EXPECT_EQ(plan->recipients.size(), 1U);
  }
}

// A script that pipes the password the archive needs gives it once; a person types it twice.
TEST(CliPackTest, AnAskedPasswordIsConfirmedOnlyAtATerminal) {
  for (const bool at_terminal : {true, false}) {
    CliOptions options = pack_options({"a.txt"});
    options.keyfile = path("k.key");
    // The answers differ on purpose. At a terminal both are read and the mismatch refuses the
    // plan; from a script only "sekret" is read, so the plan succeeds and "inne" is never
    // compared.
    std::deque<std::string> answers = {"sekret", "inne"};
    int asked = 0;
    const auto plan = plan_pack(options, answering(answers, asked), at_terminal);
    EXPECT_EQ(asked, at_terminal ? 2 : 1);
    EXPECT_EQ(plan.has_value(), !at_terminal) << at_terminal;
  }
}

TEST(CliPackTest, ANewPasswordTypedTwiceMustMatch) {
  CliOptions options = pack_options({"a.txt"});
  options.keyfile = path("k.key");
  // Same length and same letters with two swapped, so only a comparison of the content tells them
  // apart.
  std::deque<std::string> answers = {"sekret", "sekert"};
  int asked = 0;
  const auto plan = plan_pack(options, answering(answers, asked), true);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(), "Hasla sie roznia.");
}

}  // namespace
}  // namespace kovra
