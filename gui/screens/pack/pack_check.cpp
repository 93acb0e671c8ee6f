/*
 * Decides whether a pack request may start, and turns the screen's state into the packer's
 * options. The check stops at the first obstacle and returns either a message, a question or a
 * start with the finished output path. An answer recorded with give_answer lets the next run of
 * the check past that question, and every run begins again from the top. The options are built
 * separately and repeat none of these rules, so they rely on the check having passed for the same
 * state.
 */
#include "gui/screens/pack/pack_check.hpp"

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/flows/password_strength.hpp"

namespace kovra::gui {

namespace {

// The refusal text in password_rules spells out this number, so the two change together.
constexpr std::size_t kMinimumPasswordChars = 5;
// Scores 0 and 1 raise the weak-password question; from 2 upwards the password passes without one.
constexpr std::uint8_t kWeakestAccepted = 2;

// The kind stays at PackCheck's default, which is how a plain message differs from a question or a
// start.
PackCheck message(std::string text, bool focus_password = false) {
  PackCheck check;
  check.text = std::move(text);
  check.focus_password = focus_password;
  return check;
}

PackCheck ask(PackQuestion question, std::string_view title, std::string text) {
  PackCheck check;
  check.kind = PackCheck::Kind::Ask;
  check.question = question;
  check.title = title;
  check.text = std::move(text);
  return check;
}

// Returns a view into the argument, so the caller's text must outlive it. Text of blanks alone
// gives an empty view; after that test the last search cannot fail. For " a b " first is 1 and the
// last hit 3, so three characters remain.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// An empty result means no objection. The other formats leave inside the first block, so the rules
// on second factors and the missing identity concern the own format alone.
std::optional<PackCheck> format_rules(const PackCheckInput& input, const ScreenState& state,
                                      const PackChoices& choices) {
  if (state.format != ArchiveFormat::Kovra) {
    if (is_tar_family(state.format) && state.password_on) {
      return message(tr_owned("Format TAR nie obsługuje hasła. Wybierz .kvip, ZIP albo 7z."));
    }
    if (input.recipients > 0 || input.sign) {
      return message(tr_owned("Odbiorcy i podpis działają tylko w formacie .kvip - zmień format albo usuń odbiorców "
                              "i podpis w Opcjach zaawansowanych."));
    }
    return std::nullopt;
  }
  // A key file or FIDO2 key needs a password and excludes recipients. Recipients are tested first,
  // since asking for a password would only lead to the next refusal.
  if (choices.key_file || state.fido2) {
    if (input.recipients > 0) {
      return message(tr_owned("Odbiorcy nie łączą się z plikiem-kluczem ani kluczem FIDO2 - usuń drugi składnik "
                              "albo odbiorców w Opcjach zaawansowanych."));
    }
    if (!state.password_on) {
      return message(tr_owned("Plik-klucz i klucz FIDO2 są dodatkiem do hasła - zaznacz „Zabezpiecz hasłem”."));
    }
  }
  if (input.recipients > 0 && state.password_on) {
    return message(tr_owned("Archiwum dla odbiorców nie używa hasła - odznacz „Szyfruj hasłem” albo usuń odbiorców "
                            "w Opcjach zaawansowanych."));
  }
  if (input.identity_missing) return message(*input.identity_missing);
  return std::nullopt;
}

// The outright refusals come before the question, so nobody is asked to accept a weak password
// that would then be turned down for its length or a mismatch.
std::optional<PackCheck> password_rules(const PackCheckInput& input) {
  if (password_length_chars(input.password) < kMinimumPasswordChars) {
    return message(tr_owned("Hasło musi mieć co najmniej 5 znaków."), true);
  }
  if (input.repeat != input.password) return message(tr_owned("Hasła się różnią."), true);
  if (score_password_strength(input.password) < kWeakestAccepted && !input.answers.weak_password) {
    return ask(PackQuestion::WeakPassword, "Słabe hasło",
               tr_owned("Hasło jest słabe i może zostać odgadnięte. Mimo to zaszyfrować archiwum tym hasłem?"));
  }
  return std::nullopt;
}

}  // namespace

// Answers are only ever switched on here; a fresh PackAnswers is what makes the questions come up
// again.
void give_answer(PackAnswers& answers, PackQuestion question) {
  switch (question) {
    case PackQuestion::ReplaceTarget: answers.replace_target = true; return;
    case PackQuestion::WeakPassword: answers.weak_password = true; return;
    case PackQuestion::DeleteSources: answers.delete_sources = true; return;
  }
}

// The comparison ignores the case of the typed path and includes the dot: with the extension
// "zip", "Backup.ZIP" stays as typed, while "myzip" does not count as having it. Only the typed
// side is lowered, so the extension must be lower case to match.
std::string pack_output_path(std::string_view typed, const ScreenState& state) {
  const std::string path(trimmed(typed));
  // Built by appending: mingw's g++ 12 sees a false overlap in "." + string.
  std::string ending(1, '.');
  ending += output_extension(state);
  const std::string lowered = ascii_lower(path);
  if (lowered.size() >= ending.size() && lowered.ends_with(ending)) return path;
  return with_archive_extension(path, output_extension(state));
}

// Secure deletion counts only while deletion itself is on.
DeleteSources delete_mode(const ScreenState& state) {
  if (!state.delete_sources) return DeleteSources::Keep;
  return state.secure_deletion ? DeleteSources::Wipe : DeleteSources::Delete;
}

PackCheck check_pack_request(const PackCheckInput& input, const ScreenState& state, const PackChoices& choices) {
  if (input.source_count == 0) return message(tr_owned("Nie wybrano plików do spakowania."));
  if (trimmed(input.output_text).empty()) return message(tr_owned("Podaj, gdzie zapisać archiwum."));
  // The existence test and the start both use this completed path, so the file asked about is the
  // one written.
  const std::string output = pack_output_path(input.output_text, state);
  const bool exists = input.exists(output);
  if (exists && !input.answers.replace_target) {
    return ask(PackQuestion::ReplaceTarget, "Kovra", tr_format("Plik {0} już istnieje. Zastąpić go?", {output}));
  }
  if (auto refused = format_rules(input, state, choices)) return *refused;
  if (state.password_on) {
    if (auto refused = password_rules(input)) return *refused;
  }
  if (state.delete_sources && !input.answers.delete_sources) {
    return ask(PackQuestion::DeleteSources, "Usunięcie plików źródłowych",
               tr_owned("Po spakowaniu i sprawdzeniu archiwum pliki źródłowe zostaną usunięte (bez kosza). "
                        "Kontynuować?"));
  }
  if (state.format == ArchiveFormat::Kovra && state.self_extracting && !input.sfx_stub_present) {
    return message(tr_owned("Brak modułu SFX (kovra-sfx.exe) obok programu."));
  }
  // With the password switch off, text left in the field is not handed to the policy.
  const PackPolicyRequest policy{state.format,
                                 state.password_on ? input.password : std::string_view{},
                                 delete_mode(state) != DeleteSources::Keep, input.recipients > 0};
  if (auto refusal = input.policy_refusal(policy)) return message(std::move(*refusal));
  PackCheck start;
  start.kind = PackCheck::Kind::Start;
  start.output = output;
  // An existing file gets this far only after the replace question was answered, so overwriting is
  // never requested without consent. If the file is gone by the next run, the flag is false
  // despite the answer.
  start.overwrite = exists;
  return start;
}

PackOptions pack_options_for(const ScreenState& state, const PackChoices& choices, PackOptionInput input) {
  const bool own = state.format == ArchiveFormat::Kovra;
  // Worked out before the password is moved from the input, because the key derivation choice
  // further down needs it again.
  const bool with_password = state.password_on && input.password.has_value();
  PackOptions options;
  options.format = state.format;
  // A level code that is not recognised falls back to Normal.
  options.level = compression_level_from_code(state.level).value_or(CompressionLevel::Normal);
  if (with_password) {
    // Other formats get AES-256 whatever cipher the state still holds.
    options.suite = own ? static_cast<CipherSuite>(state.cipher) : CipherSuite::Aes256;
    options.password = std::move(input.password);
  } else if (own && input.has_recipients) {
    // Recipients without a password still need encryption, so cipher 0 becomes Cascade here, and
    // other codes are taken as they are.
    options.suite = state.cipher == 0 ? CipherSuite::Cascade : static_cast<CipherSuite>(state.cipher);
  } else {
    options.suite = CipherSuite::None;
  }
  // For the other formats these fields keep the defaults of PackOptions, even if the state still
  // has them switched on.
  if (own) {
    options.factors.key_file = choices.key_file ? std::optional(path_from_utf8(*choices.key_file)) : std::nullopt;
    options.factors.fido2 = state.fido2;
    options.padding = state.size_padding;
    if (state.self_extracting) options.sfx_stub = std::move(input.sfx_stub);
  }
  // The stronger setting takes effect only where a password is used in the own format; every other
  // case gets the default parameters.
  options.kdf = own && with_password && state.stronger_protection ? kStrongPackArgon2 : kDefaultPackArgon2;
  options.block_size = kDefaultBlockSize;
  options.threads = 0;
  options.volume_size = state.part_size;
  options.overwrite = input.overwrite;
  options.hide_names = state.hide_names;
  options.delete_sources = delete_mode(state);
  return options;
}

}  // namespace kovra::gui
