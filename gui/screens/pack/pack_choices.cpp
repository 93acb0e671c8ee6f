/*
 * Applies each pack choice to ScreenState and PackChoices, and derives the captions, notes and
 * enabled states that follow from them. The changing functions keep the choices consistent at
 * once: a format drops what it cannot carry, a real part size and SFX switch each other off, and a
 * password length outside its kind's range is clamped or refused. The text functions only read
 * that state, so they have to run after the change they are meant to show. For the password length
 * the field's text comes first and choices.password_length is the fallback.
 */
#include "gui/screens/pack/pack_choices.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/names.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/secrets/generator_choices.hpp"

namespace kovra::gui {

namespace {

constexpr std::uint8_t kAes256 = 1;
constexpr std::uint8_t kCascade = 2;
// Indexed by the button's distance from one_file, so this order must match the consecutive ids
// one_file, parts_email, parts_700_mb and parts_4_gb. 0 means a single file.
constexpr std::array<std::uint64_t, 4> kPartSizes = {0, kEmailPartSize, 700'000'000, 4'000'000'000};
constexpr ControlId kFirstPartButton = ctl::advanced::one_file;
constexpr std::string_view kDot = "  ·  ";
constexpr ControlId kFirstKindButton = ctl::pack::kind_phrase;
constexpr std::uint8_t kKindCount = 4;
constexpr std::uint8_t kCharactersKind = 1;
constexpr std::uint8_t kAlphanumericKind = 2;
constexpr std::uint8_t kAlphanumericPhraseKind = 3;

// The first match wins: recipients are tested before the password, so an own archive with both
// gets the recipients' text. The last line is what remains for the TAR formats.
std::string format_description(const ScreenState& state, bool has_recipients) {
  if (state.format == ArchiveFormat::Kovra && has_recipients) {
    return tr_owned("Dla odbiorców: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Otworzy je tylko "
                    "odbiorca w Kovra 0.7.33 lub nowszym.");
  }
  if (state.format == ArchiveFormat::Kovra && state.password_on) {
    return tr_owned(
        "Z hasłem: szyfrowanie z uwierzytelnieniem i sumy SHA-256 każdego pliku. Do otwarcia potrzebny jest Kovra.");
  }
  if (state.format == ArchiveFormat::Kovra) {
    return tr_owned("Bez hasła: tylko sumy SHA-256 każdego pliku, bez szyfrowania. Do otwarcia potrzebny jest Kovra.");
  }
  if (state.format == ArchiveFormat::Zip) {
    return tr_owned("Zgodny z wieloma programami. Z hasłem (AES-256) wymaga programu obsługującego AES.");
  }
  if (state.format == ArchiveFormat::SevenZ) {
    return tr_owned("Zwykle mniejszy plik; otworzy go 7-Zip i programy zgodne z 7z. Hasło: AES-256.");
  }
  return tr_owned("Bez szyfrowania - tylko do plików, które nie są poufne.");
}

// The default covers 1 and also values outside 2 to 5, so an unknown cipher reads as AES-256 here,
// while cipher_name shows "-" for it.
std::string_view suite_description(std::uint8_t cipher) {
  switch (cipher) {
    case 2:
      return "2×256: ChaCha20 i AES-256 z niezależnymi kluczami - bezpieczne, nawet gdyby jeden szyfr złamano. "
             "Wolniej niż AES.";
    case 3:
      return "Twofish: finalista konkursu na AES, bez znanych praktycznych ataków. Wolniejszy od AES (brak wsparcia "
             "procesora).";
    case 4:
      return "Serpent: finalista konkursu na AES o największym zapasie bezpieczeństwa. Najwolniejszy z pojedynczych "
             "szyfrów.";
    case 5:
      return "3×256: Serpent, Twofish i AES-256 jako trzy niezależne warstwy. Najwolniej - dla danych szczególnie "
             "wrażliwych.";
    default:
      return "AES-256: standard używany m.in. przez banki, bardzo szybki dzięki wsparciu procesora. Dobry wybór "
             "domyślny.";
  }
}

std::string other_formats_caption(ArchiveFormat format) {
  if (is_compressed_tar(format)) return std::string(archive_format_extension(format)) + " \u25BE";
  return tr_owned("Inne ▾");
}

std::string advanced_summary(const ScreenState& state, const PackChoices& choices) {
  std::vector<std::string> parts;
  if (state.part_size != 0) parts.push_back(part_size_text(state.part_size));
  if (state.self_extracting) parts.emplace_back("SFX");
  if (state.delete_sources) {
    parts.push_back(tr_owned(state.secure_deletion ? "bezpieczne usunięcie źródeł" : "usunięcie źródeł"));
  }
  if (choices.key_file) parts.push_back(tr_owned("plik-klucz"));
  if (state.fido2) parts.emplace_back("FIDO2");
  std::string joined;
  // The separator goes before each part except the first: SFX and FIDO2 give "SFX  ·  FIDO2", one
  // choice stands alone, and no choices leave the text empty.
  for (const std::string& part : parts) joined += (joined.empty() ? "" : std::string(kDot)) + part;
  return joined;
}

std::string advanced_note(const ScreenState& state) {
  std::string note;
  if (state.format == ArchiveFormat::Kovra) {
    note = tr("Format .kvip: szyfrowanie z uwierzytelnieniem, sumy SHA-256 każdego pliku, nazwy zawsze ukryte przy "
              "haśle.");
  } else if (state.format == ArchiveFormat::Zip) {
    note = tr("ZIP: zgodny z innymi programami; hasło = AES-256 (nigdy przestarzałe ZipCrypto). Słabsza ochrona "
              "hasła niż .kvip.");
  } else if (state.format == ArchiveFormat::SevenZ) {
    note = tr("7z: zgodny z innymi programami; hasło = AES-256, nazwy mogą być ukryte. Tworzony bez użycia 7-Zip.");
  } else {
    note = tr("TAR: format bez szyfrowania - do plików, które nie są poufne.");
  }
  if (state.part_size == kEmailPartSize) {
    note += tr("\r\nCzęści po 19 MB zmieszczą się w limicie 25 MB większości skrzynek pocztowych.");
  }
  if (state.self_extracting) {
    note += tr("\r\nPlik .exe może zostać zablokowany przez SmartScreen i serwery poczty - przekazuj go na nośniku.");
  }
  return note;
}

std::string_view home_format_name(ArchiveFormat format) {
  if (format == ArchiveFormat::Kovra) return "KVIP (.kvip)";
  return archive_format_label(format);
}

std::string_view cipher_name(std::uint8_t cipher) {
  constexpr std::array<std::string_view, 6> kNames = {
      "-", "AES-256", "2×256 (ChaCha20 + AES)", "Twofish", "Serpent", "3×256 (Serpent + Twofish + AES)"};
  return cipher < kNames.size() ? kNames[cipher] : kNames[0];
}

std::string_view level_name(std::uint8_t level) {
  if (level == 1) return "Szybka";
  if (level == 3) return "Maksymalna";
  return "Normalna";
}

// Written as an exclusion: kinds 0 and 3 are phrases, and a value above 3 would count as one too.
bool is_phrase_kind(std::uint8_t kind) { return kind != kCharactersKind && kind != kAlphanumericKind; }

// std::clamp needs its lower bound not to exceed the upper one, so both kind minimums must stay at
// or below kGeneratedPasswordMaxLength.
std::uint64_t clamp_to_kind(std::uint8_t kind, std::uint64_t length) {
  return std::clamp(length, password_kind_minimum(kind), kGeneratedPasswordMaxLength);
}

// The number is returned unclamped, so that generation_length can compare it with the clamped one
// and tell the user about the difference.
std::uint64_t field_or_stored(const PackChoices& choices, std::string_view field) {
  return parse_generator_value(field).value_or(choices.password_length);
}

}  // namespace

std::string part_size_text(std::uint64_t size) {
  if (size == kEmailPartSize) return tr_owned("części 19 MB");
  return tr_format("części {0}", {format_size(size)});
}

bool choose_pack_format(ScreenState& state, PackChoices& choices, ControlId id) {
  const auto format = format_of_button(id);
  if (!format) return false;
  state.format = *format;
  // 7z can hide the names and does by default; the others keep the switch off.
  state.hide_names = *format == ArchiveFormat::SevenZ;
  // The other formats leave the cipher at AES-256, so coming from them to the own format raises it
  // to the cascade. Ciphers 2 to 5 stay as they are.
  if (state.format == ArchiveFormat::Kovra) {
    if (state.cipher == kAes256) state.cipher = kCascade;
  } else {
    // The own format's extras are cleared, not just hidden, so none stays set behind a format
    // without them. Returning to the own format does not bring them back.
    state.stronger_protection = false;
    state.self_extracting = false;
    state.fido2 = false;
    choices.key_file.reset();
    state.cipher = kAes256;
  }
  // Going from one TAR format to another finds the password already off and leaves both flags
  // alone, so the memory survives. ZIP with a password, then TAR, then 7z ends with the password
  // on; had it been off at the start, no flag would be set and 7z would leave it off.
  if (is_tar_family(state.format)) {
    if (state.password_on) {
      choices.password_on_before_tar = true;
      choices.tar_switched_password_off = true;
      state.password_on = false;
    }
  } else if (choices.password_on_before_tar) {
    choices.password_on_before_tar = false;
    choices.tar_switched_password_off = false;
    state.password_on = true;
  }
  return true;
}

void toggle_pack_password(ScreenState& state, PackChoices& choices) {
  state.password_on = !state.password_on;
  choices.tar_switched_password_off = false;
}

bool toggle_home_password(ScreenState& state, PackChoices& choices) {
  if (is_tar_family(state.format)) return false;
  toggle_pack_password(state, choices);
  return true;
}

bool choose_part_size(ScreenState& state, ControlId id) {
  if (id < kFirstPartButton || id >= kFirstPartButton + kPartSizes.size()) return false;
  state.part_size = kPartSizes[id - kFirstPartButton];
  // A single file (0) goes together with SFX, so only a real part size switches it off.
  if (state.part_size != 0) state.self_extracting = false;
  return true;
}

void toggle_self_extracting(ScreenState& state) {
  state.self_extracting = !state.self_extracting;
  if (state.self_extracting) state.part_size = 0;
}

std::string output_extension(const ScreenState& state) {
  if (state.self_extracting) return "exe";
  return std::string(archive_format_extension(state.format));
}

std::string encryption_choice_text(ArchiveFormat format, std::uint8_t cipher) {
  if (format == ArchiveFormat::Zip) {
    return tr_owned("ZIP AES-256: otworzą go m.in. 7-Zip, WinRAR i PeaZip. Bez ukrycia nazw lista plików jest "
                    "widoczna bez hasła.");
  }
  if (format == ArchiveFormat::SevenZ) {
    return tr_owned("7z AES-256: zgodny z 7-Zip i PeaZip. Przy ukrytych nazwach bez hasła nie widać nawet listy "
                    "plików.");
  }
  // The cipher matters only from here on. TAR would land here as well, which is why home_panel
  // asks for this text only when the format takes a password.
  return tr_owned(suite_description(cipher)) + " " + tr_owned("Archiwum .kvip nie otworzy się w 7-Zip ani WinRAR.");
}

PackChoiceTexts pack_choice_texts(const ScreenState& state, const PackChoices& choices, bool has_recipients) {
  PackChoiceTexts texts;
  texts.pack_button = tr_format("Spakuj do .{0}", {archive_format_extension(state.format)});
  texts.other_formats = other_formats_caption(state.format);
  texts.description = format_description(state, has_recipients);
  texts.advanced_summary = advanced_summary(state, choices);
  texts.advanced_note = advanced_note(state);
  texts.cipher_note = encryption_choice_text(state.format, state.cipher);
  if (choices.key_file) {
    texts.key_file_note = tr_format("Plik-klucz: {0} - przechowuj go osobno od archiwum.", {*choices.key_file});
  }
  return texts;
}

HomePanel home_panel(const ScreenState& state, const PackChoices& choices, bool has_recipients) {
  HomePanel panel;
  panel.format_name = home_format_name(state.format);
  panel.level_name = tr(level_name(state.level));
  panel.cipher_name = cipher_name(state.cipher);
  panel.password_enabled = !is_tar_family(state.format);
  panel.cipher_enabled = panel.password_enabled && state.format == ArchiveFormat::Kovra && state.password_on;
  if (panel.password_enabled && state.password_on) panel.encryption_note = encryption_choice_text(state.format, state.cipher);
  // The warning is for a password that choosing TAR switched off. One that was already off gets
  // the plain TAR description below.
  if (is_tar_family(state.format) && choices.tar_switched_password_off) {
    panel.description = tr("Hasło wyłączone: TAR nie ma szyfrowania. Wybierz KVIP, ZIP lub 7z, aby chronić hasłem.");
    panel.description_warns = true;
    return panel;
  }
  panel.description = format_description(state, has_recipients);
  return panel;
}

std::optional<std::uint8_t> password_kind_of_button(ControlId id) {
  if (id < kFirstKindButton || id >= kFirstKindButton + kKindCount) return std::nullopt;
  return static_cast<std::uint8_t>(id - kFirstKindButton);
}

std::uint64_t password_kind_minimum(std::uint8_t kind) {
  return is_phrase_kind(kind) ? kPassphraseMinLength : kPasswordMinLength;
}

std::string_view password_length_label(std::uint8_t kind) {
  // The ranges are written out, so changing a minimum or the maximum means changing these texts
  // too.
  return is_phrase_kind(kind) ? "znaków (9–128)" : "znaków (4–128)";
}

void note_password_typed(PackChoices& choices) {
  if (!choices.programmatic_edit) choices.password_generated = false;
}

bool normalise_password_length(const ScreenState& state, PackChoices& choices, std::string_view field) {
  if (choices.programmatic_edit) return false;
  const auto value = parse_generator_value(field);
  // An out-of-range number is refused, not clamped, so half-typed input does no harm: for a
  // phrase, "4" fails against the minimum of 9 and leaves the stored length alone, then "40" is
  // stored.
  if (!value || clamp_to_kind(state.password_kind, *value) != *value) return false;
  choices.password_length = *value;
  return true;
}

std::uint64_t step_password_length(const ScreenState& state, PackChoices& choices, std::string_view field, bool up) {
  std::uint64_t length = field_or_stored(choices, field);
  // The guards prevent wrap-around before the clamp: the largest 64-bit value stepped up would
  // become 0 and end at the minimum instead of 128. A plain 128 stepped up gives 129 and is
  // clamped back to 128.
  if (up && length != UINT64_MAX) ++length;
  if (!up && length != 0) --length;
  choices.password_length = clamp_to_kind(state.password_kind, length);
  return choices.password_length;
}

void apply_password_kind_limits(const ScreenState& state, PackChoices& choices) {
  choices.password_length = std::max(choices.password_length, password_kind_minimum(state.password_kind));
}

bool change_password_kind(ScreenState& state, PackChoices& choices, std::string_view field, ControlId id) {
  const auto kind = password_kind_of_button(id);
  if (!kind) return false;
  // This must come before the kind changes. With characters chosen and "6" in the field, 6 is
  // stored and then raised to 9 for a phrase; judged under the new kind, 6 would be refused and an
  // older stored length would be used.
  normalise_password_length(state, choices, field);
  state.password_kind = *kind;
  apply_password_kind_limits(state, choices);
  return true;
}

GenerationLength generation_length(const ScreenState& state, PackChoices& choices, std::string_view field) {
  const std::uint64_t wanted = field_or_stored(choices, field);
  GenerationLength chosen{clamp_to_kind(state.password_kind, wanted), {}};
  // For characters, "3" becomes 4 and brings the message; an unusable text falls back to the
  // stored length, which brings none while it is in range.
  if (chosen.length != wanted) {
    const std::string minimum = std::to_string(password_kind_minimum(state.password_kind));
    const std::string maximum = std::to_string(kGeneratedPasswordMaxLength);
    chosen.message = tr_format("Długość hasła: od {0} do {1} znaków.", {minimum, maximum});
  }
  choices.password_length = chosen.length;
  return chosen;
}

Result<SecretBuffer> generate_kind_password(std::uint8_t kind, std::uint64_t length) {
  // The length is passed on as given, so the caller has to settle the range first, as
  // generation_length does. The last flag below is false only for the alphanumeric kind, which
  // leaves it with letters and digits.
  if (is_phrase_kind(kind)) return generate_word_passphrase(length, kind == kAlphanumericPhraseKind);
  return random_password({length, true, true, true, kind != kAlphanumericKind});
}

}  // namespace kovra::gui
