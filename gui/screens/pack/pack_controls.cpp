/*
 * Describes the controls of the home, pack, advanced and result screens in constant tables and
 * works out from ScreenState which of them are shown. pack_control_rows hands out the tables with
 * each control's class, style, first text and look; the shown lists pick ids by format, password
 * and other choices; the handled lists name a screen's own and borrowed ids. These lists are
 * separate and joined only by the ids, so a new control may need a row, a shown entry, a handled
 * entry and, on the pack screen, a place in pack_tab_order. Nothing here changes the state.
 */
#include "gui/screens/pack/pack_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The ctl::home::files row refers to this array through .columns, so it has to be declared before
// that table and keep static storage for the row to stay a constant.
constexpr ListColumn kHomeFiles[] = {{"Nazwa"}, {"Lokalizacja"}, {"Rozmiar", true}};

// This button belongs to the result screen although its table stands apart; result_shown_controls
// adds it only when a parcel has been prepared.
constexpr ControlTraits kParcelReportRows[] = {
    {ctl::result::save_report_pdf, Button, kOwnerDrawn, "Zapisz raport PDF…", true, {.footer = true}},
};

// The number in .look rises from tile to tile, with the first left at its default. The last three
// tiles carry a command other than their own id: send_link, links_tile and cmd::repair, so a
// change to one of those commands also changes what the tile does.
constexpr ControlTraits kIconTilesRows[] = {
    {ctl::home::add_tile, Button, kOwnerDrawn, "Dodaj", true, {.look = {GlyphTile}}},
    {ctl::home::extract_tile, Button, kOwnerDrawn, "Wypakuj", true, {.look = {GlyphTile, 1}}},
    {ctl::home::test_tile, Button, kOwnerDrawn, "Testuj", true, {.look = {GlyphTile, 2}}},
    {ctl::home::send_tile, Button, kOwnerDrawn, "Wyślij", true,
     {.look = {GlyphTile, 3}, .command = ctl::home::send_link}},
    {ctl::home::link_analysis_tile, Button, kOwnerDrawn, "Linki", true,
     {.look = {GlyphTile, 4}, .command = ctl::home::links_tile}},
    {ctl::home::repair_tile, Button, kOwnerDrawn, "Napraw", true, {.look = {GlyphTile, 5}, .command = cmd::repair}},
};

// format_tar appears on both the pack and the advanced screen, format_tar_bz2 only on the advanced
// one. The remaining TAR variants are rows of kFormatButtonsRows.
constexpr ControlTraits kTarFormatsRows[] = {
    {ctl::pack::format_tar, Button, kOwnerDrawn, "TAR", false, {.look = {Option}}},
    {ctl::pack::format_tar_bz2, Button, kOwnerDrawn, "tar.bz2", true, {.look = {Option}}},
};

// change_password stands on the pack screen and opens the security window, so pack_shown_controls
// lists it; confirm and cancel belong to the window itself and are in none of the shown lists
// below.
constexpr ControlTraits kSecurityWindowRows[] = {
    {ctl::security::change_password, Button, kOwnerDrawn, "Zmień hasło…", true},
    {ctl::security::confirm, Button, kOwnerDrawn, "Zatwierdź hasło", true, {.look = {Primary}}},
    {ctl::security::cancel, Button, kOwnerDrawn, "Anuluj", true},
};

// The chooser captions are only first texts: home_panel works out the current ones, for example
// "KVIP (.kvip)" in place of "KVIP". password_off_note and password_note start empty because their
// wording depends on the format, the cipher and the password switch.
constexpr ControlTraits kHomePanelRows[] = {
    {ctl::home::add_files, Button, kOwnerDrawn, "Dodaj pliki…", true, {.look = {AccentGlyph, 3}}},
    {ctl::home::add_folder, Button, kOwnerDrawn, "Dodaj folder…", true},
    {ctl::home::add_files_and_folders, Button, kOwnerDrawn, "Dodaj pliki i foldery…", true, {.look = {AccentGlyph, 3}}},
    {ctl::home::clear_list, Button, kOwnerDrawn, "Wyczyść listę", true},
    {ctl::home::files, ListView, kReportList, "", false, {.columns = kHomeFiles}},
    {ctl::home::remove_from_list, Button, kOwnerDrawn, "Usuń z listy", true, {.look = {AccentGlyph, 4}}},
    {ctl::home::status, Static, kEndEllipsisLabel, "", false, {.colour = ColourRole::Secondary}},
    {ctl::home::show_all_links, Button, kOwnerDrawn, "Pokaż wszystkie linki", true, {.look = {AccentGlyph, 5}}},
    {ctl::home::link_report, Button, kOwnerDrawn, "Generuj raport", true, {.look = {AccentGlyph, 6}}},
    {ctl::home::format_label, Static, kLabel, "Format archiwum", true},
    {ctl::home::format_chooser, Button, kOwnerDrawn, "KVIP", false, {.look = {SideChooser}}},
    {ctl::home::level_label, Static, kLabel, "Kompresja", true},
    {ctl::home::level_chooser, Button, kOwnerDrawn, "Normalna", true, {.look = {SideChooser}}},
    {ctl::home::password_on, Button, kOwnerDrawn, "Chroń hasłem", true, {.look = {CheckBox}}},
    {ctl::home::cipher_label, Static, kLabel, "Szyfrowanie", true},
    {ctl::home::cipher_chooser, Button, kOwnerDrawn, "AES-256", false, {.look = {SideChooser}}},
    {ctl::home::password_off_note, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::PanelWarning}},
    {ctl::home::password_note, Static, kLabel, "", false, {.colour = ColourRole::Secondary}},
    {ctl::home::advanced_options, Button, kOwnerDrawn, "Opcje zaawansowane…", true, {.look = {AccentGlyph, 7}}},
    {ctl::home::advanced_note, Static, kLabel, "Części, SFX, plik-klucz, FIDO2 i profile.", true,
     {.font = Small, .colour = ColourRole::Secondary}},
};

// Both arrows use one look, and the number gives the direction: 1 for up, the default for down.
constexpr ControlTraits kPanelArrowsRows[] = {
    {ctl::home::scroll_up, Button, kOwnerDrawn, "Przewiń opcje w górę", true, {.look = {ScrollArrow, 1}}},
    {ctl::home::scroll_down, Button, kOwnerDrawn, "Przewiń opcje w dół", true, {.look = {ScrollArrow}}},
};

// The texts match two rows of kHomePanelRows, but the ids differ, so each screen can show and
// handle its own buttons. A change of wording has to be made in both tables.
constexpr ControlTraits kPackAddButtonsRows[] = {
    {ctl::pack::add_files_and_folders, Button, kOwnerDrawn, "Dodaj pliki i foldery…", true, {.look = {AccentGlyph, 3}}},
    {ctl::pack::add_folder, Button, kOwnerDrawn, "Dodaj folder…", true},
};

// links_tile and send_link are also the commands of the "Linki" and "Wyślij" icon tiles, so
// changing what either id does affects two controls.
constexpr ControlTraits kHomeActionsRows[] = {
    {ctl::home::links_tile, Button, kOwnerDrawn, "Sprawdź linki", true, {.look = {AccentGlyph, 2}}},
    {ctl::home::pack_tile, Button, kOwnerDrawn, "Spakuj pliki", true, {.look = {AccentGlyph}}},
    {ctl::home::pick_folder_link, Button, kOwnerDrawn, "albo wybierz folder…", true, {.look = {TextLink}}},
    {ctl::home::open_tile, Button, kOwnerDrawn, "Rozpakuj archiwum", true, {.look = {AccentGlyph, 1}}},
    {ctl::home::send_link, Button, kOwnerDrawn, "", false, {.look = {TextLink}}},
};

// Rows with an empty text are filled later; cipher_note and profile_status, for example, get
// theirs from pack_choice_texts. length_unit starts with the range for characters, and
// password_length_label supplies "znaków (9–128)" for the phrase kinds. The home screen borrows
// several of the password rows, so a change to one of them shows on both screens. The order of
// rows here does not set the keyboard order, which comes from pack_tab_order.
constexpr ControlTraits kPackFormRows[] = {
    {ctl::pack::files_title, Static, kEndEllipsisLabel, "", false, {.font = Title}},
    {ctl::pack::files, Edit, kReadOnlyText, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::pack::output_label, Static, kLabel, "Zapisz jako", true},
    {ctl::pack::output_path, Edit, kField, "", false, {.frame = framed(9)}},
    {ctl::pack::change_place, Button, kOwnerDrawn, "Zmień miejsce…", true},
    {ctl::pack::profile_label, Static, kLabel, "Profil", true},
    {ctl::pack::profile, ComboBox, kDropDownList, "", false},
    {ctl::pack::open_save_row, Button, kOwnerDrawn, "Zapisz jako profil…", true},
    {ctl::pack::level_label, Static, kLabel, "Kompresja", true},
    {ctl::pack::level_fast, Button, kOwnerDrawn, "Szybka", true, {.look = {Option}}},
    {ctl::pack::level_normal, Button, kOwnerDrawn, "Normalna", true, {.look = {Option}}},
    {ctl::pack::level_maximum, Button, kOwnerDrawn, "Maksymalna", true, {.look = {Option}}},
    {ctl::pack::password_on, Button, kOwnerDrawn, "Szyfruj hasłem", true, {.look = {CheckBox}}},
    {ctl::pack::password_label, Static, kLabel, "Hasło", true},
    {ctl::pack::password, Edit, kPasswordField, "", false, {.frame = framed(10)}},
    {ctl::pack::eye, Button, kOwnerDrawn, "\uE7B3", false, {.look = {Eye}}},
    {ctl::pack::generate, Button, kOwnerDrawn, "Generuj", true},
    {ctl::pack::password_kind_label, Static, kLabel, "Rodzaj hasła", true},
    {ctl::pack::kind_phrase, Button, kOwnerDrawn, "Z frazą", true, {.look = {Option}}},
    {ctl::pack::kind_no_phrase, Button, kOwnerDrawn, "Bez frazy", true, {.look = {Option}}},
    {ctl::pack::kind_alphanumeric, Button, kOwnerDrawn, "Alfanumeryczne", true, {.look = {Option}}},
    {ctl::pack::kind_alphanumeric_phrase, Button, kOwnerDrawn, "Alfanumeryczne z frazą", true, {.look = {Option}}},
    {ctl::pack::length_label, Static, kLabel, "Długość", true},
    {ctl::pack::length, Edit, kNumberField, "", false, {.frame = framed(29)}},
    {ctl::pack::length_unit, Static, kLabel, "znaków (4–128)", true, {.colour = ColourRole::Secondary}},
    {ctl::pack::length_down, Button, kOwnerDrawn, "−", false},
    {ctl::pack::length_up, Button, kOwnerDrawn, "+", false},
    {ctl::pack::from_vault, Button, kOwnerDrawn, "Z sejfu…", true, {.look = {VaultPicker}}},
    {ctl::pack::repeat_label, Static, kLabel, "Powtórz", true},
    {ctl::pack::repeat, Edit, kPasswordField, "", false, {.frame = framed(11)}},
    {ctl::pack::strength, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Meter}},
    {ctl::pack::show_password, Button, kOwnerDrawn, "Pokaż hasło", true, {.look = {CheckBox}}},
    {ctl::pack::remember_password, Button, kOwnerDrawn, "Zapamiętaj hasło w sejfie", true, {.look = {CheckBox}}},
    {ctl::pack::cipher_label, Static, kLabel, "Szyfrowanie", true},
    {ctl::pack::cipher_note, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::pack::cipher_aes, Button, kOwnerDrawn, "AES-256", true, {.look = {Option}}},
    {ctl::pack::cipher_two, Button, kOwnerDrawn, "2×256", true, {.look = {Option}}},
    {ctl::pack::cipher_twofish, Button, kOwnerDrawn, "Twofish", true, {.look = {Option}}},
    {ctl::pack::cipher_serpent, Button, kOwnerDrawn, "Serpent", true, {.look = {Option}}},
    {ctl::pack::cipher_three, Button, kOwnerDrawn, "3×256", false, {.look = {Option}}},
    {ctl::pack::change_options, Button, kOwnerDrawn, "Zmień opcje…", true},
    {ctl::pack::profile_status, Static, kEndEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::pack::status, Static, kLabel, "", false, {.colour = ColourRole::StatusLine}},
    {ctl::pack::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::pack::start, Button, kOwnerDrawn, "Spakuj", true, {.look = {Primary}}},
};

constexpr ControlTraits kAdvancedHeadingRows[] = {
    {ctl::advanced::heading, Static, kEndEllipsisLabel, "Opcje zaawansowane", true, {.font = Title}},
};

// The pack and advanced screens share these ids. The pack screen has no separate buttons for the
// compressed TAR variants, so other_formats_caption replaces "Inne ▾" with the extension once one
// of them is chosen.
constexpr ControlTraits kFormatButtonsRows[] = {
    {ctl::pack::format_label, Static, kLabel, "Format", false},
    {ctl::pack::format_own, Button, kOwnerDrawn, "Kovra (.kvip)", false, {.look = {Option}}},
    {ctl::pack::format_other, Button, kOwnerDrawn, "Inne ▾", true, {.look = {Option}}},
    {ctl::pack::format_note, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::pack::format_zip, Button, kOwnerDrawn, "ZIP", false, {.look = {Option}}},
    {ctl::pack::format_7z, Button, kOwnerDrawn, "7z", false, {.look = {Option}}},
    {ctl::pack::format_tar_gz, Button, kOwnerDrawn, "tar.gz", true, {.look = {Option}}},
    {ctl::pack::format_tar_xz, Button, kOwnerDrawn, "tar.xz", true, {.look = {Option}}},
    {ctl::pack::format_tar_zst, Button, kOwnerDrawn, "tar.zst", false, {.look = {Option}}},
};

// The four part buttons stand in the order of kPartSizes in pack_choices.cpp, which finds a size
// by the id's distance from one_file. Several rows suit only some formats: hide_names goes with
// ZIP and 7z, while size padding, SFX and the second factor go with the own format. That selection
// is made in advanced_shown_controls, so a row here does not by itself make a control visible.
constexpr ControlTraits kAdvancedOptionsRows[] = {
    {ctl::advanced::hide_names, Button, kOwnerDrawn, "Ukryj nazwy plików (bez hasła nie widać, co jest w środku)", true,
     {.look = {CheckBox}}},
    {ctl::advanced::size_padding, Button, kOwnerDrawn,
     "Ukryj rozmiar danych (losowe wypełnienie, archiwum będzie większe)", true, {.look = {CheckBox}}},
    {ctl::advanced::stronger_protection, Button, kOwnerDrawn,
     "Mocniejsza ochrona hasła (1 GiB pamięci, wolniejsze otwieranie)", true, {.look = {CheckBox}}},
    {ctl::advanced::parts_label, Static, kLabel, "Części", true},
    {ctl::advanced::one_file, Button, kOwnerDrawn, "Jeden plik", true, {.look = {Option}}},
    {ctl::advanced::parts_email, Button, kOwnerDrawn, "E-mail 19 MB", true, {.look = {Option}}},
    {ctl::advanced::parts_700_mb, Button, kOwnerDrawn, "700 MB", false, {.look = {Option}}},
    {ctl::advanced::parts_4_gb, Button, kOwnerDrawn, "4 GB", false, {.look = {Option}}},
    {ctl::advanced::self_extracting, Button, kOwnerDrawn, "Archiwum samorozpakowujące się (.exe)", true,
     {.look = {CheckBox}}},
    {ctl::advanced::delete_sources, Button, kOwnerDrawn, "Po spakowaniu i sprawdzeniu usuń pliki źródłowe", true,
     {.look = {CheckBox}}},
    {ctl::advanced::secure_deletion, Button, kOwnerDrawn, "Bezpiecznie: nadpisz dane przed usunięciem", true,
     {.look = {CheckBox}}},
    {ctl::advanced::factor_label, Static, kLabel, "Drugi składnik", true},
    {ctl::advanced::key_file, Button, kOwnerDrawn, "Plik-klucz…", true},
    {ctl::advanced::create_key_file, Button, kOwnerDrawn, "Utwórz plik-klucz…", true},
    {ctl::advanced::fido2, Button, kOwnerDrawn, "Klucz sprzętowy FIDO2", true, {.look = {CheckBox}}},
    {ctl::advanced::key_file_path, Static, kPathEllipsisLabel, "", false,
     {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::advanced::message, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Warning}},
};

// Two screens share this row: the advanced screen shows it in every state, the pack screen only
// while save_row_open is set.
constexpr ControlTraits kSaveRowRows[] = {
    {ctl::pack::save_row_label, Static, kLabel, "Nowy profil", true},
    {ctl::pack::profile_name, Edit, kField, "", false, {.frame = framed(14)}},
    {ctl::pack::save_profile, Button, kOwnerDrawn, "Zapisz jako profil", true},
};

// Kept out of the heading's table so that, in pack_control_rows, it can follow the format, option
// and save-row tables while the heading precedes them.
constexpr ControlTraits kAdvancedBackRows[] = {
    {ctl::advanced::back, Button, kOwnerDrawn, "Wstecz", true},
};

// heading and text start empty because they depend on what has just finished. The text box is the
// only row in these tables with its own text limit. .footer marks the buttons and fields that
// result_shown_controls adds for one kind of result, here and in the parcel and custody tables;
// the five controls shown for each result do not have it.
constexpr ControlTraits kResultRows[] = {
    {ctl::result::heading, Static, kEndEllipsisLabel, "", false, {.font = Title}},
    {ctl::result::text, Edit, kReadOnlyText, "", false,
     {.font = Mono, .colour = ColourRole::ValueField, .frame = wide_box(30), .text_limit = kResultTextLimit}},
    {ctl::result::copy, Button, kOwnerDrawn, "Kopiuj", true},
    {ctl::result::copy_checksum, Button, kOwnerDrawn, "Kopiuj sumę", true, {.footer = true}},
    {ctl::result::copy_password, Button, kOwnerDrawn, "Kopiuj hasło", true, {.footer = true}},
    {ctl::result::show_in_folder, Button, kOwnerDrawn, "Pokaż w folderze", true},
    {ctl::result::done, Button, kOwnerDrawn, "Gotowe", true, {.look = {Primary}}},
};

// These rows are shown for the own format only. The identity password is a separate secret from
// the archive's password, and its label and field appear only while signing is switched on.
constexpr ControlTraits kRecipientsRows[] = {
    {ctl::advanced::recipients_label, Static, kLabel, "Odbiorcy", true},
    {ctl::advanced::add_recipient, Button, kOwnerDrawn, "Dodaj odbiorcę…", true},
    {ctl::advanced::remove_recipients, Button, kOwnerDrawn, "Usuń odbiorców", true},
    {ctl::advanced::recipients, Static, kLabel, "", false, {.colour = ColourRole::Secondary}},
    {ctl::advanced::sign, Button, kOwnerDrawn, "Podpisz archiwum moją tożsamością", true, {.look = {CheckBox}}},
    {ctl::advanced::identity_password_label, Static, kLabel, "Hasło tożsamości", true},
    {ctl::advanced::identity_password, Edit, kPasswordField, "", false, {.frame = framed(5)}},
};

// The note matters because the report lists the file names and their sums in the open, even when
// the archive itself hides the names. Until the report is switched on, only its check box is shown
// and the other three rows stay hidden.
constexpr ControlTraits kCustodyRows[] = {
    {ctl::advanced::custody_report, Button, kOwnerDrawn, "Raport łańcucha dowodowego (HTML i PDF obok archiwum)", true,
     {.look = {CheckBox}}},
    {ctl::advanced::case_label, Static, kLabel, "Sygnatura sprawy", true},
    {ctl::advanced::case_reference, Edit, kField, "", false, {.frame = framed(3)}},
    {ctl::advanced::custody_note, Static, kLabel,
     "Raport zawiera jawny spis nazw plików i ich sum SHA-256 - przekazuj go jak dokument sprawy.", true},
};

// These ids are distinct from the case fields of the advanced screen: they serve a report saved
// from the result screen, which is offered only while custody_report_saveable is set.
constexpr ControlTraits kResultCustodyRows[] = {
    {ctl::result::case_label, Static, kLabel, "Sygnatura sprawy", true, {.footer = true}},
    {ctl::result::case_reference, Edit, kField, "", false, {.frame = framed(4), .footer = true}},
    {ctl::result::save_custody_report, Button, kOwnerDrawn, "Zapisz raport łańcucha dowodowego…", true,
     {.footer = true}},
};

// Appends the options that only the own format can carry. The format is not checked here, so the
// caller has to do that first, and ids keeps whatever it already holds.
void add_own_format_extras(std::vector<ControlId>& ids, const ScreenState& s) {
  // Without a password there is no password protection to strengthen, so the switch would have no
  // meaning.
  if (s.password_on) ids.push_back(ctl::advanced::stronger_protection);
  add_controls(
      ids, {ctl::advanced::size_padding, ctl::advanced::self_extracting, ctl::advanced::factor_label,
            ctl::advanced::key_file, ctl::advanced::create_key_file, ctl::advanced::fido2, ctl::advanced::key_file_path,
            ctl::mouse_entropy::option, ctl::advanced::recipients_label, ctl::advanced::add_recipient,
            ctl::advanced::remove_recipients, ctl::advanced::recipients, ctl::advanced::sign});
  // The state is read on each call, so after the signing switch changes the list must be built
  // again before the password field can appear or go.
  if (s.sign_with_identity)
    add_controls(ids, {ctl::advanced::identity_password_label, ctl::advanced::identity_password});
  // The check box is added in both branches; if it were missing from the second, a report that is
  // switched off could not be switched on again. The case fields and the note come only with the
  // first.
  if (s.custody_option) {
    add_controls(ids, {ctl::advanced::custody_report, ctl::advanced::case_label, ctl::advanced::case_reference,
                       ctl::advanced::custody_note});
  } else {
    ids.push_back(ctl::advanced::custody_report);
  }
}

// Its own controls and those it borrows from another screen.
constexpr ControlId kHomeHandled[] = {
    KOVRA_HOME_CONTROLS(KOVRA_CONTROL_ID)
    ctl::pdf_protect::tile, ctl::pack::password_label, ctl::pack::password, ctl::pack::eye, ctl::pack::from_vault,
    ctl::pack::repeat_label, ctl::pack::repeat, ctl::pack::generate, ctl::pack::strength,
    ctl::pack::remember_password};

// Its own controls and the button that opens the security window over it.
constexpr ControlId kPackHandled[] = {KOVRA_PACK_CONTROLS(KOVRA_CONTROL_ID) ctl::security::change_password};

// Its own controls and those it borrows from another screen.
constexpr ControlId kAdvancedHandled[] = {
    KOVRA_ADVANCED_CONTROLS(KOVRA_CONTROL_ID)
    ctl::pack::format_label, ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z,
    ctl::pack::format_tar, ctl::pack::format_tar_bz2, ctl::pack::format_tar_gz, ctl::pack::format_tar_xz,
    ctl::pack::format_tar_zst, ctl::pack::save_row_label, ctl::pack::profile_name, ctl::pack::save_profile,
    ctl::mouse_entropy::option};

// Its own controls and those it borrows from another screen.
constexpr ControlId kResultHandled[] = {
    KOVRA_RESULT_CONTROLS(KOVRA_CONTROL_ID)
    ctl::pdf_protect::copy_password};

// Only groups a button that is defined elsewhere: change_place still needs its row in
// kPackFormRows, its entry in pack_shown_controls and its place in the keyboard order.
constexpr ControlId kOutputRowButtons[] = {ctl::pack::change_place};

// The pack screen's keyboard order; every other screen's is the order its controls are created in.
constexpr ControlId kPackOrderHead[] = {ctl::pack::back,        ctl::pack::add_files_and_folders, ctl::pack::files,
                                        ctl::pack::output_path, ctl::pack::change_place,          ctl::pack::profile};
// Inserted right after the profile box, so the keyboard goes from profile to profile_name and
// save_profile, and only then to open_save_row.
constexpr ControlId kPackOrderSaveRow[] = {ctl::pack::profile_name, ctl::pack::save_profile};
// format_other is the one stop for the compressed TAR variants, which have no buttons on this
// screen. change_password comes last so that it follows the password switch directly, with the
// password fields next when they are shown.
constexpr ControlId kPackOrderMiddle[] = {ctl::pack::open_save_row, ctl::pack::change_options, ctl::pack::format_own,
                                          ctl::pack::format_zip,    ctl::pack::format_7z,      ctl::pack::format_tar,
                                          ctl::pack::format_other,  ctl::pack::level_fast,     ctl::pack::level_normal,
                                          ctl::pack::level_maximum, ctl::pack::password_on,
                                          ctl::security::change_password};
// Gives the order, not the visibility: all five ciphers are listed for any format, although
// pack_shown_controls shows only cipher_aes outside the own format. The length field comes before
// its minus and plus buttons.
constexpr ControlId kPackOrderPassword[] = {ctl::pack::password,
                                            ctl::pack::eye,
                                            ctl::pack::generate,
                                            ctl::pack::from_vault,
                                            ctl::pack::repeat,
                                            ctl::pack::show_password,
                                            ctl::pack::remember_password,
                                            ctl::pack::kind_phrase,
                                            ctl::pack::kind_no_phrase,
                                            ctl::pack::kind_alphanumeric,
                                            ctl::pack::kind_alphanumeric_phrase,
                                            ctl::pack::length,
                                            ctl::pack::length_down,
                                            ctl::pack::length_up,
                                            ctl::pack::cipher_aes,
                                            ctl::pack::cipher_two,
                                            ctl::pack::cipher_twofish,
                                            ctl::pack::cipher_serpent,
                                            ctl::pack::cipher_three};

// Pairs each check box with the state field it reflects, as a pointer to member, so the table is
// bound to no particular ScreenState object. The home and pack password boxes share password_on
// and therefore agree. Writing password_on or self_extracting straight through the pointer would
// bypass toggle_pack_password, which also drops the TAR note, and toggle_self_extracting, which
// also resets the part size.
constexpr CheckBoxRow kPackCheckBoxes[] = {
    {ctl::home::password_on, &ScreenState::password_on},
    {ctl::pack::password_on, &ScreenState::password_on},
    {ctl::pack::show_password, &ScreenState::show_passwords},
    {ctl::pack::remember_password, &ScreenState::remember_pack_password},
    {ctl::advanced::hide_names, &ScreenState::hide_names},
    {ctl::advanced::self_extracting, &ScreenState::self_extracting},
    {ctl::advanced::delete_sources, &ScreenState::delete_sources},
    {ctl::advanced::secure_deletion, &ScreenState::secure_deletion},
    {ctl::advanced::fido2, &ScreenState::fido2},
    {ctl::advanced::size_padding, &ScreenState::size_padding},
    {ctl::advanced::stronger_protection, &ScreenState::stronger_protection},
    {ctl::advanced::custody_report, &ScreenState::custody_option},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run and nothing is
// copied. The same holds for the other functions here that return spans.
std::span<const CheckBoxRow> pack_check_boxes() { return kPackCheckBoxes; }

// The eighteen tables are given by position, not by name, so their order has to agree with what
// PackRows and its users expect. A table left out here does not reach the callers, even if its ids
// are in the shown and handled lists.
PackRows pack_control_rows() {
  return {kParcelReportRows,  kIconTilesRows,       kTarFormatsRows,   kSecurityWindowRows, kHomePanelRows,
          kPanelArrowsRows,   kPackAddButtonsRows,  kHomeActionsRows,  kPackFormRows,       kAdvancedHeadingRows,
          kFormatButtonsRows, kAdvancedOptionsRows, kSaveRowRows,      kAdvancedBackRows,   kResultRows,
          kRecipientsRows,    kCustodyRows,         kResultCustodyRows};
}

// Builds a fresh list from the controls present in any state plus one of two groups, so it must be
// called again after password_on changes.
std::vector<ControlId> home_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::pdf_protect::tile,    ctl::home::add_files_and_folders,
                                ctl::home::pack_tile,      ctl::home::open_tile,
                                ctl::home::links_tile,     ctl::home::status,
                                ctl::home::files,          ctl::home::remove_from_list,
                                ctl::home::clear_list,     ctl::home::add_files,
                                ctl::home::show_all_links, ctl::home::link_report,
                                ctl::home::format_label,   ctl::home::format_chooser,
                                ctl::home::level_label,    ctl::home::level_chooser,
                                ctl::home::password_on,    ctl::home::cipher_label,
                                ctl::home::cipher_chooser, ctl::home::advanced_options};
  // The password controls are the pack screen's own, not copies, so both screens work on the same
  // fields. The nine borrowed ids must also stand in kHomeHandled. The password's kind and length
  // and the show-password box are not borrowed and remain on the pack screen.
  if (s.password_on) {
    add_controls(ids, {ctl::pack::password_label, ctl::pack::password, ctl::pack::eye, ctl::pack::from_vault,
                       ctl::pack::repeat_label, ctl::pack::repeat, ctl::pack::generate, ctl::pack::strength,
                       ctl::pack::remember_password, ctl::home::password_note});
  } else {
    // password_off_note carries the description from home_panel, including the warning about TAR.
    // Choosing TAR switches the password off, which brings up this branch and makes the warning
    // visible.
    add_controls(ids, {ctl::home::password_off_note, ctl::home::advanced_note});
  }
  return ids;
}

// Builds the list in layers: the controls shown in any state, the profile's save row if it is
// open, then the password block with the ciphers the format allows.
std::vector<ControlId> pack_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::pack::files,          ctl::pack::add_files_and_folders,
                                ctl::pack::output_label,   ctl::pack::output_path,
                                ctl::pack::change_place,   ctl::pack::format_label,
                                ctl::pack::format_own,     ctl::pack::format_zip,
                                ctl::pack::format_7z,      ctl::pack::format_tar,
                                ctl::pack::format_other,   ctl::pack::format_note,
                                ctl::pack::level_label,    ctl::pack::level_fast,
                                ctl::pack::level_normal,   ctl::pack::level_maximum,
                                ctl::pack::password_on,    ctl::security::change_password,
                                ctl::pack::profile_label,
                                ctl::pack::profile,        ctl::pack::open_save_row,
                                ctl::pack::change_options, ctl::pack::profile_status,
                                ctl::pack::status,         ctl::pack::back,
                                ctl::pack::start};
  // This has to come before the early return below, or the open save row would disappear whenever
  // the password is off.
  if (s.save_row_open) add_controls(ids, {ctl::pack::save_row_label, ctl::pack::profile_name, ctl::pack::save_profile});
  if (!s.password_on) return ids;
  add_controls(ids, {ctl::pack::password_label, ctl::pack::password, ctl::pack::eye, ctl::pack::generate,
                     ctl::pack::from_vault, ctl::pack::repeat_label, ctl::pack::repeat, ctl::pack::strength,
                     ctl::pack::show_password, ctl::pack::remember_password});
  // The kind and the length only steer how a password is generated. They are shown with the
  // password fields all the same, since the Generuj button is there too.
  add_controls(ids, {ctl::pack::password_kind_label, ctl::pack::kind_phrase, ctl::pack::kind_no_phrase,
                     ctl::pack::kind_alphanumeric, ctl::pack::kind_alphanumeric_phrase, ctl::pack::length_label,
                     ctl::pack::length});
  add_controls(ids, {ctl::pack::length_down, ctl::pack::length_up, ctl::pack::length_unit, ctl::pack::cipher_label,
                     ctl::pack::cipher_note});
  // choose_pack_format sets the cipher to AES-256 for formats other than the own one, so just that
  // option is shown for them. Offering the rest would suggest a choice those formats do not have.
  if (s.format == ArchiveFormat::Kovra) {
    add_controls(ids, {ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
                       ctl::pack::cipher_serpent, ctl::pack::cipher_three});
  } else {
    ids.push_back(ctl::pack::cipher_aes);
  }
  return ids;
}

// Starts from what suits any format, including the whole save row, which here does not depend on
// save_row_open. The conditional controls are appended after back, so the list's order is not a
// layout order.
std::vector<ControlId> advanced_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::advanced::heading,        ctl::pack::format_label,     ctl::pack::format_own,
                                ctl::pack::format_zip,         ctl::pack::format_7z,        ctl::pack::format_tar,
                                ctl::pack::format_tar_bz2,     ctl::pack::format_tar_gz,    ctl::pack::format_tar_xz,
                                ctl::pack::format_tar_zst,     ctl::advanced::parts_label,  ctl::advanced::one_file,
                                ctl::advanced::parts_email,    ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb,
                                ctl::advanced::delete_sources, ctl::advanced::message,      ctl::pack::save_row_label,
                                ctl::pack::profile_name,       ctl::pack::save_profile,     ctl::advanced::back};
  // The own format gets no such switch because its names are hidden whenever there is a password,
  // as advanced_note tells the user. TAR gets none either, having no encryption to hide them with.
  if (is_zip_or_7z(s.format)) ids.push_back(ctl::advanced::hide_names);
  if (s.format == ArchiveFormat::Kovra) add_own_format_extras(ids, s);
  // Secure deletion only refines the deletion of sources. Hiding the box does not clear
  // secure_deletion, so the earlier choice is back when delete_sources is switched on again;
  // advanced_summary likewise looks at it only under delete_sources.
  if (s.delete_sources) ids.push_back(ctl::advanced::secure_deletion);
  return ids;
}

// Five controls are shown for any result, and at most one set of extras is added to them.
std::vector<ControlId> result_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::result::heading, ctl::result::text, ctl::result::copy, ctl::result::show_in_folder,
                                ctl::result::done};
  // The order is a priority: a parcel comes before a protected PDF, and that before a custody
  // report. With parcel_prepared and custody_report_saveable both set, the result is 5 + 3 = 8
  // controls, without the case fields.
  if (s.parcel_prepared) {
    add_controls(ids, {ctl::result::copy_checksum, ctl::result::copy_password, ctl::result::save_report_pdf});
  } else if (s.pdf_protected) {
    ids.push_back(ctl::pdf_protect::copy_password);
  } else if (s.custody_report_saveable) {
    add_controls(ids, {ctl::result::save_custody_report, ctl::result::case_label, ctl::result::case_reference});
  }
  return ids;
}

// The list is fixed and takes no state, so the borrowed password ids are in it even while the
// password is off and their controls are hidden.
std::span<const ControlId> home_handled_ids() { return kHomeHandled; }

std::span<const ControlId> pack_handled_ids() { return kPackHandled; }

// The borrowed ids have to cover each one that advanced_shown_controls can return from another
// screen: the format buttons, the save row and the mouse entropy option. One that is shown but
// missing here would be left out of the ids this screen answers for.
std::span<const ControlId> advanced_handled_ids() { return kAdvancedHandled; }

std::span<const ControlId> result_handled_ids() { return kResultHandled; }

std::span<const ControlId> pack_output_row_buttons() { return kOutputRowButtons; }

// Joins the fixed pieces in order. With both flags false the result has 6 + 12 + 1 = 19 ids; with
// both true, the save row adds 2 and the password block 19, which makes 40. The flags should match
// the state given to pack_shown_controls, or the order would leave out controls that are on the
// screen.
std::vector<ControlId> pack_tab_order(bool save_row_open, bool password_on) {
  std::vector<ControlId> order;
  const auto append = [&order](std::span<const ControlId> ids) {
    for (ControlId id : ids) order.push_back(id);
  };
  append(kPackOrderHead);
  if (save_row_open) append(kPackOrderSaveRow);
  append(kPackOrderMiddle);
  if (password_on) append(kPackOrderPassword);
  // start closes the order whatever the flags are, so the keyboard passes the options before it
  // reaches the button that packs; back is the first stop.
  order.push_back(ctl::pack::start);
  return order;
}

}  // namespace kovra::gui
