/*
 * Exercises the logic behind the identity and recipient screens without opening a window: the
 * recipient list, the key files it reads, the signing choices, the form checks and the Polish
 * texts shown. Keys are built from a name and a seed, so repeating the pair gives an equal key.
 * Tests that need files write them into a scratch folder and read them back through the code under
 * test. Many expectations compare whole sentences, so a change of wording has to be made here too.
 */
#include "gui/flows/identity_state.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/crypto/identity.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

using testing::kTestArgon2;
using testing::test_identity;
using testing::test_identity_keys;
using testing::test_password;

PublicKey key_of(std::string_view name, std::uint8_t seed) { return test_identity_keys(name, seed).public_key; }

// The stream is a temporary that is destroyed at the end of the statement, so the bytes are
// flushed and the file is closed before the caller reads it back.
void write_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The same key twice is one recipient; the same keys under another name are another; the 33rd
// is dropped.
TEST(IdentityState, RecipientListRules) {
  std::vector<PublicKey> list;
  EXPECT_EQ(add_recipient(list, key_of("Anna", 1)), RecipientAdded::Added);
  EXPECT_EQ(add_recipient(list, key_of("Anna", 1)), RecipientAdded::Duplicate);
  // Only the name differs from the first entry, so the comparison behind Duplicate has to take the
  // name into account and not just the key material.
  PublicKey renamed = key_of("Anna", 1);
  renamed.name = "Anna Lis";
  EXPECT_EQ(add_recipient(list, renamed), RecipientAdded::Added);
  // Two entries exist already and seed 1 is taken, so the loop starts at 2. With room for 32 it
  // adds 30 keys, seeds 2 to 31. Seed 200 lies outside that range, so the refusal after the loop
  // comes from the full list and not from a duplicate.
  for (std::uint8_t seed = 2; list.size() < kMaxRecipients; ++seed) {
    ASSERT_EQ(add_recipient(list, key_of("Osoba", seed)), RecipientAdded::Added);
  }
  EXPECT_EQ(add_recipient(list, key_of("Ostatni", 200)), RecipientAdded::ListFull);
  EXPECT_EQ(list.size(), kMaxRecipients);
}

// A public-key file is read; an oversized file, an identity file and a missing one are refused
// with the error the recipients' message box shows.
TEST(IdentityState, RecipientFiles) {
  const testing::ScratchDir scratch;
  const PublicKey anna = key_of("Anna", 1);
  const auto kvpub = scratch.path() / "anna.kvpub";
  ASSERT_TRUE(export_public_key(anna, kvpub));
  const auto read = read_recipient_key(kvpub);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, anna);

  const auto big = scratch.path() / "duzy.kvpub";
  std::vector<std::byte> image = encode_public_key_file(anna);
  // The image begins as a valid key file and is padded with zero bytes to one byte over the size
  // limit, so its opening bytes alone give no reason to refuse it.
  image.resize(kIdentityFileMaxSize + 1);
  write_bytes(big, image);
  const auto kvid = scratch.path() / "anna.kvid";
  // This is a well-formed identity file, so it is refused for being the wrong kind of file and not
  // for being damaged.
  ASSERT_TRUE(write_password_identity(test_identity("Anna", 1), kvid, test_password("dwanascie-znakow"), kTestArgon2));

  struct Case {
    std::filesystem::path path;
    ErrorKind kind;
    std::string_view text;
  };
  // The text only has to occur somewhere in the message. An empty text is found in any string, so
  // the row for the missing file checks the error kind alone.
  for (const Case& c : {Case{big, ErrorKind::Corrupted, "to nie jest klucz publiczny Kovra (.kvpub)"},
                        Case{kvid, ErrorKind::Corrupted, "klucz publiczny"},
                        Case{scratch.path() / "brak.kvpub", ErrorKind::Io, ""}}) {
    const auto refused = read_recipient_key(c.path);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.path;
    EXPECT_NE(refused.error().message().find(c.text), std::string::npos) << refused.error().message();
  }
}

TEST(IdentityState, SummaryLine) {
  EXPECT_EQ(recipients_summary_text({}, std::nullopt), "Brak - archiwum chroni hasło z sekcji „Ochrona”.");
  const PublicKey anna = key_of("Anna", 1);
  const PublicKey jan = key_of("Jan", 2);
  // With recipients present the line says the password is not used, while without them it says the
  // password protects the archive. The signature part is added after two spaces in either case,
  // and the names keep the order of the list.
  EXPECT_EQ(recipients_summary_text({anna, jan}, std::string("Ewa")),
            "Tylko dla: Anna (" + fingerprint_text(anna) + "), Jan (" + fingerprint_text(jan) +
                "). Hasło nie jest używane.  Podpis: Ewa.");
  EXPECT_EQ(recipients_summary_text({}, std::string("Ewa")),
            "Brak - archiwum chroni hasło z sekcji „Ochrona”.  Podpis: Ewa.");
}

// The identity chosen in this session wins over the path passed as the second argument, which is
// only a fallback. With both empty there is no identity at all, not an empty path.
TEST(IdentityState, IdentityForOpening) {
  IdentityChoices choices;
  EXPECT_EQ(identity_for_opening(choices, ""), std::nullopt);
  EXPECT_EQ(identity_for_opening(choices, "moja.kvid"), std::filesystem::path("moja.kvid"));
  choices.open_identity = "wybrana.kvid";
  EXPECT_EQ(identity_for_opening(choices, "moja.kvid"), std::filesystem::path("wybrana.kvid"));
  EXPECT_EQ(identity_for_opening(choices, ""), std::filesystem::path("wybrana.kvid"));
}

// Signing: off asks nothing; on needs an identity, then its password.
TEST(IdentityState, SigningDecisions) {
  const std::string no_identity = "Najpierw utwórz albo wskaż swoją tożsamość: Narzędzia → Moja tożsamość.";
  const std::string no_password = "Wpisz hasło tożsamości, aby podpisać archiwum (Opcje zaawansowane).";
  struct Case {
    bool sign, identity, password_empty;
    std::optional<std::string> text;
  };
  // The missing identity is reported before the missing password: the row with neither gets the
  // identity text. With signing off, nothing is asked even though both are missing.
  for (const Case& c : {Case{false, false, true, std::nullopt}, Case{true, false, false, no_identity},
                        Case{true, false, true, no_identity}, Case{true, true, true, no_password},
                        Case{true, true, false, std::nullopt}}) {
    EXPECT_EQ(identity_missing_text(c.sign, c.identity, c.password_empty), c.text)
        << c.sign << c.identity << c.password_empty;
  }
  // The first argument says whether signing is on now and the second whether there is an identity.
  // Turning off works without an identity; only turning on needs one.
  EXPECT_EQ(sign_toggle(true, true), SignToggle::TurnOff);
  EXPECT_EQ(sign_toggle(true, false), SignToggle::TurnOff);
  EXPECT_EQ(sign_toggle(false, true), SignToggle::TurnOn);
  EXPECT_EQ(sign_toggle(false, false), SignToggle::NeedIdentity);
}

// What the screen shows with no identity, an identity file (plain, strong, with FIDO2 keys), a
// public-key file and an unreadable file, in each form.
TEST(IdentityState, ScreenView) {
  // The last argument has two layers: nullopt means that no file was chosen, while a Result
  // holding an error means that a chosen file could not be read. The two give different
  // descriptions.
  const IdentityView none = identity_view(false, "", std::nullopt);
  EXPECT_EQ(none.description, "Nie wybrano tożsamości. Utwórz nową poniżej albo wskaż istniejący plik .kvid.");
  EXPECT_FALSE(none.export_enabled);
  EXPECT_EQ(none.heading, "Nowa tożsamość");
  EXPECT_EQ(none.password_label, "Hasło");
  EXPECT_EQ(none.action, "Utwórz i zapisz…");
  EXPECT_EQ(none.fido2_toggle, "Chroń także kluczem FIDO2 (np. YubiKey)");
  EXPECT_TRUE(none.advice.starts_with("Hasło: co najmniej 12 znaków."));

  const PublicKey anna = key_of("Anna", 1);
  struct Case {
    std::optional<IdentityProtection> protection;
    bool change;
    std::string protection_line;
    std::string toggle;
    std::uint32_t keys;
  };
  const std::string plain = "Ochrona: hasło (zwykła ochrona - „Zmień hasło lub ochronę…” ją wzmocni).";
  // The toggle's label depends on the form first: outside the change form it stays "Chroń także…"
  // even for an identity with one key. In the change form, no keys gives "Dodaj klucz…" and two
  // keys give "Dodaj kolejny…". The advice to strengthen the protection appears for a plain
  // password without keys, but not for a plain password with two keys.
  for (const Case& c : {
           Case{IdentityProtection{0, false}, false, plain, "Chroń także kluczem FIDO2 (np. YubiKey)", 0},
           Case{IdentityProtection{0, true}, true, "Ochrona: mocne hasło.", "Dodaj klucz FIDO2 (np. YubiKey)", 0},
           Case{IdentityProtection{2, false}, true, "Ochrona: hasło i klucz FIDO2 (kluczy: 2).",
                "Dodaj kolejny klucz FIDO2 (zapasowy)", 2},
           Case{IdentityProtection{1, true}, false, "Ochrona: mocne hasło i klucz FIDO2 (kluczy: 1).",
                "Chroń także kluczem FIDO2 (np. YubiKey)", 1},
           Case{std::nullopt, true, "", "Dodaj klucz FIDO2 (np. YubiKey)", 0},  // a public-key file
       }) {
    const IdentityView view =
        identity_view(c.change, "C:\\klucze\\anna.kvid", Result<IdentityFacts>(IdentityFacts{anna, c.protection}));
    // A public-key file has an empty protection line but keeps its line break, so its description
    // shows a blank line between the fingerprint and the path.
    EXPECT_EQ(view.description, "Nazwa: Anna\r\nOdcisk: " + fingerprint_text(anna) + "\r\n" + c.protection_line +
                                    "\r\nPlik: C:\\klucze\\anna.kvid");
    EXPECT_TRUE(view.export_enabled);
    EXPECT_EQ(view.fido2_toggle, c.toggle);
    EXPECT_EQ(view.fido2_keys, c.keys);
    EXPECT_EQ(view.heading, c.change ? "Zmiana hasła i ochrony" : "Nowa tożsamość");
    EXPECT_EQ(view.password_label, c.change ? "Nowe hasło" : "Hasło");
    EXPECT_EQ(view.action, c.change ? "Zapisz zmiany" : "Utwórz i zapisz…");
  }

  // An unreadable file still yields a view: the description carries the path and the error's
  // message, and the key count falls back to 0.
  const IdentityView broken = identity_view(false, "x.kvid", Result<IdentityFacts>(std::unexpected(
                                                                 CoreError::corrupted("zly plik"))));
  EXPECT_EQ(broken.description, "Nie można odczytać x.kvid: " + CoreError::corrupted("zly plik").message());
  EXPECT_EQ(broken.fido2_keys, 0u);
}

// The facts come from the files themselves: the Argon2id memory decides "mocne" at exactly
// 1 GiB, and a public-key file has no protection line.
TEST(IdentityState, FactsReadFromFiles) {
  const testing::ScratchDir scratch;
  const UnlockedIdentity anna = test_identity("Anna", 1);
  struct Case {
    std::uint32_t memory;
    bool strong;
  };
  // The memory is counted in KiB, and 1 GiB is 1024 * 1024 = 1'048'576 KiB. The first row is one
  // KiB short of that and must not count as strong.
  for (const Case& c : {Case{1'048'575, false}, Case{1'048'576, true}}) {
    // The image is only parsed, never unlocked, so the header's parameters are what counts.
    auto image = encode_password_identity(anna, test_password("dwanascie-znakow"), kTestArgon2);
    ASSERT_TRUE(image);
    // Parsing the untouched image first shows that it was sound, so a later parse failure can only
    // come from the patched bytes.
    auto parsed = parse_identity_file(*image);
    ASSERT_TRUE(parsed);
    const auto file = scratch.path() / ("anna-" + std::to_string(c.memory) + ".kvid");
    // Argon2 parameters follow the version field: memory is the first little-endian u32.
    std::vector<std::byte> patched = *image;
    // The parameters start after the magic and a version field of two bytes.
    const std::size_t at = kIdentityMagic.size() + 2;
    // The low byte goes first: 1'048'576 is 0x00100000 and is written as 00 00 10 00, while
    // 1'048'575 is 0x000FFFFF and is written as FF FF 0F 00.
    for (std::size_t i = 0; i < 4; ++i) patched[at + i] = static_cast<std::byte>((c.memory >> (8 * i)) & 0xff);
    ASSERT_TRUE(parse_identity_file(patched)) << "the memory field is not where the test expects it";
    // Reading the value back proves that the patch hit the memory field. If the header layout
    // changes, the test stops here and does not go on to a misleading result about strength.
    ASSERT_EQ(parse_identity_file(patched)->argon2.memory_kib, c.memory);
    write_bytes(file, patched);
    // No password is passed: the key, the strength and the number of FIDO2 keys are read from a
    // file that stays locked.
    const auto facts = read_identity_facts(file);
    ASSERT_TRUE(facts) << facts.error().message();
    EXPECT_EQ(facts->key, anna.keys.public_key);
    ASSERT_TRUE(facts->protection);
    EXPECT_EQ(facts->protection->strong, c.strong);
    EXPECT_EQ(facts->protection->fido2_keys, 0u);
  }
  const auto kvpub = scratch.path() / "anna.kvpub";
  ASSERT_TRUE(export_public_key(anna.keys.public_key, kvpub));
  const auto facts = read_identity_facts(kvpub);
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->protection.has_value());
  EXPECT_FALSE(read_identity_facts(scratch.path() / "brak.kvid"));
}

// Turning one toggle on turns the other off, because adding a key and removing the keys cannot
// both be asked for. Turning the add toggle off again does not bring the remove toggle back, so
// both can be off.
TEST(IdentityState, FidoTogglesExcludeEachOther) {
  ScreenState state;
  toggle_add_fido2(state);
  EXPECT_TRUE(state.protect_with_fido2);
  toggle_remove_fido2(state);
  EXPECT_TRUE(state.remove_fido2);
  EXPECT_FALSE(state.protect_with_fido2);
  toggle_add_fido2(state);
  EXPECT_TRUE(state.protect_with_fido2);
  EXPECT_FALSE(state.remove_fido2);
  toggle_add_fido2(state);
  EXPECT_FALSE(state.protect_with_fido2);
  EXPECT_FALSE(state.remove_fido2);
}

TEST(IdentityState, FormChecks) {
  const std::string too_short = "Hasło tożsamości musi mieć co najmniej 12 znaków.";
  struct Case {
    std::string_view password, repeat;
    std::optional<std::string> text;
  };
  // Length is judged before equality: "jedenascie1" has 11 characters and also differs from its
  // repeat, yet only the length is reported. Length counts letters and not bytes, so 11 Polish
  // letters fail in spite of their 22 bytes, and 12 pass.
  for (const Case& c : {Case{"jedenascie1", "inne", too_short}, Case{"dwanascie-zn", "dwanascie-zx", "Hasła się różnią."},
                        Case{"żółćżółćżół", "żółćżółćżół", too_short},  // 11 letters in 22 bytes
                        Case{"żółćżółćżółć", "żółćżółćżółć", std::nullopt}}) {
    EXPECT_EQ(check_identity_password(c.password, c.repeat), c.text) << c.password;
  }
  EXPECT_EQ(identity_name("   ").message, "Wpisz nazwę (np. imię i nazwisko albo nazwę kancelarii).");
  // Spaces and tabs are cut from both ends, and the space between the words stays. A name made
  // only of spaces is left empty by this and gets the message above.
  const IdentityName named = identity_name("  Anna Lis \t");
  EXPECT_EQ(named.name, "Anna Lis");
  EXPECT_FALSE(named.message);

  struct Name {
    std::string_view typed, file;
  };
  // Characters that Windows forbids in file names and control characters, 0x7F included, become
  // one underscore each. A name with nothing usable left, such as three dots, falls back to
  // "tozsamosc".
  for (const Name& n : {Name{"Dział/Kadry?", "Dział_Kadry_"}, Name{"...", "tozsamosc"}, Name{"", "tozsamosc"},
                        Name{" Anna. . ", "Anna. "}, Name{"a<b>c:d\"e\\f|g*h", "a_b_c_d_e_f_g_h"},
                        Name{"x\x01y\x7f", "x_y_"}}) {
    EXPECT_EQ(sanitize_file_name(n.typed), n.file) << n.typed;
  }
}

TEST(IdentityState, OutcomeAndErrorTexts) {
  const std::string advice =
      "\n\nTożsamość otworzysz tylko z tym kluczem FIDO2. Dodaj klucz zapasowy: „Zmień hasło lub ochronę…” → "
      "„Dodaj kolejny klucz FIDO2”.";
  const std::string created = "Utworzono tożsamość Anna.\n\nOdcisk: 1234\n\nZapisz teraz klucz publiczny i przekaż go "
                              "nadawcom. Odbiorca może porównać odcisk z Tobą, np. przez telefon.";
  // The fields are whether the identity is new, its name, its fingerprint and its number of FIDO2
  // keys. The advice about a spare key follows a new identity with one key; a changed identity
  // with two keys gets the short text without fingerprint or advice.
  EXPECT_EQ(identity_outcome_message({true, "Anna", "1234", 0}), created);
  EXPECT_EQ(identity_outcome_message({true, "Anna", "1234", 1}), created + advice);
  EXPECT_EQ(identity_outcome_message({false, "Anna", "1234", 2}), "Zapisano nowe hasło i ochronę tożsamości Anna.");

  struct Case {
    CoreError error;
    std::string text;
  };
  // Tampered and corrupted files share one prefix, and a missing factor gets a prefix of its own.
  // The invalid-input text is shown without any prefix, and the limit error keeps its own message.
  for (const Case& c : {Case{CoreError::wrong_password(), "Nieprawidłowe obecne hasło tożsamości."},
                        Case{CoreError::tampered("klucz"), "Plik tożsamości jest uszkodzony albo zmieniony: klucz"},
                        Case{CoreError::corrupted("zly"), "Plik tożsamości jest uszkodzony albo zmieniony: zly"},
                        Case{CoreError::cancelled(), "Anulowano."},
                        Case{CoreError::invalid_input("Ten klucz FIDO2 jest już dodany."),
                             "Ten klucz FIDO2 jest już dodany."},
                        Case{CoreError::factor_required("brak"), "Klucz FIDO2: brak"},
                        Case{CoreError::limit("za duzo"), CoreError::limit("za duzo").message()}}) {
    EXPECT_EQ(identity_error_text(c.error), c.text);
  }
}

}  // namespace
}  // namespace kovra::gui
