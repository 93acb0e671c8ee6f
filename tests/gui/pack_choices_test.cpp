#include "gui/flows/pack_choices.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(PackChoices, FormatButtonsSetWhatEachFormatCanCarry) {
  struct Case {
    ControlId button;
    std::uint8_t format;
    bool hide_names;
    std::uint8_t cipher;  // from 5 (3×256) with every own-format extra switched on
    bool extras_kept;
  };
  for (const Case& c : {Case{252, 0, false, 5, true}, Case{253, 1, false, 1, false}, Case{254, 2, true, 1, false},
                        Case{1606, 3, false, 1, false}, Case{255, 4, false, 1, false}, Case{1607, 5, false, 1, false},
                        Case{256, 6, false, 1, false}, Case{257, 7, false, 1, false}}) {
    ScreenState state;
    state.cipher = 5;
    state.self_extracting = state.stronger_protection = state.fido2 = state.size_padding = true;
    PackChoices choices;
    choices.key_file = "C:\\klucz.bin";
    ASSERT_TRUE(choose_pack_format(state, choices, c.button));
    EXPECT_EQ(state.format, c.format) << c.button;
    EXPECT_EQ(state.hide_names, c.hide_names) << c.button;
    EXPECT_EQ(state.cipher, c.cipher) << c.button;
    EXPECT_EQ(state.self_extracting && state.stronger_protection && state.fido2 && choices.key_file.has_value(),
              c.extras_kept)
        << c.button;
    EXPECT_TRUE(state.size_padding) << "padding stays for a later own archive";
  }
  ScreenState state;
  PackChoices choices;
  EXPECT_FALSE(choose_pack_format(state, choices, 221));
}

TEST(PackChoices, OwnFormatLeavesAesAloneForTheCascade) {
  ScreenState state;
  PackChoices choices;
  choose_pack_format(state, choices, 253);
  ASSERT_EQ(state.cipher, 1);
  choose_pack_format(state, choices, 252);
  EXPECT_EQ(state.cipher, 2);
}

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
  PackChoices none;
  choose_pack_format(off, none, 256);
  choose_pack_format(off, none, 254);
  EXPECT_FALSE(off.password_on);
}

TEST(PackChoices, HomePanelFollowsFormatAndPassword) {
  struct Case {
    std::uint8_t format;
    bool password_on;
    bool recipients;
    bool cipher_enabled;
    std::string_view description;
  };
  for (const Case& c : {
           Case{0, false, false, false,
                "Bez hasła: tylko sumy SHA-256 każdego pliku, bez szyfrowania. Do otwarcia potrzebny jest Kovra."},
           Case{0, true, false, true,
                "Z hasłem: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Do otwarcia potrzebny jest "
                "Kovra."},
           Case{0, false, true, false,
                "Dla odbiorców: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Otworzy je tylko "
                "odbiorca w Kovra 0.7.33 lub nowszym."},
           Case{1, true, false, false,
                "Zgodny z wieloma programami. Z hasłem (AES-256) wymaga programu obsługującego AES."},
           Case{2, false, false, false,
                "Zwykle mniejszy plik; otworzy go 7-Zip i programy zgodne z 7z. Hasło: AES-256."},
           Case{7, false, false, false, "Bez szyfrowania - tylko do plików, które nie są poufne."},
       }) {
    ScreenState state;
    state.format = c.format;
    state.password_on = c.password_on;
    const HomePanel panel = home_panel(state, {}, c.recipients);
    EXPECT_EQ(panel.cipher_enabled, c.cipher_enabled) << int(c.format) << c.password_on;
    EXPECT_EQ(panel.description, c.description) << int(c.format) << c.password_on;
    EXPECT_EQ(pack_choice_texts(state, {}, c.recipients).description, c.description);
  }
}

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
  EXPECT_EQ(texts.other_formats, "tar.bz2 ▾");
  EXPECT_EQ(texts.advanced_note, "TAR: format bez szyfrowania - do plików, które nie są poufne.");

  choose_pack_format(state, choices, 252);
  choose_part_size(state, 261);
  state.delete_sources = state.secure_deletion = state.fido2 = true;
  choices.key_file = "C:\\k.bin";
  texts = pack_choice_texts(state, choices, false);
  EXPECT_EQ(texts.advanced_summary, "części 19 MB  ·  bezpieczne usunięcie źródeł  ·  plik-klucz  ·  FIDO2");
  EXPECT_EQ(texts.key_file_note, "Plik-klucz: C:\\k.bin - przechowuj go osobno od archiwum.");
  EXPECT_EQ(texts.advanced_note,
            "Format .kvip: szyfrowanie z uwierzytelnieniem, sumy SHA-256 każdego pliku, nazwy zawsze ukryte przy "
            "haśle.\r\nCzęści po 19 MB zmieszczą się w limicie 25 MB większości skrzynek pocztowych.");
  choose_part_size(state, 262);
  EXPECT_TRUE(pack_choice_texts(state, choices, false).advanced_summary.starts_with("części 667,6 MB  ·  "));
}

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
  EXPECT_FALSE(choose_part_size(state, 264));
  EXPECT_EQ(output_extension(state), "kvip");
}

}  // namespace
}  // namespace kovra::gui
