// Makes a self-extracting archive that needs a password, a key file and a FIDO2 key, which
// kovra-cli cannot make where no security key exists (Wine): the software authenticator of the
// tests stands in for the key while packing. The stub only reads what the header asks for, so
// its "all factors" window can be shown.
//   kovra_fido2_sfx SOURCE OUTPUT STUB KEY_FILE PASSWORD
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/base/text.hpp"
#include "core/crypto/fido2.hpp"
#include "core/jobs/pack.hpp"

int main(int argc, char** argv) {
  using namespace kovra;
  if (argc != 6) {
    std::fprintf(stderr, "usage: kovra_fido2_sfx SOURCE OUTPUT STUB KEY_FILE PASSWORD\n");
    return 2;
  }
  fido2_testing::install_software_authenticator(std::make_shared<fido2_testing::SoftwareAuthenticator>());
  const std::string_view password = argv[5];
  PackOptions options;
  options.password = secret_from_slice(std::as_bytes(std::span(password.data(), password.size())));
  options.factors.key_file = path_from_utf8(argv[4]);
  options.factors.fido2 = true;
  options.sfx_stub = path_from_utf8(argv[3]);
  const CancelFlag cancel{0};
  const auto packed = run_pack_job({path_from_utf8(argv[1])}, path_from_utf8(argv[2]), options, {}, cancel);
  if (!packed) {
    std::fprintf(stderr, "%s\n", packed.error().message().c_str());
    return 1;
  }
  return 0;
}
