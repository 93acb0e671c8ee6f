// How the commands get their secrets: the archive password from the one source the command
// line chose, typed passwords at a hidden prompt, and the password of an identity. A password
// is never an argument (the parser refuses that); from the moment it is read it lives in a
// SecretBuffer, and plain copies made on the way are wiped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/args.hpp"
#include "cli/console.hpp"
#include "core/base/error.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/crypto/secret.hpp"
#include "core/kvip/open.hpp"

namespace kovra {

// The longest line a secret may be; a longer one is refused rather than kept in pieces.
inline constexpr std::size_t kMaxSecretLineBytes = 64 * 1024;

inline constexpr std::string_view kPasswordPrompt = "Haslo: ";
inline constexpr std::string_view kConfirmPrompt = "Powtorz haslo: ";
inline constexpr std::string_view kSigningPasswordPrompt = "Haslo tozsamosci (podpis): ";
inline constexpr std::string_view kIdentityPasswordPrompt = "Haslo tozsamosci: ";

// Whether two typed secrets are the same, in constant time.
bool same_secret(const SecretBuffer& a, const SecretBuffer& b);

// The length of a line without every line feed and carriage return at its end.
std::size_t line_without_ending(std::string_view line);

// One line of standard input as a secret: line ends and a leading UTF-8 byte-order mark dropped,
// valid UTF-8 required (else Io, with a hint at sending it in UTF-8).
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

// A new secret typed at `first` and again at kConfirmPrompt; two different entries are refused
// with InvalidInput "Hasla sie roznia.".
Result<SecretBuffer> ask_twice(const SecretPrompt& prompt, std::string_view first);

// The archive password: --password-stdin, else --password-env, else --password-prompt (asked
// twice when `confirm`); none when no source was chosen. An empty password is refused.
Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm,
                                                          const SecretPrompt& prompt);
Result<std::optional<SecretBuffer>> password_from_sources(const CliOptions& options, bool confirm);

// A password from the named environment variable, for --sign-password-env and
// --old-password-env as well. Empty values are the caller's to judge.
Result<SecretBuffer> password_from_environment(std::string_view name);

// ---- Keys and identities ----

// Written before an identity that holds FIDO2 key slots is unlocked.
inline constexpr std::string_view kFidoTouchNote = "Dotknij klucza FIDO2 tej tozsamosci (okno Windows)...\n";

// A recipient's public key from a `.kvpub` file. Only public-key files are accepted: a file over
// 16 KiB is refused before it is read, and an identity file is refused by the parser.
Result<PublicKey> read_public_key_file(const std::filesystem::path& path);

// The number of FIDO2 key slots of an identity file (0 without FIDO2), read without unlocking.
Result<std::size_t> read_identity_summary(const std::filesystem::path& path);

// The FIDO2 note on the error stream when the identity file has FIDO2 slots; nothing otherwise.
void print_fido_touch_note(const std::filesystem::path& path);

// The identity unlocked with its password (and, for a FIDO2 identity, its key, which the core
// asks for); only its keys are kept.
Result<std::shared_ptr<const UnlockedIdentity>> unlock_identity_keys(const std::filesystem::path& path,
                                                                      const SecretBuffer& password);

// The sender's identity for --sign, none without it. Its password comes from
// --sign-password-env, else from the prompt "Haslo tozsamosci (podpis): ".
Result<std::shared_ptr<const UnlockedIdentity>> unlock_signing_identity(const CliOptions& options,
                                                                         const SecretPrompt& prompt);

// The second factors named on the command line: --keyfile and --fido. Nothing is read here.
OpenFactors key_factors_from_options(const CliOptions& options);

}  // namespace kovra
