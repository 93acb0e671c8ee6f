/*
 * Checks what happens between asking for an archive and starting the work. A request goes through
 * its checks in a fixed order and ends in a message, a question or a start with the final path.
 * Answers are stored in the input and the whole check runs again after each, so the tests drive it
 * in a loop through a Fixture that stands in for the file system and the policy. The last two
 * tests cover the output path and the translation of screen choices into pack options.
 */
#include "gui/screens/pack/pack_check.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kovra::gui {
namespace {

constexpr std::string_view kGood = "Zielony-Parasol-77-Kot!";

// A pack of one folder into C:\out\dane with a good password; every test changes one thing.
struct Fixture {
  ScreenState state;
  PackChoices choices;
  PackCheckInput input;
  // The callbacks read this set and the refusal below at the time of the check, so a test can fill
  // them in after construction.
  std::set<std::string> existing;
  std::optional<std::string> refusal;
  // Holds the last request put to the policy, and stays empty if a check ends before reaching it.
  std::optional<PackPolicyRequest> asked_policy;

  Fixture() {
    input.source_count = 1;
    // The spaces around the path are deliberate: the expected output is the trimmed path with its
    // extension added.
    input.output_text = "  C:\\out\\dane  ";
    input.password = kGood;
    input.repeat = kGood;
    input.sfx_stub_present = true;
    // Both callbacks capture this, so a Fixture must stay where it was built. In a copy they would
    // still read and write the original's members.
    input.exists = [this](std::string_view path) { return existing.contains(std::string(path)); };
    input.policy_refusal = [this](const PackPolicyRequest& request) {
      asked_policy = request;
      return refusal;
    };
  }
  PackCheck check() { return check_pack_request(input, state, choices); }
  // Answers Yes to every question and returns the first check that is not one, with the
  // questions asked on the way.
  std::pair<PackCheck, std::vector<PackQuestion>> check_answering_yes() {
    std::vector<PackQuestion> asked;
    // The loop ends because a question answered Yes is not asked again. A check that ignored a
    // stored answer would hang the test here instead of failing it.
    for (;;) {
      PackCheck result = check();
      if (result.kind != PackCheck::Kind::Ask) return {result, asked};
      asked.push_back(result.question);
      // The answer goes into the input, which is where the next check looks for it.
      give_answer(input.answers, result.question);
    }
  }
};

TEST(PackCheck, RefusalsInTheirOrderWithTheirMessages) {
  struct Case {
    std::string_view name;
    std::function<void(Fixture&)> change;
    std::string_view message;
    // Set for the two messages that the user resolves by retyping the password: too short, and
    // fields that differ.
    bool focus_password;
  };
  // Several rows break two rules at once to fix which message wins. "no sources" also empties the
  // output path, and the TAR row has a password too short to pass. The four-character row uses
  // letters of two bytes each in UTF-8, 8 bytes in all, so a length counted in bytes would wrongly
  // accept it.
  const Case cases[] = {
      {"no sources", [](Fixture& f) { f.input.source_count = 0; f.input.output_text = ""; },
       "Nie wybrano plików do spakowania.", false},
      {"no output", [](Fixture& f) { f.input.output_text = "   "; }, "Podaj, gdzie zapisać archiwum.", false},
      {"tar with password, before the password is read",
       [](Fixture& f) { f.state.format = ArchiveFormat::TarGz; f.state.password_on = true; f.input.password = "abc"; },
       "Format TAR nie obsługuje hasła. Wybierz .kvip, ZIP albo 7z.", false},
      {"recipients outside the own format", [](Fixture& f) { f.state.format = ArchiveFormat::Zip; f.input.recipients = 1; },
       "Odbiorcy i podpis działają tylko w formacie .kvip - zmień format albo usuń odbiorców i podpis w Opcjach "
       "zaawansowanych.", false},
      {"signing outside the own format", [](Fixture& f) { f.state.format = ArchiveFormat::SevenZ; f.input.sign = true; },
       "Odbiorcy i podpis działają tylko w formacie .kvip - zmień format albo usuń odbiorców i podpis w Opcjach "
       "zaawansowanych.", false},
      {"key file with recipients",
       [](Fixture& f) { f.choices.key_file = "C:\\k"; f.input.recipients = 2; f.state.password_on = true; },
       "Odbiorcy nie łączą się z plikiem-kluczem ani kluczem FIDO2 - usuń drugi składnik albo odbiorców w Opcjach "
       "zaawansowanych.", false},
      {"key file without password, not a password message",
       [](Fixture& f) { f.choices.key_file = "C:\\k"; f.input.password = ""; },
       "Plik-klucz i klucz FIDO2 są dodatkiem do hasła - zaznacz „Zabezpiecz hasłem”.", false},
      {"FIDO2 without password", [](Fixture& f) { f.state.fido2 = true; },
       "Plik-klucz i klucz FIDO2 są dodatkiem do hasła - zaznacz „Zabezpiecz hasłem”.", false},
      {"recipients with password", [](Fixture& f) { f.input.recipients = 1; f.state.password_on = true; },
       "Archiwum dla odbiorców nie używa hasła - odznacz „Szyfruj hasłem” albo usuń odbiorców w Opcjach "
       "zaawansowanych.", false},
      {"identity missing", [](Fixture& f) { f.input.sign = true; f.input.identity_missing = "Wybierz tożsamość."; },
       "Wybierz tożsamość.", false},
      {"four characters, even when the repeat differs",
       [](Fixture& f) { f.state.password_on = true; f.input.password = "ąęść"; f.input.repeat = "x"; },
       "Hasło musi mieć co najmniej 5 znaków.", true},
      {"fields differ", [](Fixture& f) { f.state.password_on = true; f.input.repeat = "Zielony-Parasol-77-Kot"; },
       "Hasła się różnią.", true},
      {"stub missing", [](Fixture& f) { f.state.self_extracting = true; f.input.sfx_stub_present = false; },
       "Brak modułu SFX (kovra-sfx.exe) obok programu.", false},
      {"policy", [](Fixture& f) { f.refusal = "Zasady stanowiska: wymagane hasło."; },
       "Zasady stanowiska: wymagane hasło.", false},
  };
  // A new Fixture per row keeps one row's change and its stored answers out of the next.
  for (const Case& c : cases) {
    Fixture f;
    c.change(f);
    // Questions on the way are answered Yes, so a refusal that comes after a question is still
    // reached.
    const auto [result, asked] = f.check_answering_yes();
    EXPECT_EQ(result.kind, PackCheck::Kind::Message) << c.name;
    EXPECT_EQ(result.text, c.message) << c.name;
    EXPECT_EQ(result.focus_password, c.focus_password) << c.name;
  }
}

TEST(PackCheck, QuestionsComeInOrderAndNoStopsQuietly) {
  Fixture f;
  f.state.password_on = true;
  f.state.delete_sources = true;
  // Both fields must match, or the check would stop at the message about differing passwords
  // before it judged the strength.
  f.input.password = f.input.repeat = "abcdefgh";
  // The typed path has no extension, so this entry is found only if existence is tested on the
  // final path.
  f.existing.insert("C:\\out\\dane.kvip");
  const PackCheck first = f.check();
  ASSERT_EQ(first.kind, PackCheck::Kind::Ask);
  EXPECT_EQ(first.title, "Kovra");
  EXPECT_EQ(first.text, "Plik C:\\out\\dane.kvip już istnieje. Zastąpić go?");
  const auto [result, asked] = f.check_answering_yes();
  // The order matters to the user: replacing the target is settled first and deleting the sources
  // last.
  EXPECT_EQ(asked, (std::vector{PackQuestion::ReplaceTarget, PackQuestion::WeakPassword, PackQuestion::DeleteSources}));
  ASSERT_EQ(result.kind, PackCheck::Kind::Start);
  EXPECT_EQ(result.output, "C:\\out\\dane.kvip");
  // Follows from the Yes to the replace question; the target is still in the set of existing
  // files.
  EXPECT_TRUE(result.overwrite);
  // The policy must have been consulted before the start, and it sees the password and the
  // deletion choice. ASSERT guards the dereferences that follow.
  ASSERT_TRUE(f.asked_policy);
  EXPECT_EQ(f.asked_policy->password, "abcdefgh");
  EXPECT_TRUE(f.asked_policy->delete_sources);

  Fixture weak;
  weak.state.password_on = true;
  // Nothing exists at the target and no deletion is chosen, so the weak password is the first
  // question here.
  weak.input.password = weak.input.repeat = "aaaaaaaa";
  const PackCheck question = weak.check();
  EXPECT_EQ(question.title, "Słabe hasło");
  EXPECT_EQ(question.text, "Hasło jest słabe i może zostać odgadnięte. Mimo to zaszyfrować archiwum tym hasłem?");

  // The delete question comes before the missing stub is noticed.
  Fixture stub;
  stub.state.self_extracting = stub.state.delete_sources = true;
  stub.input.sfx_stub_present = false;
  EXPECT_EQ(stub.check().question, PackQuestion::DeleteSources);
  EXPECT_EQ(stub.check_answering_yes().first.text, "Brak modułu SFX (kovra-sfx.exe) obok programu.");
}

TEST(PackCheck, OutputPathTakesTheChosenExtension) {
  struct Case {
    std::string_view typed;
    ArchiveFormat format;
    bool sfx;
    std::string_view path;
  };
  // An extension that already fits keeps its spelling, as out.ZIP does, and one that does not is
  // replaced whole, so .tar.gz becomes .7z. Self-extraction overrides the format's own extension
  // and gives .exe.
  for (const Case& c : {Case{"C:\\a\\out", ArchiveFormat::Zip, false, "C:\\a\\out.zip"}, Case{"C:\\a\\out.ZIP", ArchiveFormat::Zip, false, "C:\\a\\out.ZIP"},
                        Case{"C:\\a\\out.tar.gz", ArchiveFormat::SevenZ, false, "C:\\a\\out.7z"},
                        Case{"C:\\a\\out.kvip", ArchiveFormat::Kovra, true, "C:\\a\\out.exe"},
                        Case{" C:\\a\\x.TAR.ZST ", ArchiveFormat::TarZst, false, "C:\\a\\x.TAR.ZST"}}) {
    ScreenState state;
    state.format = c.format;
    state.self_extracting = c.sfx;
    EXPECT_EQ(pack_output_path(c.typed, state), c.path) << c.typed;
  }
}

TEST(PackCheck, OptionsFollowTheChoices) {
  struct Case {
    ArchiveFormat format;
    std::uint8_t cipher;
    bool password;
    bool recipients;
    CipherSuite suite;
    Argon2Params kdf;  // the strong setting is asked for in every case
  };
  // The stronger key derivation takes effect in the first row alone, where the own format meets a
  // password. With recipients in place of a password it stays at the default. With neither, the
  // suite is None whatever cipher is selected, since there is nothing to encrypt with.
  for (const Case& c : {Case{ArchiveFormat::Kovra, 5, true, false, CipherSuite::Cascade3, kStrongPackArgon2},
                        Case{ArchiveFormat::Zip, 1, true, false, CipherSuite::Aes256, kDefaultPackArgon2},
                        Case{ArchiveFormat::SevenZ, 1, true, false, CipherSuite::Aes256, kDefaultPackArgon2},
                        Case{ArchiveFormat::Kovra, 0, false, true, CipherSuite::Cascade, kDefaultPackArgon2},
                        Case{ArchiveFormat::Kovra, 4, false, true, CipherSuite::Serpent, kDefaultPackArgon2},
                        Case{ArchiveFormat::Kovra, 3, false, false, CipherSuite::None, kDefaultPackArgon2},
                        Case{ArchiveFormat::Tar, 1, false, false, CipherSuite::None, kDefaultPackArgon2}}) {
    ScreenState state;
    state.format = c.format;
    state.cipher = c.cipher;
    state.password_on = c.password;
    state.stronger_protection = true;
    PackOptionInput input;
    if (c.password) input.password = secret_from_slice(std::as_bytes(std::span(kGood)));
    input.has_recipients = c.recipients;
    // The input is moved in together with its secret, so the checks below compare with the row and
    // not with the input.
    const PackOptions options = pack_options_for(state, {}, std::move(input));
    EXPECT_EQ(options.suite, c.suite) << int(c.format) << int(c.cipher);
    EXPECT_EQ(options.kdf, c.kdf) << int(c.format);
    EXPECT_EQ(options.password.has_value(), c.password);
    // 4 MiB, that is 4 * 1,048,576, in every row whatever the format.
    EXPECT_EQ(options.block_size, 4'194'304u);
  }
  ScreenState own;
  // The format keeps its default, which is the own one, so the stub, the padding and the key file
  // all take effect.
  own.self_extracting = own.size_padding = own.delete_sources = own.secure_deletion = true;
  own.part_size = kEmailPartSize;
  own.level = 3;
  PackChoices with_key;
  with_key.key_file = "C:\\k.bin";
  PackOptionInput replacing;
  replacing.overwrite = true;
  replacing.sfx_stub = "C:\\p\\kovra-sfx.exe";
  // This step translates and does not judge: a key file without a password passes here, while
  // check_pack_request refuses it.
  PackOptions options = pack_options_for(own, with_key, std::move(replacing));
  EXPECT_EQ(options.sfx_stub, std::filesystem::path("C:\\p\\kovra-sfx.exe"));
  EXPECT_TRUE(options.padding);
  EXPECT_TRUE(options.factors.key_file.has_value());
  // Deletion and secure deletion are separate switches on the screen, and the two together become
  // the single value Wipe.
  EXPECT_EQ(options.delete_sources, DeleteSources::Wipe);
  EXPECT_EQ(options.level, CompressionLevel::Max);
  EXPECT_EQ(options.volume_size, kEmailPartSize);
  EXPECT_TRUE(options.overwrite);
  // The same choices with a different format: whatever ZIP cannot carry is dropped without an
  // error, even though the stub path is supplied again.
  ScreenState zip = own;
  zip.format = ArchiveFormat::Zip;
  // A fresh input, because the earlier one was moved from.
  PackOptionInput with_stub;
  with_stub.sfx_stub = "C:\\p\\kovra-sfx.exe";
  options = pack_options_for(zip, with_key, std::move(with_stub));
  EXPECT_FALSE(options.sfx_stub || options.padding || options.factors.key_file);
}

}  // namespace
}  // namespace kovra::gui
