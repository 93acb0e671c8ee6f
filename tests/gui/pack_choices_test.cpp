/*
 * Drives the decision functions behind the pack and home screens without opening a window. Each
 * test fills a ScreenState and a PackChoices, passes them to a function as a click or an edit
 * would, and compares the fields it changed or the text it returned. Both objects keep state from
 * one call to the next, such as the password switch remembered across TAR or the stored password
 * length, so the order of calls inside a test is part of what is checked. Control ids and Polish
 * texts are compared exactly, so renumbering a button or rewording a text has to be matched here.
 */
#include "gui/screens/pack/pack_choices.hpp"

#include <gtest/gtest.h>

#include "core/services/passphrase.hpp"

namespace kovra::gui {
namespace {

// Each case starts with cipher 5 and the extras on, so what is missing afterwards was dropped by
// the button. For instance, 253 (ZIP) turns cipher 5 into 1 and gives up the extras, while 252
// (Kovra) leaves both as they were. Of these formats only 7z ends up with hidden names switched
// on.
TEST(PackChoices, FormatButtonsSetWhatEachFormatCanCarry) {
  struct Case {
    ControlId button;
    ArchiveFormat format;
    bool hide_names;
    std::uint8_t cipher;  // from 5 (3×256) with every own-format extra switched on
    bool extras_kept;
  };
  for (const Case& c : {Case{252, ArchiveFormat::Kovra, false, 5, true}, Case{253, ArchiveFormat::Zip, false, 1, false}, Case{254, ArchiveFormat::SevenZ, true, 1, false},
                        Case{1606, ArchiveFormat::Tar, false, 1, false}, Case{255, ArchiveFormat::TarGz, false, 1, false}, Case{1607, ArchiveFormat::TarBz2, false, 1, false},
                        Case{256, ArchiveFormat::TarXz, false, 1, false}, Case{257, ArchiveFormat::TarZst, false, 1, false}}) {
    ScreenState state;
    state.cipher = 5;
    state.self_extracting = state.stronger_protection = state.fido2 = state.size_padding = true;
    PackChoices choices;
    choices.key_file = "C:\\klucz.bin";
    // Stops the test when the id is not taken, because the checks below would otherwise judge an
    // untouched state.
    ASSERT_TRUE(choose_pack_format(state, choices, c.button));
    EXPECT_EQ(state.format, c.format) << c.button;
    EXPECT_EQ(state.hide_names, c.hide_names) << c.button;
    EXPECT_EQ(state.cipher, c.cipher) << c.button;
    // The conjunction is true only when all four extras survive. Size padding is left out of it
    // because it must survive every format.
    EXPECT_EQ(state.self_extracting && state.stronger_protection && state.fido2 && choices.key_file.has_value(),
              c.extras_kept)
        << c.button;
    EXPECT_TRUE(state.size_padding) << "padding stays for a later own archive";
  }
  ScreenState state;
  PackChoices choices;
  // An id that is not a format button is answered with false.
  EXPECT_FALSE(choose_pack_format(state, choices, 221));
}

// Coming back to the own format turns plain AES (1) into the cascade (2). Only the 1 left by ZIP
// shows this: the test above starts from 5, and the own format keeps that 5.
TEST(PackChoices, OwnFormatLeavesAesAloneForTheCascade) {
  ScreenState state;
  PackChoices choices;
  choose_pack_format(state, choices, 253);
  ASSERT_EQ(state.cipher, 1);
  choose_pack_format(state, choices, 252);
  EXPECT_EQ(state.cipher, 2);
}

// TAR forces the password off but the earlier choice is remembered, and the next format that can
// encrypt brings it back. The second TAR choice must not store the already switched-off value over
// the remembered one, or ZIP would come back without a password. All calls therefore have to share
// the same state and choices.
TEST(PackChoices, TarSwitchesThePasswordOffAndZipTurnsItBackOn) {
  ScreenState state;
  state.password_on = true;
  PackChoices choices;
  choose_pack_format(state, choices, 255);
  EXPECT_FALSE(state.password_on);
  const HomePanel tar = home_panel(state, choices, false);
  EXPECT_FALSE(tar.password_enabled);
  EXPECT_FALSE(tar.cipher_enabled);
  EXPECT_TRUE(tar.description_warns);
  EXPECT_EQ(tar.description, "Hasło wyłączone: TAR nie ma szyfrowania. Wybierz KVIP, ZIP lub 7z, aby chronić hasłem.");
  EXPECT_FALSE(toggle_home_password(state, choices)) << "the switch is inert for TAR";
  EXPECT_FALSE(state.password_on);
  choose_pack_format(state, choices, 1606);  // from TAR to TAR: still off, still remembered
  choose_pack_format(state, choices, 253);
  EXPECT_TRUE(state.password_on);
  EXPECT_EQ(home_panel(state, choices, false).description,
            "Zgodny z wieloma programami. Z hasłem (AES-256) wymaga programu obsługującego AES.");
  // A password that was off stays off.
  ScreenState off;
  // A fresh pair, so that nothing remembered from the sequence above can switch this password on.
  PackChoices none;
  choose_pack_format(off, none, 256);
  choose_pack_format(off, none, 254);
  EXPECT_FALSE(off.password_on);
}

// The cipher can be picked in just one of these cases, the own format with a password. ZIP with a
// password keeps the list disabled because its encryption is fixed at AES-256, and an archive for
// recipients keeps it disabled although it is encrypted.
TEST(PackChoices, HomePanelFollowsFormatAndPassword) {
  struct Case {
    ArchiveFormat format;
    bool password_on;
    bool recipients;
    bool cipher_enabled;
    std::string_view description;
  };
  for (const Case& c : {
           Case{ArchiveFormat::Kovra, false, false, false,
                "Bez hasła: tylko sumy SHA-256 każdego pliku, bez szyfrowania. Do otwarcia potrzebny jest Kovra."},
           Case{ArchiveFormat::Kovra, true, false, true,
                "Z hasłem: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Do otwarcia potrzebny jest "
                "Kovra."},
           Case{ArchiveFormat::Kovra, false, true, false,
                "Dla odbiorców: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Otworzy je tylko "
                "odbiorca w Kovra 0.7.33 lub nowszym."},
           Case{ArchiveFormat::Zip, true, false, false,
                "Zgodny z wieloma programami. Z hasłem (AES-256) wymaga programu obsługującego AES."},
           Case{ArchiveFormat::SevenZ, false, false, false,
                "Zwykle mniejszy plik; otworzy go 7-Zip i programy zgodne z 7z. Hasło: AES-256."},
           Case{ArchiveFormat::TarZst, false, false, false, "Bez szyfrowania - tylko do plików, które nie są poufne."},
       }) {
    // The format is written straight into the state. Going through choose_pack_format would also
    // change the password and the cipher, and the case would no longer test the inputs it lists.
    ScreenState state;
    state.format = c.format;
    state.password_on = c.password_on;
    const HomePanel panel = home_panel(state, {}, c.recipients);
    EXPECT_EQ(panel.cipher_enabled, c.cipher_enabled) << int(c.format) << c.password_on;
    EXPECT_EQ(panel.description, c.description) << int(c.format) << c.password_on;
    // The pack screen and the home panel must describe the same choice with the same words.
    EXPECT_EQ(pack_choice_texts(state, {}, c.recipients).description, c.description);
  }
}

// Within the own format, ciphers 0 and 1 share the AES text and 2 to 5 have one each. ZIP is tried
// with cipher 4 to show that a leftover Serpent choice does not reach its text.
TEST(PackChoices, EncryptionTextByFormatAndCipher) {
  // Ends each own-format text and is absent from the ZIP and 7z ones, which other programs can
  // open.
  constexpr std::string_view kNotElsewhere = " Archiwum .kvip nie otworzy się w 7-Zip ani WinRAR.";
  const std::string aes = "AES-256: standard używany m.in. przez banki, bardzo szybki dzięki wsparciu procesora. Dobry "
                          "wybór domyślny." + std::string(kNotElsewhere);
  struct Case {
    ArchiveFormat format;
    std::uint8_t cipher;
    // Owned rather than a string_view: the own-format texts are built by concatenation, and before
    // C++23 those temporaries are gone by the time the loop body runs.
    std::string text;
  };
  for (const Case& c : {
           // ZIP and 7z have one text whatever cipher a profile left behind.
           Case{ArchiveFormat::Zip, 4, "ZIP AES-256: otworzą go m.in. 7-Zip, WinRAR i PeaZip. Bez ukrycia nazw lista plików jest "
                      "widoczna bez hasła."},
           Case{ArchiveFormat::SevenZ, 1, "7z AES-256: zgodny z 7-Zip i PeaZip. Przy ukrytych nazwach bez hasła nie widać nawet listy "
                      "plików."},
           Case{ArchiveFormat::Kovra, 0, aes},
           Case{ArchiveFormat::Kovra, 1, aes},
           Case{ArchiveFormat::Kovra, 2, "2×256: ChaCha20 i AES-256 z niezależnymi kluczami - bezpieczne, nawet gdyby jeden szyfr "
                      "złamano. Wolniej niż AES." + std::string(kNotElsewhere)},
           Case{ArchiveFormat::Kovra, 3, "Twofish: finalista konkursu na AES, bez znanych praktycznych ataków. Wolniejszy od AES (brak "
                      "wsparcia procesora)." + std::string(kNotElsewhere)},
           Case{ArchiveFormat::Kovra, 4, "Serpent: finalista konkursu na AES o największym zapasie bezpieczeństwa. Najwolniejszy z "
                      "pojedynczych szyfrów." + std::string(kNotElsewhere)},
           Case{ArchiveFormat::Kovra, 5, "3×256: Serpent, Twofish i AES-256 jako trzy niezależne warstwy. Najwolniej - dla danych "
                      "szczególnie wrażliwych." + std::string(kNotElsewhere)},
       }) {
    EXPECT_EQ(encryption_choice_text(c.format, c.cipher), c.text) << int(c.format) << " " << int(c.cipher);
  }

  // The pack screen's note always follows the choice; the home panel's only while a password
  // protects the archive.
  ScreenState state;
  state.cipher = 3;
  EXPECT_EQ(pack_choice_texts(state, {}, false).cipher_note, encryption_choice_text(ArchiveFormat::Kovra, 3));
  EXPECT_EQ(home_panel(state, {}, false).encryption_note, "");
  state.password_on = true;
  EXPECT_EQ(home_panel(state, {}, false).encryption_note, encryption_choice_text(ArchiveFormat::Kovra, 3));
  // The password switch is still on here because the format was set directly, so the empty note
  // comes from the format alone.
  state.format = ArchiveFormat::TarBz2;
  EXPECT_EQ(home_panel(state, {}, false).encryption_note, "");
}

// One state is carried from the defaults through tar.bz2 back to the own format, and the texts are
// computed again after each change. PackChoiceTexts is a snapshot: a later change to the state
// does not reach a copy already taken.
TEST(PackChoices, DependentTexts) {
  ScreenState state;
  PackChoices choices;
  PackChoiceTexts texts = pack_choice_texts(state, choices, false);
  EXPECT_EQ(texts.pack_button, "Spakuj do .kvip");
  EXPECT_EQ(texts.other_formats, "Inne ▾");
  EXPECT_EQ(texts.advanced_summary, "");
  EXPECT_EQ(texts.key_file_note, "");

  choose_pack_format(state, choices, 1607);
  texts = pack_choice_texts(state, choices, false);
  EXPECT_EQ(texts.pack_button, "Spakuj do .tar.bz2");
  // Once a format without a button caption of its own is chosen, its name replaces the word
  // "Inne", so the choice stays visible.
  EXPECT_EQ(texts.other_formats, "tar.bz2 ▾");
  EXPECT_EQ(texts.advanced_note, "TAR: format bez szyfrowania - do plików, które nie są poufne.");

  choose_pack_format(state, choices, 252);
  choose_part_size(state, 261);
  state.delete_sources = state.secure_deletion = state.fido2 = true;
  choices.key_file = "C:\\k.bin";
  texts = pack_choice_texts(state, choices, false);
  // The entries have a fixed order, whatever order they were set in: parts, deletion, key file,
  // FIDO2. Deleting the sources and doing so securely are two flags but give a single entry.
  EXPECT_EQ(texts.advanced_summary, "części 19 MB  ·  bezpieczne usunięcie źródeł  ·  plik-klucz  ·  FIDO2");
  EXPECT_EQ(texts.key_file_note, "Plik-klucz: C:\\k.bin - przechowuj go osobno od archiwum.");
  // The sentence about parts is added on a second line for the 19 MB size, and the break is CR LF,
  // not a bare LF.
  EXPECT_EQ(texts.advanced_note,
            "Format .kvip: szyfrowanie z uwierzytelnieniem, sumy SHA-256 każdego pliku, nazwy zawsze ukryte przy "
            "haśle.\r\nCzęści po 19 MB zmieszczą się w limicie 25 MB większości skrzynek pocztowych.");
  choose_part_size(state, 262);
  // Only the beginning is compared, since the rest of the summary is unchanged from the check
  // above. The size is written with a decimal comma.
  EXPECT_TRUE(pack_choice_texts(state, choices, false).advanced_summary.starts_with("części 667,6 MB  ·  "));
}

// Each of the two choices clears the other, so the last one made wins. Parts of 4,000,000,000
// bytes drop to 0 when self-extracting is switched on, and choosing the 19 MB parts switches
// self-extracting off again, which also takes the extension from exe back to kvip.
TEST(PackChoices, PartsAndSelfExtractingExcludeEachOther) {
  ScreenState state;
  choose_part_size(state, 263);
  EXPECT_EQ(state.part_size, 4'000'000'000u);
  toggle_self_extracting(state);
  EXPECT_TRUE(state.self_extracting);
  EXPECT_EQ(state.part_size, 0u);
  EXPECT_EQ(output_extension(state), "exe");
  choose_part_size(state, 261);
  EXPECT_FALSE(state.self_extracting);
  EXPECT_EQ(state.part_size, kEmailPartSize);
  // 264 is not taken as a part size, so the choice made just before it stands.
  EXPECT_FALSE(choose_part_size(state, 264));
  EXPECT_EQ(output_extension(state), "kvip");
}

}  // namespace
}  // namespace kovra::gui

namespace kovra::gui {
namespace {

// These are the values stored in password_kind. They also equal the kind button's id minus 2403
// (2403 gives 0, 2406 gives 3), so their order has to follow the buttons.
constexpr std::uint8_t kPhrase = 0, kCharacters = 1, kAlphanumeric = 2, kAlphanumericPhrase = 3;

// The two phrase kinds accept 9 to 128 and the two character kinds 4 to 128. One leading plus is
// allowed, but a lone sign, a minus, a space or a second plus is refused. 18446744073709551616 is
// 2^64, one more than 64 bits hold, and must be refused rather than wrap to 0. A refused field
// leaves the stored 40 untouched.
TEST(PackChoices, LengthFieldTakesOnlyUsableLengthsWithinTheKindsRange) {
  struct Case {
    std::uint8_t kind;
    std::string_view field;
    bool taken;
    std::uint64_t stored;  // from 40
  };
  for (const Case& c : {Case{kCharacters, "12", true, 12}, Case{kCharacters, "+12", true, 12},
                        Case{kCharacters, "4", true, 4}, Case{kCharacters, "128", true, 128},
                        Case{kCharacters, "3", false, 40}, Case{kCharacters, "129", false, 40},
                        Case{kPhrase, "8", false, 40}, Case{kPhrase, "9", true, 9},
                        Case{kAlphanumericPhrase, "4", false, 40}, Case{kAlphanumeric, "4", true, 4},
                        Case{kCharacters, "", false, 40}, Case{kCharacters, "+", false, 40},
                        Case{kCharacters, "-", false, 40}, Case{kCharacters, "-5", false, 40},
                        Case{kCharacters, "1 2", false, 40}, Case{kCharacters, "++5", false, 40},
                        Case{kCharacters, "18446744073709551616", false, 40}}) {
    ScreenState state;
    state.password_kind = c.kind;
    PackChoices choices;
    EXPECT_EQ(normalise_password_length(state, choices, c.field), c.taken) << c.field;
    EXPECT_EQ(choices.password_length, c.stored) << c.field;
  }
  ScreenState state;
  PackChoices choices;
  // "12" is taken in the table above for another kind and is in range for this one too, so the
  // refusal comes from the flag alone.
  choices.programmatic_edit = true;
  EXPECT_FALSE(normalise_password_length(state, choices, "12")) << "the program's own write is not the user's";
  EXPECT_EQ(choices.password_length, 40u);
}

// The step starts from the field when it holds a number and from the stored length when it does
// not: "20" goes up to 21, while an empty field goes from 40 to 41. Clamping comes after the step,
// so "500" down gives 499 and then 128, not 127. Neither end may wrap: "0" down must give 4, and
// the largest 64-bit number up must give 128.
TEST(PackChoices, LengthStepsStayWithinTheKindsRange) {
  struct Case {
    std::uint8_t kind;
    std::string_view field;
    std::uint64_t stored;
    bool up;
    std::uint64_t result;
  };
  for (const Case& c : {Case{kCharacters, "4", 4, false, 4}, Case{kCharacters, "128", 128, true, 128},
                        Case{kCharacters, "20", 40, true, 21}, Case{kCharacters, "20", 40, false, 19},
                        Case{kCharacters, "", 40, true, 41}, Case{kCharacters, "abc", 40, false, 39},
                        Case{kCharacters, "0", 40, false, 4}, Case{kCharacters, "500", 40, false, 128},
                        Case{kCharacters, "18446744073709551615", 40, true, 128}, Case{kPhrase, "5", 40, true, 9},
                        Case{kAlphanumericPhrase, "9", 9, false, 9}}) {
    ScreenState state;
    state.password_kind = c.kind;
    PackChoices choices;
    choices.password_length = c.stored;
    EXPECT_EQ(step_password_length(state, choices, c.field, c.up), c.result) << c.field << (c.up ? " +" : " -");
    EXPECT_EQ(choices.password_length, c.result) << c.field;
  }
}

// Order decides the result for "7". Read as a character length it is stored, and the phrase
// minimum then lifts it to 9; read under the phrase kind it would be refused and 40 would remain.
// In the last case "3" is too short for the old phrase kind, so the stored 12 stays. A change to a
// kind with a lower minimum does not shorten the length.
TEST(PackChoices, KindChangeTakesTheFieldUnderTheOldKindThenRaisesToTheNewMinimum) {
  struct Case {
    std::uint8_t from;
    std::string_view field;
    std::uint64_t stored;
    ControlId button;
    std::uint64_t result;
  };
  // "7" is a length of the character kinds only: taken before the phrase kind's minimum lifts it.
  for (const Case& c : {Case{kCharacters, "4", 4, 2403, 9}, Case{kCharacters, "7", 40, 2403, 9},
                        Case{kCharacters, "30", 40, 2406, 30}, Case{kPhrase, "9", 9, 2404, 9},
                        Case{kPhrase, "3", 12, 2405, 12}}) {
    ScreenState state;
    state.password_kind = c.from;
    PackChoices choices;
    choices.password_length = c.stored;
    ASSERT_TRUE(change_password_kind(state, choices, c.field, c.button));
    EXPECT_EQ(state.password_kind, c.button - 2403);
    EXPECT_EQ(choices.password_length, c.result) << c.field << " to " << c.button;
    EXPECT_EQ(password_length_label(state.password_kind),
              c.button == 2403 || c.button == 2406 ? "znaków (9–128)" : "znaków (4–128)");
  }
  ScreenState state;
  PackChoices choices;
  // 2407 is one past the last kind button, so the call is refused and the kind keeps its initial
  // value.
  EXPECT_FALSE(change_password_kind(state, choices, "12", 2407));
  EXPECT_EQ(state.password_kind, kPhrase);
}

// A number out of range is not refused here, as it is when the field is normalised, but pulled to
// the nearest limit with a message: "200" gives 128. An empty or unreadable field falls back to
// the stored 40 without a message. The length used is also stored, so the choices and the
// generated password agree.
TEST(PackChoices, GenerationClampsTheLengthAndSaysTheRange) {
  struct Case {
    std::uint8_t kind;
    std::string_view field;
    std::uint64_t length;
    std::string_view message;
  };
  for (const Case& c : {Case{kCharacters, "200", 128, "Długość hasła: od 4 do 128 znaków."},
                        Case{kCharacters, "2", 4, "Długość hasła: od 4 do 128 znaków."},
                        Case{kPhrase, "5", 9, "Długość hasła: od 9 do 128 znaków."},
                        Case{kAlphanumeric, "16", 16, ""}, Case{kPhrase, "", 40, ""},
                        Case{kCharacters, "x", 40, ""}}) {
    ScreenState state;
    state.password_kind = c.kind;
    PackChoices choices;
    const GenerationLength chosen = generation_length(state, choices, c.field);
    EXPECT_EQ(chosen.length, c.length) << c.field;
    EXPECT_EQ(chosen.message, c.message) << c.field;
    EXPECT_EQ(choices.password_length, c.length) << c.field;
  }
}

// The passwords are random, so the test checks only what has to hold for each draw: the allowed
// characters, the length and the required parts.
TEST(PackChoices, EachKindDrawsItsOwnCharacters) {
  struct Case {
    std::uint8_t kind;
    std::uint64_t length;
    std::string_view allowed;
  };
  const std::string words = std::string(kLowerGroup) + "-";
  const std::string alphanumeric = std::string(kLowerGroup) + std::string(kUpperGroup) + std::string(kDigitGroup);
  const std::string every = alphanumeric + std::string(kSymbolGroup);
  const std::string decorated = alphanumeric + "-";
  for (const Case& c : {Case{kPhrase, 30, words}, Case{kCharacters, 128, every}, Case{kAlphanumeric, 4, alphanumeric},
                        Case{kAlphanumericPhrase, 40, decorated}}) {
    auto password = generate_kind_password(c.kind, c.length);
    ASSERT_TRUE(password) << int{c.kind};
    const ExposedSecret exposed(*password);
    // A view into the exposed bytes, not a copy, so it may be used only while the exposed secret
    // is alive.
    const std::string_view text(reinterpret_cast<const char*>(exposed.bytes().data()), exposed.bytes().size());
    // The requested length is a minimum for phrases, which may come out longer. The character
    // kinds must match it exactly, as checked below.
    EXPECT_GE(text.size(), c.length) << text;
    EXPECT_EQ(text.find_first_not_of(c.allowed), std::string_view::npos) << text;
    if (c.kind == kCharacters || c.kind == kAlphanumeric) {
      EXPECT_EQ(text.size(), c.length) << text;
    } else {
      EXPECT_NE(text.find('-'), std::string_view::npos) << "words joined: " << text;
    }
    if (c.kind == kAlphanumericPhrase) {
      // The allowed set alone would also accept a phrase of letters and hyphens, so the digit is
      // required separately.
      EXPECT_NE(text.find_first_of(kDigitGroup), std::string_view::npos) << text;
    }
  }
}

// The generated mark matters to the strength meter, which rates a marked password as very strong
// whatever its words score. It must therefore go once the user edits the text, but not when the
// program itself writes the field.
TEST(PackChoices, TypingMakesTheGeneratedPasswordTheUsersOwn) {
  PackChoices choices;
  choices.password_generated = choices.programmatic_edit = true;
  note_password_typed(choices);
  EXPECT_TRUE(choices.password_generated) << "the program's own write";
  choices.programmatic_edit = false;
  note_password_typed(choices);
  EXPECT_FALSE(choices.password_generated);
}

}  // namespace
}  // namespace kovra::gui
