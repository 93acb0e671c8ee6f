/*
 * Checks the rules behind the password vault's screen as plain functions, apart from any window.
 * They cover the texts and focus of each form, the strength of the master password, its optional
 * hint, the error messages, the idle period and what becomes of passwords waiting to be stored.
 * Most tests run a table of inputs against expected values, and tick counts are passed in as
 * numbers, so no test has to wait. Polish texts are compared word for word, mostly in full.
 */
#include "gui/screens/secrets/vault_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra::gui {
namespace {

TEST(VaultScreenTest, EachFormHasItsTextsAndFocus) {
  struct Case {
    VaultForm form;
    std::string_view caption, action, back;
    ControlId focus;
  };
  // The last value is the id of the control that gets the focus. Only the open form closes with
  // "Zamknij"; the other three are cancelled.
  const Case cases[] = {{VaultForm::Locked, "Hasło główne", "Otwórz sejf", "Anuluj", 906},
                        {VaultForm::SetMaster, "Hasło", "Ustaw hasło główne", "Anuluj", 916},
                        {VaultForm::ChangeMaster, "Obecne hasło", "Zmień hasło główne", "Anuluj", 906},
                        {VaultForm::Open, "Hasło", "Zapisz hasło", "Zamknij", 904}};
  for (const Case& c : cases) {
    // No entry is being edited and no password is waiting, so these are the plain texts of each
    // form.
    const VaultScreenTexts texts = vault_screen_texts(c.form, std::nullopt, {});
    EXPECT_EQ(texts.field_caption, c.caption);
    EXPECT_EQ(texts.action, c.action);
    EXPECT_EQ(texts.back, c.back);
    EXPECT_EQ(texts.focus, c.focus);
    EXPECT_TRUE(texts.entry_buttons_enabled);
  }
}

TEST(VaultScreenTest, EditModeAndPendingLabelsChangeTheDescription) {
  // An entry name turns the open form into an editor: the back button now cancels the edit instead
  // of closing, and the entry buttons are disabled meanwhile.
  const auto edit = vault_screen_texts(VaultForm::Open, "bank", {});
  EXPECT_EQ(edit.description,
            "Zmiana wpisu „bank”: popraw nazwę albo wpisz nowe hasło. Puste pole hasła - hasło bez zmian.");
  EXPECT_EQ(edit.action, "Zapisz zmiany");
  EXPECT_EQ(edit.back, "Anuluj");
  EXPECT_FALSE(edit.entry_buttons_enabled);
  // Only the open form has an edit mode.
  EXPECT_TRUE(vault_screen_texts(VaultForm::Locked, "bank", {}).entry_buttons_enabled);

  // Waiting labels are each put in Polish quotation marks and joined by commas. They appear in the
  // forms that still ask for a master password.
  const std::vector<std::string> pending{"a.kvip", "b.kvip"};
  EXPECT_EQ(vault_screen_texts(VaultForm::Locked, std::nullopt, pending).description,
            "Aby zapamiętać w sejfie hasło do „a.kvip”, „b.kvip”, wpisz hasło główne.");
  EXPECT_TRUE(vault_screen_texts(VaultForm::SetMaster, std::nullopt, pending).description.starts_with(
      "Aby zapamiętać w sejfie hasło do „a.kvip”, „b.kvip”, ustaw"));
  // The open form ignores the waiting labels, so both calls must give the same description.
  EXPECT_EQ(vault_screen_texts(VaultForm::Open, std::nullopt, pending).description,
            vault_screen_texts(VaultForm::Open, std::nullopt, {}).description);
}

TEST(VaultScreenTest, MasterPasswordNeedsLengthUpperDigitAndSpecial) {
  struct Case {
    std::string_view password;
    bool strong;
  };
  // At least eight characters are needed: "Abcde1!" has all the kinds but only seven. The literal
  // with \xff is split in two because a hex escape takes every hex digit that follows, and the
  // "ef" would otherwise become part of it.
  const Case cases[] = {
      {"Abcdef1!", true},    {"abcdef1!", false},       {"ABCDEF!!", false},  {"Abcdefg1", false},
      {"Abcde1!", false},    {"łbcdeŁ1!", true},        // Ł counts as the capital
      {"Abcdef١!", false},   // an Arabic-Indic digit is not the digit
      {"Abcdef1 ", false},   // a space is not the special character
      {"", false},           {"Abc\xff" "ef1!", false},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(master_password_strong(c.password), c.strong) << c.password;
}

TEST(VaultScreenTest, HintIsCheckedAgainstTheMasterPassword) {
  struct Case {
    bool on;
    std::string typed;
    std::string_view refusal;
    std::optional<std::string> hint;
  };
  const std::string hundred(100, 'x');
  // The master password in all rows is "Sekret1!Zx". A hint that is switched off is not examined
  // and none is kept. Otherwise outer blanks are trimmed first, so three spaces count as empty,
  // and 100 characters is the last length accepted. The comparison with the password ignores case
  // and works both ways: a hint that contains the password is refused, and so is one that is a
  // piece of it, such as "kret".
  const Case cases[] = {
      {false, "anything", "", std::nullopt},
      {true, "  kot sąsiadki  ", "", "kot sąsiadki"},
      {true, "   ", "Wpisz podpowiedź albo wyłącz ją.", std::nullopt},
      {true, hundred, "", hundred},
      {true, hundred + "x", "Podpowiedź może mieć najwyżej 100 znaków.", std::nullopt},
      {true, "dwie\nlinie", "Podpowiedź to jedna linia tekstu.", std::nullopt},
      {true, "SEKRET1!zx", "Podpowiedź nie może zawierać hasła głównego ani być jego częścią.", std::nullopt},
      {true, "to Sekret1!Zx tak", "Podpowiedź nie może zawierać hasła głównego ani być jego częścią.", std::nullopt},
      {true, "kret", "Podpowiedź nie może zawierać hasła głównego ani być jego częścią.", std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty refusal means the input was accepted; a refused hint is never returned along with
    // the message.
    const HintCheck check = check_vault_hint(c.on, c.typed, "Sekret1!Zx");
    EXPECT_EQ(check.refusal, c.refusal) << c.typed;
    EXPECT_EQ(check.hint, c.hint) << c.typed;
  }
}

TEST(VaultScreenTest, LockedFormShowsOnlyAOneLineHintOfFormThree) {
  struct Case {
    std::optional<std::uint32_t> v;
    std::optional<std::string> hint;
    bool shown;
  };
  // The hint read from the file is checked again before it is shown: a carriage return or a 101st
  // character hides it, and so does any form number other than 3, or none.
  const Case cases[] = {{3, "pies", true},          {2, "pies", false},   {std::nullopt, "pies", false},
                        {3, std::nullopt, false},   {3, "a\rb", false},   {3, std::string(100, 'y'), true},
                        {3, std::string(101, 'y'), false}};
  for (const Case& c : cases) {
    VaultFileFormat record;
    record.v = c.v;
    record.hint = c.hint;
    EXPECT_EQ(shown_vault_hint(record).has_value(), c.shown);
  }
}

TEST(VaultScreenTest, ErrorTextsNameTheVaultsFaults) {
  // A wrong password and a locked vault get wording of their own, and damage adds its detail in
  // brackets. Invalid input passes its own text through, and a cancelled operation keeps the
  // general message.
  EXPECT_EQ(vault_error_text(CoreError::wrong_password()), "Nieprawidłowe hasło główne.");
  EXPECT_EQ(vault_error_text(CoreError::password_required()),
            "Sejf jest zablokowany - otwórz go ponownie hasłem głównym.");
  EXPECT_EQ(vault_error_text(CoreError::corrupted("sól sejfu")), "plik sejfu jest uszkodzony (sól sejfu)");
  EXPECT_EQ(vault_error_text(CoreError::invalid_input("Wpisu nie ma już w sejfie.")), "Wpisu nie ma już w sejfie.");
  EXPECT_EQ(vault_error_text(CoreError::cancelled()), CoreError::cancelled().message());
}

TEST(VaultScreenTest, IdleAfterFiveMinutesWithoutInputEvenAcrossTheTickWrap) {
  struct Case {
    std::optional<std::uint32_t> last_input;
    std::uint32_t now;
    bool idle;
  };
  // The elapsed time is the difference modulo 2^32. 0xFFFFFF00 lies 256 ms before the wrap, so a
  // count of 299,000 is 299,256 ms later and 300,000 is 300,256 ms later. Comparing the two counts
  // directly would put the input in the future.
  const Case cases[] = {
      {1'000, 1'000, false},
      {1'000, 300'999, false},  // 299,999 ms: not yet
      {1'000, 301'000, true},
      {0xFFFF'FF00u, 299'000, false},  // the count wrapped 299,256 ms after the input
      {0xFFFF'FF00u, 300'000, true},
      {std::nullopt, 0xFFFF'FFFFu, false},  // the query failed: never idle
  };
  for (const Case& c : cases) EXPECT_EQ(vault_idle(c.last_input, c.now), c.idle) << c.now;
}

// The test variable only shortens the period; anything else keeps five minutes.
TEST(VaultScreenTest, IdleLimitOfTheTestVariable) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint32_t limit_ms;
    std::uint32_t check_ms;
  };
  // Limits lie one millisecond below the full time because the elapsed time must exceed them: "4"
  // gives 3,999. The vault is checked four times per period but at least every 15 s: "4" gives
  // 1,000 ms, "1" gives 250, and "120" would give 30,000 but is held at 15,000. The text must be
  // digits only, from 1 to 300; a sign, a unit, a blank or a number too large to hold gives the
  // standard limit.
  const Case cases[] = {
      {std::nullopt, kVaultIdleLimitMs, 15'000},
      {"", kVaultIdleLimitMs, 15'000},
      {"4", 3'999, 1'000},
      {"1", 999, 250},
      {"120", 119'999, 15'000},
      {"300", kVaultIdleLimitMs, 15'000},
      {"301", kVaultIdleLimitMs, 15'000},  // longer than the standard: refused
      {"999999", kVaultIdleLimitMs, 15'000},
      {"0", kVaultIdleLimitMs, 15'000},
      {"-5", kVaultIdleLimitMs, 15'000},
      {"4s", kVaultIdleLimitMs, 15'000},
      {" 4", kVaultIdleLimitMs, 15'000},
      {"99999999999999999999", kVaultIdleLimitMs, 15'000},
  };
  for (const Case& c : cases) {
    const std::uint32_t limit = vault_idle_limit_ms(c.text);
    EXPECT_EQ(limit, c.limit_ms) << c.text.value_or("(absent)");
    EXPECT_EQ(vault_idle_check_ms(limit), c.check_ms) << c.text.value_or("(absent)");
  }
  // 3,999 ms after the input is still within the limit, 4,000 ms is past it.
  EXPECT_FALSE(vault_idle(10'000, 13'999, 3'999));
  EXPECT_TRUE(vault_idle(10'000, 14'000, 3'999));
}

TEST(VaultScreenTest, PendingPasswordsAreStoredOrOfferedOnlyWhenQueued) {
  // The first flag says that passwords are waiting, the second that the vault is open. With none
  // waiting, the state of the vault makes no difference.
  EXPECT_EQ(pending_offer(false, false), PendingOffer::Nothing);
  EXPECT_EQ(pending_offer(false, true), PendingOffer::Nothing);
  EXPECT_EQ(pending_offer(true, true), PendingOffer::StoreNow);
  EXPECT_EQ(pending_offer(true, false), PendingOffer::OpenVaultScreen);
  // The pack password goes to the vault only with the password on, the option on and a text typed.
  struct Case {
    bool password_on, remember, empty, queued;
  };
  // Each failing row changes one flag of the first row, so every condition is shown to be needed
  // by itself.
  const Case cases[] = {{true, true, false, true},
                        {true, true, true, false},
                        {true, false, false, false},
                        {false, true, false, false}};
  for (const Case& c : cases) EXPECT_EQ(queues_pack_password(c.password_on, c.remember, c.empty), c.queued);
}

}  // namespace
}  // namespace kovra::gui
