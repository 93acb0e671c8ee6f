/*
 * Turns a registration or an hmac-secret request into one authenticator call and judges what comes
 * back. Both entry points pick an authenticator, check its API version, build client data with a
 * fresh challenge, make the request and map a failing HRESULT to a user-facing error. The software
 * authenticator in the second half takes the platform's place while installed, and answers from
 * its own credentials and a queue of scripted steps. One global mutex guards which authenticator
 * is installed; each software authenticator guards its own state with another.
 */
#include "core/crypto/fido2.hpp"

#include <algorithm>
#include <atomic>

#include "core/base/le_bytes.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/random.hpp"

namespace kovra {
namespace {

// Guards only the pointer below and is released before any prompt, so installing or removing never
// waits for a call in progress.
std::mutex installed_mutex;
std::shared_ptr<fido2_testing::SoftwareAuthenticator> installed_authenticator;

// Keeps an installed software authenticator alive for the whole call, even if a test removes
// it meanwhile.
struct ChosenAuthenticator {
  std::shared_ptr<Fido2Authenticator> owned;
  // Refers to the object held by `owned`, or to the platform's authenticator when `owned` is null.
  Fido2Authenticator& authenticator;
};

ChosenAuthenticator choose_authenticator() {
  const std::lock_guard guard(installed_mutex);
  if (installed_authenticator) return {installed_authenticator, *installed_authenticator};
  return {nullptr, detail::platform_fido2_authenticator()};
}

// A missing API reports version 0, which is below the minimum of 4 and so gets the same error as
// an old system.
Status check_api_version(Fido2Authenticator& authenticator) {
  if (authenticator.api_version() < kFido2MinApiVersion) {
    return fail(CoreError::unsupported("klucz FIDO2 z hmac-secret wymaga Windows 10 21H1 lub nowszego"));
  }
  return {};
}

bool is_exclude_hit(std::uint32_t hresult) {
  return hresult == kHresultObjectExists || hresult == kHresultExists;
}

// The allowed credential that answered: the one returned, or the only one asked for when the
// platform returned none.
std::optional<CredentialId> answering_credential(const std::optional<CredentialId>& returned,
                                                 std::span<const CredentialId> allowed) {
  if (!returned) {
    // With two or more allowed credentials and no id returned, nothing tells which one answered,
    // so the result is empty.
    if (allowed.size() == 1) return allowed.front();
    return std::nullopt;
  }
  if (std::ranges::find(allowed, *returned) == allowed.end()) return std::nullopt;
  return returned;
}

Result<Fido2Secret> finish_assertion(Fido2Assertion assertion, std::span<const CredentialId> allowed) {
  // An absent output and one of the wrong length, say 16 bytes, are treated alike. This check runs
  // first, so it decides the message when the credential is wrong too.
  if (!assertion.hmac_secret || assertion.hmac_secret->size() != kHmacSecretOutputSize) {
    return fail(CoreError::factor_required("ten klucz FIDO2 nie obsluguje rozszerzenia hmac-secret"));
  }
  auto credential = answering_credential(assertion.credential_id, allowed);
  if (!credential) {
    return fail(CoreError::factor_required("klucz FIDO2 nie należy do tej tożsamości"));
  }
  return Fido2Secret{std::move(*credential), std::move(*assertion.hmac_secret)};
}

}  // namespace

std::string fido2_origin() { return "https://" + std::string(kProductHost); }

// `type` is pasted in without JSON escaping, so it must be a plain literal like the two passed
// below.
Result<std::string> fido2_client_data(std::string_view type) {
  std::array<std::byte, kFido2ChallengeSize> challenge{};
  if (auto drawn = secret_random_bytes(challenge); !drawn) return fail(drawn.error());
  return R"({"type":")" + std::string(type) + R"(","challenge":")" + hex_lower(bytes_text(challenge)) +
         R"(","origin":")" + fido2_origin() + R"("})";
}

CoreError fido2_error(std::uint32_t hresult) {
  if (hresult == kHresultCancelled || hresult == kHresultUserCancelled) return CoreError::cancelled();
  return CoreError::factor_required("klucz FIDO2: " + detail::fido2_system_message(hresult) + " (0x" +
                                    hex_upper(hresult, 8) + ")");
}

Result<CredentialId> fido2_make_credential(ParentWindow parent, std::string_view user_name,
                                           std::string_view user_display_name,
                                           std::span<const CredentialId> exclude) {
  auto chosen = choose_authenticator();
  if (auto supported = check_api_version(chosen.authenticator); !supported) return fail(supported.error());
  // The user id is drawn anew for each registration and is not kept here; only the credential id
  // is returned.
  std::array<std::byte, kFido2UserIdSize> user_id{};
  if (auto drawn = secret_random_bytes(user_id); !drawn) return fail(drawn.error());
  auto client_data = fido2_client_data("webauthn.create");
  if (!client_data) return fail(client_data.error());

  // The fields are positional, and several neighbours are string views, so a swapped pair would
  // still compile. The request only borrows `user_id` and `client_data`, which must outlive the
  // call.
  const MakeCredentialRequest request{parent,    kProductHost,      kFido2RelyingPartyName, user_id,
                                      user_name, user_display_name, *client_data, exclude};
  auto made = chosen.authenticator.make_credential(request);
  if (!made) {
    // The code counts as a duplicate key only if the caller excluded something; otherwise it takes
    // the general message with its hex code.
    if (is_exclude_hit(made.error()) && !exclude.empty()) {
      return fail(CoreError::invalid_input("Ten klucz FIDO2 jest już dodany."));
    }
    return fail(fido2_error(made.error()));
  }
  if (made->empty()) return fail(CoreError::factor_required("klucz FIDO2 nie zwrocil identyfikatora"));
  return std::move(*made);
}

Result<Fido2Secret> fido2_get_hmac_secret(ParentWindow parent, std::string_view rp_id,
                                          std::span<const CredentialId> allowed,
                                          std::span<const std::byte, kHmacSecretSaltSize> salt) {
  auto chosen = choose_authenticator();
  if (auto supported = check_api_version(chosen.authenticator); !supported) return fail(supported.error());
  // Returns before any prompt is shown, and ensures that answering_credential gets a list with at
  // least one entry.
  if (allowed.empty()) return fail(CoreError::factor_required("brak zapisanego klucza FIDO2"));
  auto client_data = fido2_client_data("webauthn.get");
  if (!client_data) return fail(client_data.error());

  const GetAssertionRequest request{parent, rp_id, *client_data, allowed, salt};
  auto asserted = chosen.authenticator.get_assertion(request);
  // The output passed through this thread's stack on its way into protected memory.
  scrub_stack();
  // Checked after the scrub, so a failed request has its stack cleared as well.
  if (!asserted) return fail(fido2_error(asserted.error()));
  return finish_assertion(std::move(*asserted), allowed);
}

// ---- The software authenticator ----

namespace fido2_testing {

std::uint32_t SoftwareAuthenticator::api_version() {
  const std::lock_guard guard(mutex_);
  return api_version_;
}

void SoftwareAuthenticator::set_api_version(std::uint32_t version) {
  const std::lock_guard guard(mutex_);
  api_version_ = version;
}

// Steps are used first in, first out, one per prompt, whether it is a registration or an
// assertion.
void SoftwareAuthenticator::script(Step step) {
  const std::lock_guard guard(mutex_);
  steps_.push_back(std::move(step));
}

int SoftwareAuthenticator::prompts() const {
  const std::lock_guard guard(mutex_);
  return prompts_;
}

// Returns a copy made under the lock, so a test can read it while another thread is still
// prompting.
std::vector<std::string> SoftwareAuthenticator::client_data_seen() const {
  const std::lock_guard guard(mutex_);
  return client_data_;
}

std::vector<std::string> SoftwareAuthenticator::rp_ids_seen() const {
  const std::lock_guard guard(mutex_);
  return rp_ids_;
}

std::vector<CredentialId> SoftwareAuthenticator::credentials() const {
  const std::lock_guard guard(mutex_);
  std::vector<CredentialId> ids;
  for (const auto& credential : credentials_) ids.push_back(credential.id);
  return ids;
}

void SoftwareAuthenticator::forget(const CredentialId& id) {
  const std::lock_guard guard(mutex_);
  std::erase_if(credentials_, [&](const Credential& credential) { return credential.id == id; });
}

// The caller must hold `mutex_`, which is not recursive, so this does not lock it. The prompt is
// recorded before its step is judged, so scripted failures count too. An empty queue yields a
// default Step.
SoftwareAuthenticator::Step SoftwareAuthenticator::next_prompt(std::string_view client_data, std::string_view rp_id) {
  ++prompts_;
  client_data_.emplace_back(client_data);
  rp_ids_.emplace_back(rp_id);
  Step step;
  if (!steps_.empty()) {
    step = std::move(steps_.front());
    steps_.pop_front();
  }
  return step;
}

// The pointer leads into `credentials_`: it holds only under the caller's lock and until an entry
// is added or erased.
const SoftwareAuthenticator::Credential* SoftwareAuthenticator::find(const CredentialId& id) const {
  const auto found = std::ranges::find(credentials_, id, &Credential::id);
  return found == credentials_.end() ? nullptr : &*found;
}

std::expected<CredentialId, std::uint32_t> SoftwareAuthenticator::make_credential(
    const MakeCredentialRequest& request) {
  const std::lock_guard guard(mutex_);
  Step step = next_prompt(request.client_data, request.rp_id);
  // A scripted failure wins over the exclude check and stores no credential.
  if (step.hresult != 0) return std::unexpected(step.hresult);
  for (const auto& excluded : request.exclude) {
    if (find(excluded) != nullptr) return std::unexpected(kHresultExists);
  }
  CredentialId id(32);
  SecretBuffer secret = secret_new_zeroed(32);
  {
    // The inner block ends this access to the secret before the buffer is moved into the list.
    UnprotectedSecret fill(secret);
    if (!secret_random_bytes(fill.bytes()) || !secret_random_bytes(id)) {
      // The interface can carry only an HRESULT, so a failed random draw is reported as one.
      return std::unexpected(kHresultNotFound);
    }
  }
  // The replacement is stored as well as returned, so later assertions find the credential under
  // it. An empty id here exercises the caller's check for a missing identifier.
  if (step.created_id) id = *step.created_id;
  credentials_.push_back({id, std::move(secret)});
  return id;
}

std::expected<Fido2Assertion, std::uint32_t> SoftwareAuthenticator::get_assertion(
    const GetAssertionRequest& request) {
  const std::lock_guard guard(mutex_);
  Step step = next_prompt(request.client_data, request.rp_id);
  if (step.hresult != 0) return std::unexpected(step.hresult);
  const Credential* credential = nullptr;
  // The first id in the request's order that this key knows answers.
  for (const auto& allowed : request.allowed) {
    if ((credential = find(allowed)) != nullptr) break;
  }
  if (credential == nullptr) return std::unexpected(kHresultNotFound);

  // Scripted sizes shape the output: 16 keeps the first 16 bytes of the MAC, 40 gives its 32 bytes
  // followed by 8 zeros, and 0 leaves the output out of the assertion.
  Wiped<std::vector<std::byte>> output(std::in_place, step.hmac_secret_size.value_or(kHmacSecretOutputSize));
  {
    ExposedSecret secret(credential->secret);
    auto mac = hmac_sha256(secret.bytes(), request.salt);
    std::copy_n(mac.begin(), std::min(mac.size(), output->size()), output->begin());
    wipe(mac);
  }
  Fido2Assertion assertion;
  // `answer_as` changes only the claimed id; the MAC above still comes from the credential that
  // was found.
  if (!step.omit_credential_id) assertion.credential_id = step.answer_as.value_or(credential->id);
  if (!output->empty()) assertion.hmac_secret = secret_from_slice(*output);
  return assertion;
}

// A call already running keeps its previous authenticator through its own shared pointer. Passing
// null has the same effect as removing.
void install_software_authenticator(std::shared_ptr<SoftwareAuthenticator> authenticator) {
  const std::lock_guard guard(installed_mutex);
  installed_authenticator = std::move(authenticator);
}

void remove_software_authenticator() {
  const std::lock_guard guard(installed_mutex);
  installed_authenticator.reset();
}

}  // namespace fido2_testing
}  // namespace kovra
