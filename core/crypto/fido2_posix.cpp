// There is no platform authenticator outside Windows: every FIDO2 call reports it missing.
#include "core/crypto/fido2.hpp"

namespace kovra {
namespace {

class MissingAuthenticator final : public Fido2Authenticator {
 public:
  std::uint32_t api_version() override { return 0; }
  std::expected<CredentialId, std::uint32_t> make_credential(const MakeCredentialRequest&) override {
    return std::unexpected(kHresultNotFound);
  }
  std::expected<Fido2Assertion, std::uint32_t> get_assertion(const GetAssertionRequest&) override {
    return std::unexpected(kHresultNotFound);
  }
};

}  // namespace

namespace detail {

Fido2Authenticator& platform_fido2_authenticator() {
  static MissingAuthenticator authenticator;
  return authenticator;
}

std::string fido2_system_message(std::uint32_t) { return {}; }

}  // namespace detail
}  // namespace kovra
