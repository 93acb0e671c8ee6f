// Linked into a copy of kovra.exe for the driven update test: before the program starts, its
// update client is sent to the loopback HTTPS server of tests/tools/update_test_server.py and
// trusts the test's own release key, both named by the test's environment. kovra.exe itself has
// neither way in: its update host and release key are built in.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/services/update_http.hpp"
#include "core/services/update_manifest.hpp"

namespace {

struct LoopbackUpdateHost {
  LoopbackUpdateHost() {
    const char* port = std::getenv("KOVRA_TEST_UPDATE_PORT");
    const char* trust = std::getenv("KOVRA_TEST_UPDATE_TRUST");
    const char* key = std::getenv("KOVRA_TEST_UPDATE_KEY");
    if (port == nullptr || trust == nullptr || key == nullptr) std::abort();
    kovra::update_testing::set_loopback_route(kovra::update_testing::LoopbackRoute{
        static_cast<std::uint16_t>(std::stoi(port)), std::filesystem::path(trust)});
    kovra::update_testing::set_release_key_text(std::string(key));
  }
} loopback_update_host;

}  // namespace
