/*
 * Checks registration of a FIDO2 key and the request for its hmac-secret output, mostly against a
 * software authenticator. The fixture installs that authenticator for one test and removes it
 * afterwards, and the calls under test then reach it instead of the platform. A test scripts the
 * next answer where it needs a special one, makes the call, and looks at the result or at what the
 * authenticator recorded. Failures are compared by kind and often by their exact text, so the
 * messages are part of what is fixed here.
 */
#include "core/crypto/fido2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>


#include "core/base/le_bytes.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using fido2_testing::SoftwareAuthenticator;
using Step = SoftwareAuthenticator::Step;

// Compared in full with the error's detail, so a change of wording in the core must be made here
// too.
const std::string kUnsupported = "klucz FIDO2 z hmac-secret wymaga Windows 10 21H1 lub nowszego";
constexpr HmacSecretSalt kSalt{std::byte{1}, std::byte{2}, std::byte{3}};

class Fido2Test : public ::testing::Test {
 protected:
  void SetUp() override { fido2_testing::install_software_authenticator(key_); }
  void TearDown() override { fido2_testing::remove_software_authenticator(); }

  // Registers a credential and returns its id. A failure is reported with EXPECT because ASSERT
  // works only in functions that return void; the caller then goes on with an empty id.
  CredentialId register_key() {
    auto id = fido2_make_credential(nullptr, "user", "User", {});
    EXPECT_TRUE(id.has_value());
    return id.value_or(CredentialId{});
  }

  // The test keeps its own pointer to the installed authenticator, to script answers and to read
  // the prompts and requests it has seen.
  std::shared_ptr<SoftwareAuthenticator> key_ = std::make_shared<SoftwareAuthenticator>();
};

// {"type":<type>,"challenge":<64 lower-case hex digits>,"origin":"https://kovra.invalid"}
void expect_client_data(const std::string& json, std::string_view type) {
  const std::string head = R"({"type":")" + std::string(type) + R"(","challenge":")";
  const std::string tail = R"(","origin":"https://kovra.invalid"})";
  // The length is checked first, and a mismatch ends the helper, so the substr below cuts exactly
  // the 64 challenge digits. For "webauthn.get" the head has 36 characters and the tail 35, which
  // makes 135 in all.
  ASSERT_EQ(json.size(), head.size() + 64 + tail.size()) << json;
  EXPECT_TRUE(json.starts_with(head)) << json;
  EXPECT_TRUE(json.ends_with(tail)) << json;
  EXPECT_TRUE(testing::fits_shape(json.substr(head.size(), 64), std::string(64, '*'))) << json;
}

void expect_error(const CoreError& error, ErrorKind kind, const std::string& detail) {
  EXPECT_EQ(error.kind(), kind);
  EXPECT_EQ(error.detail(), detail);
}

// Registering and asking for a secret both answer Unsupported.
void expect_both_calls_unsupported() {
  const auto made = fido2_make_credential(nullptr, "u", "U", {});
  ASSERT_FALSE(made.has_value());
  expect_error(made.error(), ErrorKind::Unsupported, kUnsupported);
  // The list needs one id, though no such credential exists: an empty list is refused with
  // FactorRequired, and the Unsupported answer would not be seen.
  const CredentialId ids[] = {CredentialId{std::byte{1}}};
  const auto secret = fido2_get_hmac_secret(nullptr, kProductHost, ids, kSalt);
  ASSERT_FALSE(secret.has_value());
  expect_error(secret.error(), ErrorKind::Unsupported, kUnsupported);
}

// Uses no fixture, so no software authenticator stands in and the calls meet whatever the platform
// offers.
TEST(Fido2Platform, MissingApiIsUnsupportedBeforeAnyPrompt) {
  // Natively there is no platform authenticator, and Wine has no webauthn.dll.
  if (running_on_windows() && !running_under_wine()) GTEST_SKIP() << "a real Windows may have one";
  expect_both_calls_unsupported();
}

TEST_F(Fido2Test, SameSaltGivesTheSameSecretAndAnotherSaltAnother) {
  const CredentialId id = register_key();
  ASSERT_FALSE(id.empty());
  const CredentialId allowed[] = {id};
  auto first = fido2_get_hmac_secret(nullptr, kProductHost, allowed, kSalt);
  auto again = fido2_get_hmac_secret(nullptr, kProductHost, allowed, kSalt);
  HmacSecretSalt other_salt = kSalt;
  // The salts differ in a single byte, the last of 32, so a secret made from only the first bytes
  // of the salt would come out equal and fail the test.
  other_salt[31] = std::byte{9};
  auto other = fido2_get_hmac_secret(nullptr, kProductHost, allowed, other_salt);
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(first->credential_id, id);
  ASSERT_EQ(first->output.size(), kHmacSecretOutputSize);
  const ExposedSecret a(first->output), b(again->output), c(other->output);
  EXPECT_TRUE(std::ranges::equal(a.bytes(), b.bytes()));
  EXPECT_FALSE(std::ranges::equal(a.bytes(), c.bytes()));
  // One prompt for the registration and one for each of the three requests: a repeated salt must
  // ask the key again rather than reuse an earlier secret.
  EXPECT_EQ(key_->prompts(), 4);
}

TEST_F(Fido2Test, RequestsCarryTheProductHostAndFreshClientData) {
  const CredentialId id = register_key();
  const CredentialId allowed[] = {id};
  ASSERT_TRUE(fido2_get_hmac_secret(nullptr, kProductHost, allowed, kSalt).has_value());
  const auto data = key_->client_data_seen();
  // One entry from the registration and one from the request, in call order, which is why index 0
  // must be the create type and index 1 the get type.
  ASSERT_EQ(data.size(), 2U);
  expect_client_data(data[0], "webauthn.create");
  expect_client_data(data[1], "webauthn.get");
  EXPECT_EQ(key_->rp_ids_seen(), (std::vector<std::string>{"kovra.invalid", "kovra.invalid"}));
  // Type and origin are the same in both texts, so a difference can come only from the challenge.
  // Each call must make a new one.
  EXPECT_NE(fido2_client_data("webauthn.get").value(), fido2_client_data("webauthn.get").value());
}

TEST_F(Fido2Test, OldApiVersionIsRefusedBeforeAnyPrompt) {
  key_->set_api_version(2);
  expect_both_calls_unsupported();
  // The version is checked before the key is involved, so the user is not asked to touch a key
  // whose answer could not be used.
  EXPECT_EQ(key_->prompts(), 0);
}

TEST_F(Fido2Test, BothCancelCodesAreCancelled) {
  const CredentialId id = register_key();
  const CredentialId allowed[] = {id};
  // Both codes must give the same kind of error for both calls. The answer is scripted anew before
  // each call.
  for (const std::uint32_t code : {kHresultCancelled, kHresultUserCancelled}) {
    key_->script({.hresult = code});
    EXPECT_EQ(fido2_make_credential(nullptr, "u", "U", {}).error().kind(), ErrorKind::Cancelled);
    key_->script({.hresult = code});
    EXPECT_EQ(fido2_get_hmac_secret(nullptr, kProductHost, allowed, kSalt).error().kind(), ErrorKind::Cancelled);
  }
}

TEST_F(Fido2Test, ExcludedKeyIsAlreadyAddedOnlyWithAnExcludeList) {
  const CredentialId id = register_key();
  const CredentialId excluded[] = {id};
  // The key already holds the excluded credential, so registering it again is reported as a
  // mistake of the user, with a message of its own.
  const auto again = fido2_make_credential(nullptr, "u", "U", excluded);
  ASSERT_FALSE(again.has_value());
  expect_error(again.error(), ErrorKind::InvalidInput, "Ten klucz FIDO2 jest już dodany.");

  // Without an exclude list, the same kind of answer cannot mean that this key was already added.
  // It must then be the general key error.
  for (const std::uint32_t code : {kHresultExists, kHresultObjectExists}) {
    key_->script({.hresult = code});
    const auto general = fido2_make_credential(nullptr, "u", "U", {});
    ASSERT_FALSE(general.has_value());
    EXPECT_EQ(general.error().kind(), ErrorKind::FactorRequired);
    EXPECT_TRUE(general.error().detail().starts_with("klucz FIDO2: ")) << general.error().detail();
    // The code closes the message as eight upper-case hex digits, so the platform's answer can
    // still be read from the text.
    EXPECT_TRUE(general.error().detail().ends_with(" (0x" + hex_upper(code, 8) + ")")) << general.error().detail();
  }
}

TEST_F(Fido2Test, RegistrationWithoutIdIsRefused) {
  // The platform reports success here but gives an empty id. Such a registration must fail at
  // once, since later requests name the credential by its id.
  key_->script({.created_id = CredentialId{}});
  const auto made = fido2_make_credential(nullptr, "u", "U", {});
  ASSERT_FALSE(made.has_value());
  expect_error(made.error(), ErrorKind::FactorRequired, "klucz FIDO2 nie zwrocil identyfikatora");
}

TEST_F(Fido2Test, AssertionChecks) {
  const CredentialId id = register_key();
  const CredentialId second = register_key();
  const CredentialId one[] = {id};
  const CredentialId both[] = {id, second};
  const std::string no_hmac = "ten klucz FIDO2 nie obsluguje rozszerzenia hmac-secret";
  const std::string not_ours = "klucz FIDO2 nie należy do tej tożsamości";

  // An empty list of ids is an error of its own, not a request that lets any credential answer.
  const auto none = fido2_get_hmac_secret(nullptr, kProductHost, {}, kSalt);
  ASSERT_FALSE(none.has_value());
  expect_error(none.error(), ErrorKind::FactorRequired, "brak zapisanego klucza FIDO2");

  // The output for one salt is 32 bytes, so 31 and 33 miss it by one on either side and 0 stands
  // for no output at all. Each is refused in the same way, and none is padded or cut.
  for (const std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{33}}) {
    key_->script({.hmac_secret_size = size});
    const auto refused = fido2_get_hmac_secret(nullptr, kProductHost, one, kSalt);
    ASSERT_FALSE(refused.has_value()) << size;
    expect_error(refused.error(), ErrorKind::FactorRequired, no_hmac);
  }

  // Without a returned id, the only credential asked for is the one that answered.
  key_->script({.omit_credential_id = true});
  const auto implied = fido2_get_hmac_secret(nullptr, kProductHost, one, kSalt);
  ASSERT_TRUE(implied.has_value());
  EXPECT_EQ(implied->credential_id, id);
  // With two ids allowed, nothing tells which of them answered, so the same omission that was
  // accepted for one id is now refused.
  key_->script({.omit_credential_id = true});
  const auto ambiguous = fido2_get_hmac_secret(nullptr, kProductHost, both, kSalt);
  ASSERT_FALSE(ambiguous.has_value());
  expect_error(ambiguous.error(), ErrorKind::FactorRequired, not_ours);

  // The second credential is registered on this key but is not in the list asked for. The returned
  // id must be compared with that list, not merely be present.
  key_->script({.answer_as = second});
  const auto stranger = fido2_get_hmac_secret(nullptr, kProductHost, one, kSalt);
  ASSERT_FALSE(stranger.has_value());
  expect_error(stranger.error(), ErrorKind::FactorRequired, not_ours);
}

TEST_F(Fido2Test, UnknownCredentialIsAPlatformFailure) {
  // This id was never registered, so the authenticator itself refuses. The refusal must come out
  // as FactorRequired with the platform's code at the end of the text.
  const CredentialId unknown[] = {CredentialId(8, std::byte{7})};
  const auto refused = fido2_get_hmac_secret(nullptr, kProductHost, unknown, kSalt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::FactorRequired);
  EXPECT_TRUE(refused.error().detail().ends_with("(0x80090011)")) << refused.error().detail();
}

}  // namespace
}  // namespace kovra
