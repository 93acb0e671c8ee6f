// Release signatures beside the standard tools: a manifest signed by openssl with a key that
// openssl made verifies in the update client (and fails with one byte changed), and the key pair
// and signature that kovra-cli's update keygen and update sign write verify in python3-nacl.
// Natively only: the Windows build has neither tool.
#include <gtest/gtest.h>

#include <string>

#include "core/services/update_manifest.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/update_fixtures.hpp"

namespace kovra {
namespace {

using testing::quoted;
using testing::read_whole_file;
using testing::TempTree;

// Both tests use this guard, so an empty KOVRA_PYTHON skips the openssl test as well, although
// that one runs no Python.
bool native_tools() { return !running_on_windows() && !std::string(KOVRA_PYTHON).empty(); }

// The command's standard output; the test fails when it does not succeed.
std::string shell_output(const TempTree& tree, const std::string& command) {
  // Every call writes to the same file and overwrites the output of the call before, so callers
  // keep the returned string, not the path.
  const auto out = tree.at("shell.out");
  // The parentheses make the redirection cover a whole pipeline. Standard error is mixed into the
  // result, so a tool's warning would break the exact length and text checks of the callers.
  const int status = std::system(("(" + command + ") > " + quoted(out) + " 2>&1").c_str());
  // A pipeline reports the status of its last command, so a failing openssl in front of od and tr
  // is not seen here; the length checks in the test catch it.
  EXPECT_EQ(testing::exit_code_of(status), 0) << command << "\n" << read_whole_file(out);
  return read_whole_file(out);
}

// The DER form of an Ed25519 public key ends with the 32 raw key bytes, so the tail of the output
// is the key itself. For od, -v keeps repeated lines from being shortened to an asterisk.
std::string hex_of_file_tail(const TempTree& tree, const std::string& command) {
  return shell_output(tree, command + " | tail -c 32 | od -An -v -tx1 | tr -d ' \\n'");
}

TEST(UpdateSignatureInterop, OpensslSignatureVerifies) {
  if (!native_tools()) GTEST_SKIP() << "natively only";
  TempTree tree("update-openssl");
  const auto key = tree.at("release.pem");
  shell_output(tree, "openssl genpkey -algorithm ed25519 -out " + quoted(key));
  const std::string public_hex = hex_of_file_tail(tree, "openssl pkey -in " + quoted(key) + " -pubout -outform DER");
  // 32 bytes give 64 hex digits; any other length means that openssl failed or printed something
  // else.
  ASSERT_EQ(public_hex.size(), 64u);
  const std::string manifest =
      testing::manifest_json("0.7.44", testing::package_json("https://kovra.invalid/p.tar", std::string(64, 'b'), 5));
  const auto manifest_path = tree.file("manifest.json", manifest);
  // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin. The 64
  // signature bytes become 128 hex digits.
  const std::string signature =
      shell_output(tree, "openssl pkeyutl -sign -rawin -inkey " + quoted(key) + " -in " + quoted(manifest_path) +
                             " | od -An -v -tx1 | tr -d ' \\n'");
  ASSERT_EQ(signature.size(), 128u);

  // The key made by openssl has to be in place before release_verifying_key() is dereferenced
  // below.
  testing::TestReleaseKey release(public_hex);
  // The added newline checks that a signature read from a text file with a line end is accepted.
  const auto verified = verify_update_manifest(*release_verifying_key(), manifest, signature + "\n");
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->version, "0.7.44");
  std::string changed = manifest;
  // The version becomes 1.7.44: the JSON stays well formed and equally long, so the signature has
  // to be what rejects it.
  changed[changed.find("0.7.44")] = '1';
  EXPECT_EQ(verify_update_manifest(*release_verifying_key(), changed, signature).error().detail(),
            "podpis aktualizacji jest nieprawidlowy - aktualizacja odrzucona");
}

TEST(UpdateSignatureInterop, KeygenAndSignVerifyInPythonNacl) {
  if (!native_tools()) GTEST_SKIP() << "natively only";
  TempTree tree("update-nacl");
  const auto keys = tree.at("klucze");
  const auto made = testing::run_cli(tree.root(), "update keygen " + quoted(keys));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string manifest =
      testing::manifest_json("0.7.44", testing::package_json("https://kovra.invalid/p.tar", std::string(64, 'c'), 5));
  const auto manifest_path = tree.file("manifest.json", manifest);
  const auto signed_run = testing::run_cli(tree.root(), "update sign " + quoted(manifest_path) + " --key " +
                                                            quoted(keys / "kovra-update-private.key"));
  ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err << signed_run.out;
  // The public key file is compared without trimming, so it must hold lower-case hex and no line
  // end. A failed assertion or signature ends the script with an error, and accepting the data
  // with a space added exits with 3, so "ok" is printed when all checks passed.
  const std::string check =
      "import sys, nacl.signing\n"
      "key = open(sys.argv[1]).read()\n"
      "secret = open(sys.argv[2]).read()\n"
      "data = open(sys.argv[3], 'rb').read()\n"
      "sig = open(sys.argv[4]).read()\n"
      "assert nacl.signing.SigningKey(bytes.fromhex(secret)).verify_key.encode().hex() == key\n"
      "nacl.signing.VerifyKey(bytes.fromhex(key)).verify(data, bytes.fromhex(sig))\n"
      "try:\n"
      "    nacl.signing.VerifyKey(bytes.fromhex(key)).verify(data + b' ', bytes.fromhex(sig))\n"
      "    sys.exit(3)\n"
      "except nacl.exceptions.BadSignatureError:\n"
      "    pass\n"
      "print('ok')\n";
  const auto script = tree.file("check.py", check);
  EXPECT_EQ(shell_output(tree, std::string(KOVRA_PYTHON) + " " + quoted(script) + " " +
                                   quoted(keys / "update_key.pub") + " " + quoted(keys / "kovra-update-private.key") +
                                   " " + quoted(manifest_path) + " " + quoted(tree.at("manifest.json.sig"))),
            "ok\n");
}

}  // namespace
}  // namespace kovra
