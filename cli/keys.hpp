// The commands that make a user's secrets: keygen (a key file, the second factor of password
// archives), identity new/passwd/export/show (the identity file and its public key) and
// passphrase (a phrase of dictionary words).
#pragma once

#include <cstddef>
#include <string_view>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/secrets.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/crypto/identity.hpp"

namespace kovra {

inline constexpr std::string_view kNewIdentityPasswordPrompt = "Nowe haslo tozsamosci: ";
inline constexpr std::string_view kCurrentIdentityPasswordPrompt = "Obecne haslo tozsamosci: ";

// What identity new and passwd take from outside the command line: the Argon2id cost of the
// file they write and how they ask for typed passwords. Tests give cheap parameters and
// scripted answers; the program uses the defaults.
struct IdentityCommandSettings {
  Argon2Params argon2 = kIdentityArgon2Params;
  SecretPrompt prompt;  // none: the console prompt of the run
};

CommandResult run_identity_command(CliOptions& options, CliOutput& output, const IdentityCommandSettings& settings);

// The new password of an identity: from the password sources (confirmed), else typed twice.
// At least 12 characters of valid UTF-8.
Result<SecretBuffer> read_new_identity_password(const CliOptions& options, const SecretPrompt& prompt);

// "Nazwa: ..." and "Odcisk: ..." lines, or one result event.
void print_public_key_summary(CliOutput& output, const PublicKey& key);

// The words' bits: the count times log2 of the built-in list's length.
double passphrase_entropy_bits(std::size_t words);

}  // namespace kovra
