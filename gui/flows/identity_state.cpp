/*
 * Holds the decisions and texts behind the identity, recipient and signing controls, without
 * touching a window. read_identity_facts gathers the public key and, where readable, the
 * protection of a file; identity_view turns that result into the labels and the description of the
 * form. The checks return an empty optional when nothing stands in the way and otherwise a
 * translated message. Only add_recipient and the two FIDO2 toggles change what they are given,
 * namely the caller's list or screen state.
 */
#include "gui/flows/identity_state.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/config/policy.hpp"
#include "core/crypto/identity.hpp"
#include "core/system/file.hpp"

namespace kovra::gui {

namespace {

// An identity protected this strongly is described as such: the parameters both programs write.
constexpr std::uint32_t kStrongArgon2MemoryKib = 1'048'576;

// With at least one key the count goes into the text, so strong protection with two keys ends in
// "(kluczy: 2)". Only ordinary protection without a key also tells the user how to strengthen it.
std::string protection_line(const IdentityProtection& protection) {
  const std::string keys = std::to_string(protection.fido2_keys);
  if (protection.fido2_keys != 0) {
    return tr_format(protection.strong ? "Ochrona: mocne hasło i klucz FIDO2 (kluczy: {0})."
                                       : "Ochrona: hasło i klucz FIDO2 (kluczy: {0}).",
                     {keys});
  }
  return tr_owned(protection.strong ? "Ochrona: mocne hasło."
                                    : "Ochrona: hasło (zwykła ochrona - „Zmień hasło lub ochronę…” ją wzmocni).");
}

// An unreadable file gives one line with its path and the error. Otherwise the lines keep their
// places: when the protection is unknown its line is left empty and the file path still comes
// last.
std::string describe_identity(std::string_view path, const Result<IdentityFacts>& facts) {
  if (!facts) return tr_format("Nie można odczytać {0}: {1}", {path, facts.error().message()});
  const std::string protection = facts->protection ? protection_line(*facts->protection) : std::string();
  return tr_format("Nazwa: {0}", {facts->key.name}) + "\r\n" +
         tr_format("Odcisk: {0}", {fingerprint_text(facts->key)}) + "\r\n" + protection + "\r\n" +
         tr_format("Plik: {0}", {path});
}

// keys counts only in the change form, where it decides between adding a first key and adding a
// spare one.
std::string fido2_toggle_text(bool change_form, std::uint32_t keys) {
  if (!change_form) return tr_owned("Chroń także kluczem FIDO2 (np. YubiKey)");
  return tr_owned(keys == 0 ? "Dodaj klucz FIDO2 (np. YubiKey)" : "Dodaj kolejny klucz FIDO2 (zapasowy)");
}

// Each failure becomes an empty result rather than an error, because the description can do
// without the protection.
std::optional<IdentityProtection> read_protection(const std::filesystem::path& path) {
  const auto bytes = read_small_file(path, kIdentityFileMaxSize,
                                     CoreError::corrupted("to nie jest plik tożsamości Kovra (.kvid)"));
  if (!bytes) return std::nullopt;
  const auto file = parse_identity_file(*bytes);
  if (!file) return std::nullopt;
  // A file without a FIDO2 section counts as zero keys. Strength is judged by Argon2 memory alone:
  // 1,048,576 KiB (1 GiB) or more is strong, one KiB less is not.
  return IdentityProtection{file->fido2 ? file->fido2->slots.size() : 0,
                            file->argon2.memory_kib >= kStrongArgon2MemoryKib};
}

// Covers the control characters 0 to 31 and 127 to 159, and the punctuation Windows does not allow
// in file names.
bool is_forbidden_in_file_name(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

}  // namespace

RecipientAdded add_recipient(std::vector<PublicKey>& recipients, PublicKey key) {
  // The limit is tested before the duplicate search, so a full list answers ListFull even for a
  // key it already holds. The list changes only when the result is Added.
  if (recipients.size() >= kMaxRecipients) return RecipientAdded::ListFull;
  const Fingerprint fingerprint = public_key_fingerprint(key);
  // Keys are compared by fingerprint, not by the name shown beside them.
  const bool known = std::ranges::any_of(
      recipients, [&](const PublicKey& held) { return public_key_fingerprint(held) == fingerprint; });
  if (known) return RecipientAdded::Duplicate;
  recipients.push_back(std::move(key));
  return RecipientAdded::Added;
}

Result<PublicKey> read_recipient_key(const std::filesystem::path& path) {
  const auto bytes = read_small_file(path, kIdentityFileMaxSize,
                                     CoreError::corrupted("to nie jest klucz publiczny Kovra (.kvpub)"));
  if (!bytes) return std::unexpected(bytes.error());
  return parse_public_key_file(*bytes);
}

// Recipients and signature are described independently, so the signer is appended in both cases.
// Two recipients without a signer give "Tylko dla: A (...), B (...). Hasło nie jest używane."
std::string recipients_summary_text(const std::vector<PublicKey>& recipients,
                                    const std::optional<std::string>& signer_name) {
  std::string text;
  if (recipients.empty()) {
    text = tr_owned("Brak - archiwum chroni hasło z sekcji „Ochrona”.");
  } else {
    std::string names;
    for (const PublicKey& key : recipients) {
      if (!names.empty()) names += ", ";
      names += key.name + " (" + fingerprint_text(key) + ")";
    }
    text = tr_format("Tylko dla: {0}. Hasło nie jest używane.", {names});
  }
  if (signer_name) text += "  " + tr_format("Podpis: {0}.", {*signer_name});
  return text;
}

std::optional<std::filesystem::path> identity_for_opening(const IdentityChoices& choices,
                                                          std::string_view identity_path) {
  // An identity picked for opening takes precedence over identity_path; with neither, the result
  // is empty.
  if (choices.open_identity) return choices.open_identity;
  if (identity_path.empty()) return std::nullopt;
  return path_from_utf8(identity_path);
}

std::optional<std::string> identity_missing_text(bool sign, bool identity_path_set, bool password_empty) {
  if (!sign) return std::nullopt;
  // The missing identity is reported before the missing password, since a password is of no use
  // until there is an identity to unlock.
  if (!identity_path_set) return tr_owned("Najpierw utwórz albo wskaż swoją tożsamość: Narzędzia → Moja tożsamość.");
  if (password_empty) return tr_owned("Wpisz hasło tożsamości, aby podpisać archiwum (Opcje zaawansowane).");
  return std::nullopt;
}

SignToggle sign_toggle(bool sign_on, bool identity_path_set) {
  // Turning signing off needs no identity, so this case is decided before the path is looked at.
  if (sign_on) return SignToggle::TurnOff;
  return identity_path_set ? SignToggle::TurnOn : SignToggle::NeedIdentity;
}

// Only a failure to load the public key makes the whole call fail. If just the protection cannot
// be read, the facts are still returned with that field empty.
Result<IdentityFacts> read_identity_facts(const std::filesystem::path& path) {
  auto key = load_public_key_file(path);
  if (!key) return std::unexpected(key.error());
  return IdentityFacts{std::move(*key), read_protection(path)};
}

IdentityView identity_view(bool change_form, std::string_view identity_path,
                           const std::optional<Result<IdentityFacts>>& facts) {
  IdentityView view;
  // facts has two levels: an empty optional means no identity is chosen, while an error inside it
  // means that one is chosen but could not be read. describe_identity handles the second case.
  if (!facts) {
    view.description = tr_owned("Nie wybrano tożsamości. Utwórz nową poniżej albo wskaż istniejący plik .kvid.");
  } else {
    view.description = describe_identity(identity_path, *facts);
    if (*facts && (*facts)->protection) view.fido2_keys = static_cast<std::uint32_t>((*facts)->protection->fido2_keys);
  }
  view.export_enabled = !identity_path.empty();
  view.heading = tr_owned(change_form ? "Zmiana hasła i ochrony" : "Nowa tożsamość");
  view.password_label = tr_owned(change_form ? "Nowe hasło" : "Hasło");
  view.action = tr_owned(change_form ? "Zapisz zmiany" : "Utwórz i zapisz…");
  // Has to follow the block above, which sets view.fido2_keys: in the change form 0 keys offers
  // "Dodaj klucz" and 1 key offers "Dodaj kolejny klucz".
  view.fido2_toggle = fido2_toggle_text(change_form, view.fido2_keys);
  view.advice = tr_owned(change_form ? "Nowe hasło może być takie samo jak obecne (co najmniej 12 znaków). Stare kopie "
                                       "pliku nadal otwiera stare hasło - zastąp je nową kopią."
                                     : "Hasło: co najmniej 12 znaków. Łatwiej zapamiętać frazę - użyj „Generuj "
                                       "hasło…”. Z kluczem FIDO2 plik otworzysz tylko hasłem i tym kluczem - dodaj "
                                       "potem klucz zapasowy.");
  return view;
}

// Adding and removing a key exclude each other. Switching one on clears the other, while switching
// it off leaves the other alone, so both may be off but these toggles never turn both on.
void toggle_add_fido2(ScreenState& state) {
  state.protect_with_fido2 = !state.protect_with_fido2;
  if (state.protect_with_fido2) state.remove_fido2 = false;
}

void toggle_remove_fido2(ScreenState& state) {
  state.remove_fido2 = !state.remove_fido2;
  if (state.remove_fido2) state.protect_with_fido2 = false;
}

std::optional<std::string> check_identity_password(std::string_view password, std::string_view repeat) {
  // Length comes before equality, so a password that is too short and also repeated wrongly gets
  // the length message first.
  if (password_length_chars(password) < kIdentityPasswordMinChars) {
    return tr_format("Hasło tożsamości musi mieć co najmniej {0} znaków.", {std::to_string(kIdentityPasswordMinChars)});
  }
  if (repeat != password) return tr_owned("Hasła się różnią.");
  return std::nullopt;
}

// The trimmed name is returned in either case; the message is set exactly when nothing is left, as
// for input made only of spaces.
IdentityName identity_name(std::string_view typed) {
  IdentityName result{std::string(trim_white_space(typed)), std::nullopt};
  if (result.name.empty()) result.message = tr_owned("Wpisz nazwę (np. imię i nazwisko albo nazwę kancelarii).");
  return result;
}

// Replaces each forbidden character with an underscore and then tidies the ends: "Biuro A/B: x."
// becomes "Biuro A_B_ x".
std::string sanitize_file_name(std::string_view name) {
  std::string safe;
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = decode_utf8_at(name, at);
    // Steps by whole UTF-8 characters so that none is split. A byte that does not decode is copied
    // as it is and stepped over alone, which keeps the loop moving on malformed input.
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_forbidden_in_file_name(decoded->code_point)) {
      safe += '_';
    } else {
      safe.append(name.substr(at, length));
    }
    at += length;
  }
  std::string trimmed(trim_white_space(safe));
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  // A name can vanish entirely: "..." loses all its dots, and the fixed name then keeps the result
  // from being empty.
  return trimmed.empty() ? std::string("tozsamosc") : trimmed;
}

std::string identity_outcome_message(const IdentityOutcome& outcome) {
  std::string text = outcome.created
                         ? tr_format("Utworzono tożsamość {0}.\n\nOdcisk: {1}\n\nZapisz teraz klucz publiczny i przekaż "
                                     "go nadawcom. Odbiorca może porównać odcisk z Tobą, np. przez telefon.",
                                     {outcome.name, outcome.fingerprint})
                         : tr_format("Zapisano nowe hasło i ochronę tożsamości {0}.", {outcome.name});
  // The advice about a spare key is for exactly one key: with none no key is needed to open the
  // identity, and with two or more there is already another. It follows both the creation and the
  // change message.
  if (outcome.fido2_keys == 1) {
    text += "\n\n";
    text += tr("Tożsamość otworzysz tylko z tym kluczem FIDO2. Dodaj klucz zapasowy: „Zmień hasło lub ochronę…” → "
               "„Dodaj kolejny klucz FIDO2”.");
  }
  return text;
}

// Kinds with a special meaning on this form get their own wording, such as a wrong password being
// the current one. Damaged and altered files share one text, and kinds not listed keep the error's
// own message.
std::string identity_error_text(const CoreError& error) {
  switch (error.kind()) {
    case ErrorKind::WrongPassword: return tr_owned("Nieprawidłowe obecne hasło tożsamości.");
    case ErrorKind::Corrupted:
    case ErrorKind::Tampered:
      return tr_format("Plik tożsamości jest uszkodzony albo zmieniony: {0}", {tr(error.detail())});
    case ErrorKind::Cancelled: return tr_owned("Anulowano.");
    case ErrorKind::InvalidInput: return tr_owned(error.detail());
    case ErrorKind::FactorRequired: return tr_format("Klucz FIDO2: {0}", {tr(error.detail())});
    default: return error.message();
  }
}

}  // namespace kovra::gui
