// How the commands get their secrets: the archive password from the one source the command
// line chose, typed passwords at a hidden prompt, and the password of an identity. A password
// is never an argument (the parser refuses that); from the moment it is read it lives in a
// SecretBuffer, and plain copies made on the way are wiped.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "cli/args.hpp"
#include "cli/console.hpp"
#include "core/error.hpp"
#include "core/secret.hpp"

namespace kovra {

// The longest line a secret may be; a longer one is refused rather than kept in pieces.
inline constexpr std::size_t kMaxSecretLineBytes = 64 * 1024;

inline constexpr std::string_view kPasswordPrompt = "Haslo: ";
inline constexpr std::string_view kConfirmPrompt = "Powtorz haslo: ";
inline constexpr std::string_view kSigningPasswordPrompt = "Haslo tozsamosci (podpis): ";
inline constexpr std::string_view kIdentityPasswordPrompt = "Haslo tozsamosci: ";

// The length of a line without every line feed and carriage return at its end.
std::size_t line_without_ending(std::string_view line);

// One line of standard input as a secret: line ends dropped, valid UTF-8 required (else Io).
// With Hide a terminal does not echo it.
Result<SecretBuffer> read_stdin_secret(StdinEcho echo);

// Writes the prompt to the error stream, reads one hidden line and ends the line the user
// could not see. Input from a file or pipe is read all the same.
Result<SecretBuffer> read_secret_line(std::string_view prompt);

// Asks for one secret with a prompt; the console reader, or a stand-in in tests.
using SecretPrompt = std::function<Result<SecretBuffer>(std::string_view prompt)>;

// The console prompt of this run. In JSON mode standard input belongs to the cancel listener,
// so asking would wait for ever: the prompt is refused with a hint at the other sources.
SecretPrompt console_prompt(const CliOptions& options);

// The archive password: --password-stdin, else --password-env, else --password-prompt (asked
// twice when `confirm`); none when no source was chosen. An empty password is refused.
Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm,
                                                          const SecretPrompt& prompt);
Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm);

// A password from the named environment variable, for --sign-password-env and
// --old-password-env as well. Empty values are the caller's to judge.
Result<SecretBuffer> password_from_environment(std::string_view name);

}  // namespace kovra
