/*
 * Carries out the identity, keygen and passphrase commands, from argument checks to the text or
 * JSON result. run_identity_command takes the first path as the subcommand word and the second as
 * the identity file. The new and passwd subcommands gather everything in memory first (passwords,
 * the identity, FIDO2 keys) and write the file as the last step that can fail, so an error on the
 * way leaves the file on disk as it was. Errors are handed up as results, and the touch prompts
 * written here go to the error stream, which leaves standard output to the results.
 */
#include "cli/keys.hpp"

#include <cmath>

#include "core/base/text.hpp"
#include "core/crypto/random.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

// Shared by the early check in identity_new and the failed write in write_identity, so the user
// reads the same message whichever of them meets the file.
CoreError file_exists_error(const std::filesystem::path& path) {
  return CoreError::invalid_input("Plik " + name_text(path) + " juz istnieje.");
}

// An identity file already there: refused unless --overwrite, which replaces it in one step.
RenameFlags identity_write_flags(const CliOptions& options) {
  return options.overwrite ? RenameFlags::replace_existing : RenameFlags::none;
}

// Without replace_existing, a file that turned up after the caller's own check, say while the user
// was typing a password, is still reported as existing and not as a bare I/O error.
Status write_identity(const UnlockedIdentity& identity, const std::filesystem::path& path, const SecretBuffer& password,
                      const Argon2Params& argon2, RenameFlags flags) {
  auto written = write_password_identity(identity, path, password, argon2, flags);
  // The I/O code is looked at only for errors of kind Io; every other failure goes up unchanged.
  if (!written && written.error().kind() == ErrorKind::Io && is_file_exists_error(written.error().io_code())) {
    return fail(file_exists_error(path));
  }
  return written;
}

// Needs valid UTF-8, because the decoded character is used without a test. For "zażółć" the
// position goes 0, 1, 2, 4, 6, 8, 10, which makes 6 characters out of 10 bytes.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += decode_utf8_at(text, at)->length;
  return count;
}

// Counts characters, not bytes: six two-byte letters fill 12 bytes but count as 6 and are refused.
// The validity test must stay first, since character_count relies on it.
Status check_identity_password(const SecretBuffer& password) {
  // The text below only borrows these bytes, so plain has to live until the checks are done.
  const ExposedSecret plain(password);
  const std::string_view text(reinterpret_cast<const char*>(plain.bytes().data()), plain.bytes().size());
  if (!is_valid_utf8(text) || character_count(text) < kIdentityPasswordMinChars) {
    return fail(CoreError::invalid_input("Haslo tozsamosci musi miec co najmniej " +
                                         std::to_string(kIdentityPasswordMinChars) + " znakow."));
  }
  return {};
}

// A typing slip in a new password would lock the owner out of the file, hence the second question.
Result<SecretBuffer> typed_twice(const SecretPrompt& prompt) { return ask_twice(prompt, kNewIdentityPasswordPrompt); }

// An empty prompt function tests as false and gives way to the console prompt.
SecretPrompt prompt_of(const CliOptions& options, const IdentityCommandSettings& settings) {
  return settings.prompt ? settings.prompt : console_prompt(options);
}

// ---- The identity subcommands ----

CommandResult identity_new(CliOptions& options, CliOutput& output, const IdentityCommandSettings& settings) {
  const std::filesystem::path& file = options.paths[1];
  // Checked before any question, so the user does not type a password or touch a key for a file
  // that would be refused at the end.
  if (exists_on_disk(file) && !options.overwrite) return fail(file_exists_error(file));
  if (!options.name) return fail(CoreError::invalid_input("Podaj nazwe: --name \"Anna Lis\"."));
  const auto password = read_new_identity_password(options, prompt_of(options, settings));
  if (!password) return fail(password.error());
  auto identity = new_identity(*options.name);
  if (!identity) return fail(identity.error());
  // The key is added to the identity in memory; if the touch fails, no file has been created yet.
  if (options.fido) {
    output.err.write("Dotknij klucza FIDO2 (rejestracja, a potem potwierdzenie)...\n");
    if (auto added = add_identity_fido2_key(*identity, nullptr); !added) return fail(added.error());
  }
  if (auto written = write_identity(*identity, file, *password, settings.argon2, identity_write_flags(options));
      !written) {
    return fail(written.error());
  }
  print_public_key_summary(output, identity->keys.public_key);
  // In JSON mode the summary event is the whole result, and a further text line would break the
  // one-object-per-line output.
  if (output.json) return 0;
  output.out.write("Utworzono tozsamosc: " + name_text(file) +
                   " - przechowuj ja i haslo osobno, bez nich nie otworzysz archiwow dla siebie.\n");
  if (options.fido) {
    output.out.write("Plik otworzysz tylko z tym kluczem FIDO2. Dodaj klucz zapasowy: identity passwd " +
                     name_text(file) + " --fido\n");
  }
  return 0;
}

CommandResult identity_show(CliOptions& options, CliOutput& output) {
  const auto key = load_public_key_file(options.paths[1]);
  if (!key) return fail(key.error());
  print_public_key_summary(output, *key);
  return 0;
}

// Asks for no password: the public key is loaded from the identity file without unlocking it. The
// output path is checked before anything is read.
CommandResult identity_export(CliOptions& options, CliOutput& output) {
  if (!options.output) return fail(CoreError::invalid_input("Podaj plik klucza publicznego: -o klucz.kvpub"));
  const auto key = load_public_key_file(options.paths[1]);
  if (!key) return fail(key.error());
  if (auto exported = export_public_key(*key, *options.output); !exported) return fail(exported.error());
  print_public_key_summary(output, *key);
  if (!output.json) {
    output.out.write("Zapisano klucz publiczny: " + name_text(*options.output) + " - przekaz go nadawcom.\n");
  }
  return 0;
}

// A named environment variable takes the place of the prompt. The minimum length is not applied
// here, as it binds new passwords only, so a file locked with a shorter one can still be opened.
Result<SecretBuffer> current_identity_password(const CliOptions& options, const SecretPrompt& prompt) {
  if (options.old_password_env) return password_from_environment(*options.old_password_env);
  return prompt(kCurrentIdentityPasswordPrompt);
}

// Unlocks with the current password, changes the identity in memory and writes it back under the
// new one. A new password is read on each run, even when only the FIDO2 keys are to change; to
// keep the old one, give it again.
CommandResult identity_passwd(CliOptions& options, CliOutput& output, const IdentityCommandSettings& settings) {
  if (options.fido && options.remove_fido) {
    return fail(CoreError::invalid_input("Podaj --fido albo --remove-fido, nie oba."));
  }
  const std::filesystem::path& file = options.paths[1];
  const SecretPrompt prompt = prompt_of(options, settings);
  const auto current = current_identity_password(options, prompt);
  if (!current) return fail(current.error());
  print_fido_touch_note(file);
  auto identity = unlock_identity_file(file, *current, nullptr);
  if (!identity) return fail(identity.error());
  const auto password = read_new_identity_password(options, prompt);
  if (!password) return fail(password.error());
  // Drops all FIDO2 slots at once, not a single key. Both options together were refused above, so
  // this never undoes a key added below.
  if (options.remove_fido) identity->fido2.reset();
  if (options.fido) {
    output.err.write("Dotknij nowego klucza FIDO2 (rejestracja, a potem potwierdzenie)...\n");
    if (auto added = add_identity_fido2_key(*identity, nullptr); !added) return fail(added.error());
  }
  // Replaces the file without asking for --overwrite, because the target is the very file just
  // unlocked.
  if (auto written = write_identity(*identity, file, *password, settings.argon2, RenameFlags::replace_existing);
      !written) {
    return fail(written.error());
  }
  print_public_key_summary(output, identity->keys.public_key);
  if (!output.json) {
    // An identity without FIDO2 data has no slot list and is reported as 0 keys.
    const std::size_t slots = identity->fido2 ? identity->fido2->slots.size() : 0;
    output.out.write("Zapisano " + name_text(file) + " (kluczy FIDO2: " + std::to_string(slots) +
                     "). Stare kopie pliku nadal otwiera stare haslo - zastap je nowa kopia.\n");
  }
  return 0;
}

}  // namespace

// The sources give an error, a password or nothing; only nothing leads to the typed questions. The
// length check comes after both ways, so a password from a source meets the same rule as a typed
// one.
Result<SecretBuffer> read_new_identity_password(const CliOptions& options, const SecretPrompt& prompt) {
  auto given = password_from_sources(options, true, prompt);
  if (!given) return fail(given.error());
  auto password = *given ? std::move(**given) : typed_twice(prompt);
  if (!password) return password;
  if (auto checked = check_identity_password(*password); !checked) return fail(checked.error());
  return password;
}

// All the subcommands report through this one function, so their JSON events carry the command
// name "identity" and do not tell new from show.
void print_public_key_summary(CliOutput& output, const PublicKey& key) {
  const std::string fingerprint = fingerprint_text(key);
  if (output.json) {
    emit_json_line(output, CliEvent{{"command", "identity"},
                                    {"event", "result"},
                                    {"ok", true},
                                    {"name", key.name},
                                    {"fingerprint", fingerprint}});
    return;
  }
  output.out.write("Nazwa: " + key.name + "\nOdcisk: " + fingerprint + "\n");
}

// Holds for words drawn independently and evenly from the list. With a list of 1024 words each
// word adds 10 bits, so 6 words would give 60.
double passphrase_entropy_bits(std::size_t words) {
  return static_cast<double>(words) * std::log2(static_cast<double>(builtin_word_list().size()));
}

CommandResult run_identity_command(CliOptions& options, CliOutput& output, const IdentityCommandSettings& settings) {
  // The subcommands index paths[1] without a test of their own and rely on this one.
  if (options.paths.size() < 2) return fail(CoreError::invalid_input("Podaj plik tozsamosci."));
  const std::filesystem::path& word = options.paths.front();
  if (word == "new") return identity_new(options, output, settings);
  if (word == "show") return identity_show(options, output);
  if (word == "passwd") return identity_passwd(options, output, settings);
  if (word == "export") return identity_export(options, output);
  return fail(CoreError::invalid_input("Uzycie: identity new|passwd|export|show <plik>"));
}

CommandResult identity_command(CliOptions& options, CliOutput& output) {
  // Empty settings mean the default Argon2id cost and the console prompt.
  return run_identity_command(options, output, {});
}

CommandResult keygen_command(CliOptions& options, CliOutput& output) {
  // The check shared with the archive commands; here the single path names the key file to create.
  if (auto one = require_one_archive(options); !one) return fail(one.error());
  const std::filesystem::path& path = options.paths.front();
  if (auto created = create_key_file(path); !created) return fail(created.error());
  if (output.json) {
    emit_json_line(output, CliEvent{{"command", "keygen"}, {"event", "result"}, {"ok", true}, {"path", path_to_utf8(path)}});
    return 0;
  }
  output.out.write("Utworzono plik-klucz: " + name_text(path) + "\n" +
                   "Przechowuj go osobno od archiwow (np. na pendrivie). Bez niego archiwum sie nie otworzy.\n");
  return 0;
}

CommandResult passphrase_command(CliOptions& options, CliOutput& output) {
  // A count outside the limits is moved to the nearest one, not refused, and the entropy below is
  // worked out from the count really used.
  const std::size_t words = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(options.words, kPassphraseMinWords, kPassphraseMaxWords));
  const auto phrase = generate_passphrase_words(words);
  if (!phrase) return fail(phrase.error());
  {
    // The block keeps the readable form of the phrase no longer than this one write.
    const ExposedSecret plain(*phrase);
    output.out.write(std::string_view(reinterpret_cast<const char*>(plain.bytes().data()), plain.bytes().size()));
  }
  output.out.write("\n");
  const auto bits = static_cast<long long>(std::llround(passphrase_entropy_bits(words)));
  // Goes to the error stream, so a redirected standard output holds just the phrase and its line
  // break.
  output.err.write("Entropia: " + std::to_string(bits) + " bitow\n");
  return 0;
}

}  // namespace kovra
