#include "cli/secrets.hpp"

#include <algorithm>
#include <vector>

#include "cli/environment.hpp"
#include "cli/output.hpp"
#include "core/text.hpp"

namespace kovra {

namespace {

CoreError empty_password() { return CoreError::invalid_input("Haslo jest puste."); }

bool same_secret(const SecretBuffer& a, const SecretBuffer& b) {
  if (a.size() != b.size()) return false;
  const ExposedSecret left(a);
  const ExposedSecret right(b);
  // Constant time: how far two typed passwords agree is nobody's business.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(left.bytes()[i] ^ right.bytes()[i]);
  }
  return difference == 0;
}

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

Result<SecretBuffer> typed_password(bool confirm, const SecretPrompt& prompt) {
  auto first = prompt(kPasswordPrompt);
  if (!first) return first;
  if (confirm) {
    auto second = prompt(kConfirmPrompt);
    if (!second) return second;
    if (!same_secret(*first, *second)) return fail(CoreError::invalid_input("Hasla sie roznia."));
  }
  if (first->empty()) return fail(empty_password());
  return first;
}

}  // namespace

std::size_t line_without_ending(std::string_view line) {
  std::size_t length = line.size();
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  return length;
}

Result<SecretBuffer> read_stdin_secret(StdinEcho echo) {
  Wiped<std::vector<char>> buffer(std::in_place, kMaxSecretLineBytes);
  const auto line = read_stdin_line(*buffer, echo, cancel_requested());
  if (!line) return std::unexpected(line.error());
  if (line->too_long) {
    return fail(CoreError::invalid_input("Haslo jest za dlugie (wiecej niz " +
                                         std::to_string(kMaxSecretLineBytes) + " bajtow)."));
  }
  const std::string_view text(buffer->data(), line_without_ending({buffer->data(), line->length}));
  if (!is_valid_utf8(text)) return fail(CoreError::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

Result<SecretBuffer> read_secret_line(std::string_view prompt) {
  standard_error().write(prompt);
  auto secret = read_stdin_secret(StdinEcho::Hide);
  standard_error().write("\n");
  return secret;
}

SecretPrompt console_prompt(const CliOptions& options) {
  if (options.json) {
    return [](std::string_view) -> Result<SecretBuffer> {
      return fail(CoreError::invalid_input(
          "W trybie --json program nie pyta o haslo. Uzyj --password-stdin albo --password-env."));
    };
  }
  return read_secret_line;
}

Result<SecretBuffer> password_from_environment(std::string_view name) {
  auto secret = secret_from_environment(name);
  if (!secret) return fail(CoreError::invalid_input("Brak zmiennej srodowiskowej " + std::string(name) + "."));
  return std::move(*secret);
}

Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm,
                                                          const SecretPrompt& prompt) {
  Result<SecretBuffer> password = fail(empty_password());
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

}  // namespace kovra
