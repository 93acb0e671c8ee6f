/*
 * Obtains the passwords and keys that commands need, from piped input, environment variables,
 * typed answers or key files. Callers name their sources in the options, and password_from_sources
 * picks one; an empty optional means none was named, while an error means the named one failed.
 * Typed answers go through a SecretPrompt, so a caller can swap the way of asking without touching
 * the checks. The piped password is shared state behind a lock and can be taken only once.
 */
#include "cli/secrets.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "cli/environment.hpp"
#include "cli/output.hpp"
#include "core/base/text.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

CoreError empty_password() { return CoreError::invalid_input("Haslo jest puste."); }

// Swapping with an empty optional leaves nothing behind, so a second taker gets the "already used"
// error instead of the same password. The lock covers just the swap; the checks work on the local
// value.
Result<SecretBuffer> take_stdin_password(const CliOptions& options) {
  std::optional<SecretBuffer> taken;
  {
    const std::lock_guard guard(options.stdin_password->lock);
    taken.swap(options.stdin_password->value);
  }
  if (!taken) return fail(CoreError::invalid_input("Haslo ze stdin zostalo juz uzyte."));
  if (taken->empty()) return fail(empty_password());
  return std::move(*taken);
}

// With confirm set, the two answers are compared before the test for emptiness.
Result<SecretBuffer> typed_password(bool confirm, const SecretPrompt& prompt) {
  auto first = confirm ? ask_twice(prompt, kPasswordPrompt) : prompt(kPasswordPrompt);
  if (!first) return first;
  if (first->empty()) return fail(empty_password());
  return first;
}

// A key or identity file, refused above the identity-file limit before it is read (and again
// when it grew past the limit since its size was taken).
Result<std::vector<std::byte>> read_key_file(const std::filesystem::path& path, std::string_view too_large) {
  return read_small_file(path, kIdentityFileMaxSize, CoreError::corrupted(std::string(too_large)));
}

// An input error that says what to do: cmd pipes text in the OEM code page unless told otherwise.
class PasswordEncodingCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "PasswordEncoding"; }
  std::string message(int) const override {
    return "haslo ze standardowego wejscia nie jest tekstem UTF-8; w cmd wpisz najpierw chcp 65001 albo podaj "
           "haslo przez --password-env";
  }
};

CoreError password_not_utf8() {
  // An error code keeps only a pointer to its category, so the category has to outlive each error
  // made from it; a local object that is not static would leave that pointer dangling.
  static const PasswordEncodingCategory category;
  // The value only has to differ from zero, which an error code reads as success; message()
  // ignores it.
  return CoreError::io({1, category});
}

// Windows PowerShell 5.1 starts what it pipes with a byte-order mark, which no password holds.
std::string_view without_byte_order_mark(std::string_view line) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  return line.starts_with(kByteOrderMark) ? line.substr(kByteOrderMark.size()) : line;
}

}  // namespace

bool same_secret(const SecretBuffer& a, const SecretBuffer& b) {
  // Equal lengths are also what lets the loop below index both buffers up to a.size().
  if (a.size() != b.size()) return false;
  const ExposedSecret left(a);
  const ExposedSecret right(b);
  // Constant time: how far two typed passwords agree is nobody's business.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal bytes give zero, and a bit once set stays set: 0x61 against 0x62 gives 0x03, and no
    // later match clears it.
    difference |= static_cast<unsigned char>(left.bytes()[i] ^ right.bytes()[i]);
  }
  return difference == 0;
}

// Returns a length and leaves the text alone: "abc\r\n" gives 3. Trailing spaces stay, since they
// may belong to a password.
std::size_t line_without_ending(std::string_view line) {
  std::size_t length = line.size();
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  return length;
}

Result<SecretBuffer> read_stdin_secret(StdinEcho echo) {
  // The raw line sits in a wiped buffer, and the view taken from it below is valid only until this
  // function returns.
  Wiped<std::vector<char>> buffer(std::in_place, kMaxSecretLineBytes);
  const auto line = read_stdin_line(*buffer, echo, cancel_requested());
  if (!line) return std::unexpected(line.error());
  // Refused outright, because a shortened password would be accepted here and then fail to match
  // elsewhere.
  if (line->too_long) {
    return fail(CoreError::invalid_input("Haslo jest za dlugie (wiecej niz " +
                                         std::to_string(kMaxSecretLineBytes) + " bajtow)."));
  }
  const std::string_view text =
      without_byte_order_mark({buffer->data(), line_without_ending({buffer->data(), line->length})});
  // Checked after the byte-order mark is gone. An empty line is not singled out here;
  // take_stdin_password and typed_password make that check for themselves.
  if (!is_valid_utf8(text)) return fail(password_not_utf8());
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

// A failure or cancel at the first question skips the second. The prompt is told only the first
// text; the repeat uses the shared confirmation prompt.
Result<SecretBuffer> ask_twice(const SecretPrompt& prompt, std::string_view first) {
  auto typed = prompt(first);
  if (!typed) return typed;
  auto again = prompt(kConfirmPrompt);
  if (!again) return again;
  if (!same_secret(*typed, *again)) return fail(CoreError::invalid_input("Hasla sie roznia."));
  return typed;
}

Result<SecretBuffer> read_secret_line(std::string_view prompt) {
  standard_error().write(prompt);
  auto secret = read_stdin_secret(StdinEcho::Hide);
  // With echo hidden the user's Enter does not show, so the line is ended here, on failure as
  // well. Both writes use standard error to keep the prompt out of piped results.
  standard_error().write("\n");
  return secret;
}

// In JSON mode the returned prompt fails when called, not here, so a command that ends up needing
// no typed password still works.
SecretPrompt console_prompt(const CliOptions& options) {
  if (options.json) {
    return [](std::string_view) -> Result<SecretBuffer> {
      return fail(CoreError::invalid_input(
          "W trybie --json program nie pyta o haslo. Uzyj --password-stdin albo --password-env."));
    };
  }
  return read_secret_line;
}

// An unset variable is an error. Judging an empty value is left to the caller:
// password_from_sources refuses it, while signing passes it on.
Result<SecretBuffer> password_from_environment(std::string_view name) {
  auto secret = secret_from_environment(name);
  if (!secret) return fail(CoreError::invalid_input("Brak zmiennej srodowiskowej " + std::string(name) + "."));
  return std::move(*secret);
}

Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm,
                                                          const SecretPrompt& prompt) {
  // Only a starting value: a branch either overwrites it or returns early.
  Result<SecretBuffer> password = fail(empty_password());
  // The order decides when several sources are set: piped input, then the environment, then
  // typing. Only typing uses confirm.
  if (options.password_stdin) {
    password = take_stdin_password(options);
  } else if (options.password_env) {
    password = password_from_environment(*options.password_env);
    if (password && password->empty()) password = fail(empty_password());
  } else if (options.password_prompt) {
    password = typed_password(confirm, prompt);
  } else {
    return std::optional<SecretBuffer>();
  }
  if (!password) return std::unexpected(password.error());
  return std::optional<SecretBuffer>(std::move(*password));
}

Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm) {
  return password_from_sources(options, confirm, console_prompt(options));
}

Result<PublicKey> read_public_key_file(const std::filesystem::path& path) {
  constexpr std::string_view kLabel = "Klucz publiczny";
  const auto bytes = read_key_file(path, "to nie jest klucz publiczny Kovra (.kvpub)");
  // The error is wrapped with the label and path, so that with several --to files the user can
  // tell which one failed.
  if (!bytes) return fail(name_key_file_error(kLabel, path, bytes.error()));
  auto key = parse_public_key_file(*bytes);
  if (!key) return fail(name_key_file_error(kLabel, path, std::move(key.error())));
  return key;
}

// Gives the number of FIDO2 slots without needing the password, and zero when the identity has no
// such section.
Result<std::size_t> read_identity_summary(const std::filesystem::path& path) {
  const auto bytes = read_key_file(path, "to nie jest plik tożsamości Kovra (.kvid)");
  if (!bytes) return fail(bytes.error());
  const auto identity = parse_identity_file(*bytes);
  if (!identity) return fail(identity.error());
  return identity->fido2 ? identity->fido2->slots.size() : std::size_t{0};
}

// A file that cannot be read or parsed prints nothing here, because the unlocking that follows
// reports the error itself.
void print_fido_touch_note(const std::filesystem::path& path) {
  const auto slots = read_identity_summary(path);
  if (slots && *slots > 0) standard_error().write(kFidoTouchNote);
}

Result<std::shared_ptr<const UnlockedIdentity>> unlock_identity_keys(const std::filesystem::path& path,
                                                                      const SecretBuffer& password) {
  auto unlocked = unlock_identity_file(path, password, nullptr);
  if (!unlocked) return fail(unlocked.error());
  // The FIDO2 section (with its factor key) has done its work once the keys are out.
  unlocked->fido2.reset();
  return std::make_shared<const UnlockedIdentity>(std::move(*unlocked));
}

Result<std::shared_ptr<const UnlockedIdentity>> unlock_signing_identity(const CliOptions& options,
                                                                         const SecretPrompt& prompt) {
  // A null pointer inside a successful result means that signing was not asked for; callers must
  // tell it apart from an error.
  if (!options.sign) return std::shared_ptr<const UnlockedIdentity>();
  auto password = options.sign_password_env ? password_from_environment(*options.sign_password_env)
                                            : prompt(kSigningPasswordPrompt);
  if (!password) return fail(password.error());
  // The identity's own rules judge its password, an empty one included.
  print_fido_touch_note(*options.sign);
  // Comes after the touch note, so the user has read it by the time the key may wait for a touch.
  return unlock_identity_keys(*options.sign, *password);
}

// Carries only the key file and FIDO2 choices; the password is obtained separately and joined to
// them by the caller.
OpenFactors key_factors_from_options(const CliOptions& options) {
  OpenFactors factors;
  factors.key_file = options.keyfile;
  factors.fido2 = options.fido;
  return factors;
}

}  // namespace kovra
