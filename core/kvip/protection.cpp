/*
 * Looks suite names up in one fixed table and chooses among protection texts by header version,
 * recipient count and password flag.
 */
#include "core/kvip/protection.hpp"

#include <array>

#include "core/base/i18n.hpp"

namespace kovra {
namespace {

// Indexed by the numeric value of CipherSuite, so the order must follow the enum.
constexpr std::array<std::string_view, kCipherSuiteCount> kSuiteDisplayNames = {
    kNoEncryptionLabel,
    "AES-256-GCM",
    "kaskada ChaCha20-Poly1305 + AES-256-GCM (2x256 bit)",
    "Twofish-256-GCM",
    "Serpent-256-GCM",
    "kaskada Serpent + Twofish + AES-256 (3x256 bit)",
};

}  // namespace

std::string_view cipher_suite_display_name(CipherSuite suite) {
  // at() throws std::out_of_range for a value beyond the table.
  return kSuiteDisplayNames.at(static_cast<std::size_t>(suite));
}

std::string_view header_cipher_label(const Header& header) {
  if (header.version == kHeaderVersionKeyless) return kNoEncryptionLabel;
  return cipher_suite_display_name(header.suite);
}

std::string describe_protection(std::uint64_t recipients, bool password, std::string_view suite_name) {
  // Recipients win over a password: 2 recipients with password true still gives the recipients
  // text.
  if (recipients > 0) return tr_format("Dla odbiorców ({0}) - {1}", {std::to_string(recipients), suite_name});
  if (password) return tr_format("Hasło - {0}", {suite_name});
  return std::string(tr("Bez hasła (tylko sumy SHA-256)"));
}

}  // namespace kovra
