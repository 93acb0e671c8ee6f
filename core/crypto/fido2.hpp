// FIDO2 security keys as a second factor, through the CTAP2 hmac-secret extension: for a
// registered credential and a 32-byte salt the key returns the same 32 secret bytes every time,
// after a touch and the key's user verification. Registration and assertion go through the
// Windows Web Authentication API (webauthn.dll, loaded at run time), which draws its own
// prompt; where it is missing (older Windows, Wine, Linux) both calls fail with Unsupported.
//
// Both calls block until the user finishes or cancels: run them on a background thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::size_t kHmacSecretSaltSize = 32;
inline constexpr std::size_t kHmacSecretOutputSize = 32;
inline constexpr std::size_t kFido2ChallengeSize = 32;
inline constexpr std::size_t kFido2UserIdSize = 16;
inline constexpr std::uint32_t kFido2TimeoutMs = 120'000;
// The first Web Authentication API version whose assertions carry hmac-secret outputs.
inline constexpr std::uint32_t kFido2MinApiVersion = 4;

// The relying party's display name in the system's prompt.
inline constexpr std::string_view kFido2RelyingPartyName = "Kovra";

// The HRESULTs the system gives them meaning of their own.
inline constexpr std::uint32_t kHresultCancelled = 0x800704C7;      // ERROR_CANCELLED
inline constexpr std::uint32_t kHresultUserCancelled = 0x80090036;  // NTE_USER_CANCELLED
inline constexpr std::uint32_t kHresultExists = 0x8009000F;         // NTE_EXISTS
inline constexpr std::uint32_t kHresultObjectExists = 0x800710D9;
inline constexpr std::uint32_t kHresultNotFound = 0x80090011;       // NTE_NOT_FOUND

using CredentialId = std::vector<std::byte>;
using HmacSecretSalt = std::array<std::byte, kHmacSecretSaltSize>;
// The window the system's prompt is drawn over (an HWND); null means the foreground window.
using ParentWindow = void*;

// What a successful hmac-secret request gives: the credential that answered and its 32 bytes.
struct Fido2Secret {
  CredentialId credential_id;
  SecretBuffer output;
};

// Registers a new credential for the product's host, with hmac-secret, user verification
// required and a cross-platform key. Failures: Unsupported "klucz FIDO2 z hmac-secret wymaga
// Windows 10 21H1 lub nowszego", Cancelled, InvalidInput "Ten klucz FIDO2 jest już dodany."
// (an excluded credential is on the key), FactorRequired "klucz FIDO2 nie zwrocil
// identyfikatora" or "klucz FIDO2: " + the system's message, the random generator's error.
Result<CredentialId> fido2_make_credential(ParentWindow parent, std::string_view user_name,
                                           std::string_view user_display_name,
                                           std::span<const CredentialId> exclude);

// Asks one of the allowed credentials for the hmac-secret output of `salt` (sent to the key
// as it is). Failures: Unsupported, Cancelled, FactorRequired "brak zapisanego klucza FIDO2"
// (empty list), "ten klucz FIDO2 nie obsluguje rozszerzenia hmac-secret", "klucz FIDO2 nie
// należy do tej tożsamości" (an unasked credential answered) or "klucz FIDO2: " + message.
Result<Fido2Secret> fido2_get_hmac_secret(ParentWindow parent, std::string_view rp_id,
                                          std::span<const CredentialId> allowed,
                                          std::span<const std::byte, kHmacSecretSaltSize> salt);

// The secure web origin of the product's host: "https://" and the host.
std::string fido2_origin();

// The client data JSON of one request: {"type":...,"challenge":64 hex digits,"origin":...}
// with a fresh random challenge; `type` is "webauthn.create" or "webauthn.get".
Result<std::string> fido2_client_data(std::string_view type);

// A failing HRESULT of either call as the user sees it: the two cancel codes become Cancelled,
// every other code FactorRequired "klucz FIDO2: " + message + " (0x" + 8 hex digits + ")".
CoreError fido2_error(std::uint32_t hresult);

// ---- The authenticator behind the two calls ----

struct MakeCredentialRequest {
  ParentWindow parent = nullptr;
  std::string_view rp_id;
  std::string_view rp_name;
  std::span<const std::byte> user_id;
  std::string_view user_name;
  std::string_view user_display_name;
  std::string_view client_data;
  std::span<const CredentialId> exclude;
};

struct GetAssertionRequest {
  ParentWindow parent = nullptr;
  std::string_view rp_id;
  std::string_view client_data;
  std::span<const CredentialId> allowed;
  std::span<const std::byte, kHmacSecretSaltSize> salt;
};

// What came back from an assertion, unchecked: the portable code judges it.
struct Fido2Assertion {
  std::optional<CredentialId> credential_id;   // absent when the platform returned none
  std::optional<SecretBuffer> hmac_secret;     // the first output, of whatever length it had
};

// The platform's authenticator (webauthn.dll on Windows, none elsewhere), or the software one
// that tests install. Failures are the platform's HRESULTs.
class Fido2Authenticator {
 public:
  virtual ~Fido2Authenticator() = default;
  // 0 when the API is missing.
  virtual std::uint32_t api_version() = 0;
  virtual std::expected<CredentialId, std::uint32_t> make_credential(const MakeCredentialRequest& request) = 0;
  virtual std::expected<Fido2Assertion, std::uint32_t> get_assertion(const GetAssertionRequest& request) = 0;
};

// Test seam: a software authenticator that stands in for a security key. It is never chosen by
// a setting or a switch; only a test can install it.
namespace fido2_testing {

// Each credential has its own 32-byte secret; its hmac-secret output for a salt is
// HMAC-SHA-256(secret, salt). A test scripts the next prompts to fail or misbehave.
class SoftwareAuthenticator final : public Fido2Authenticator {
 public:
  // How one prompt goes; the default is a well-behaved key.
  struct Step {
    std::uint32_t hresult = 0;                   // non-zero: the prompt fails with it
    std::optional<CredentialId> created_id{};      // registration returns this id instead
    std::optional<CredentialId> answer_as{};      // assertion claims this credential answered
    bool omit_credential_id = false;             // assertion carries no credential id
    std::optional<std::size_t> hmac_secret_size{};  // 0 = no hmac-secret output; else truncate/extend
  };

  std::uint32_t api_version() override;
  std::expected<CredentialId, std::uint32_t> make_credential(const MakeCredentialRequest& request) override;
  std::expected<Fido2Assertion, std::uint32_t> get_assertion(const GetAssertionRequest& request) override;

  void set_api_version(std::uint32_t version);
  void script(Step step);
  // Prompts shown so far (registrations and assertions).
  int prompts() const;
  // The client data and relying-party id of every prompt, in order.
  std::vector<std::string> client_data_seen() const;
  std::vector<std::string> rp_ids_seen() const;
  std::vector<CredentialId> credentials() const;
  // Makes the key forget a credential, as a reset key would.
  void forget(const CredentialId& id);

 private:
  struct Credential {
    CredentialId id;
    SecretBuffer secret;
  };
  // Counts and records a prompt and takes its scripted step.
  Step next_prompt(std::string_view client_data, std::string_view rp_id);
  const Credential* find(const CredentialId& id) const;

  mutable std::mutex mutex_;
  std::uint32_t api_version_ = kFido2MinApiVersion;
  std::deque<Step> steps_;
  std::vector<Credential> credentials_;
  int prompts_ = 0;
  std::vector<std::string> client_data_;
  std::vector<std::string> rp_ids_;
};

// Until removed, every FIDO2 call in the process goes to this authenticator.
void install_software_authenticator(std::shared_ptr<SoftwareAuthenticator> authenticator);
void remove_software_authenticator();

}  // namespace fido2_testing

namespace detail {
// The platform half, in fido2_windows.cpp and fido2_posix.cpp.
Fido2Authenticator& platform_fido2_authenticator();
// The system's description of an HRESULT, without trailing line breaks; empty when none.
std::string fido2_system_message(std::uint32_t hresult);
}  // namespace detail

}  // namespace kovra
