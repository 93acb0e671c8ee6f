// The loopback HTTPS server of tests/tools/update_test_server.py, with the update client routed
// to it for the life of the object; `available()` says whether it is there. Natively each object
// starts its own server with Debian's Python. The Windows build has no Python: there
// tests/services/update_wine_test.sh starts one server beside Wine and names its folder in
// KOVRA_TEST_UPDATE_SERVER (serve/ and work/ inside, as below), and the tests, run one after
// another in one process, share it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>

#include "core/services/update_http.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra::testing {

class UpdateServer {
 public:
  UpdateServer() : tree_("update-server") {
    if (const char* shared = std::getenv("KOVRA_TEST_UPDATE_SERVER"); shared != nullptr && *shared != '\0') {
      shared_ = shared;
      route_to_port();
      return;
    }
    const std::string python = KOVRA_PYTHON;
    if (python.empty()) return;
    const std::string script = std::string(KOVRA_TEST_TOOLS_DIR) + "/update_test_server.py";
    const std::string line = python + " " + ::kovra::testing::quoted(script) + " " + ::kovra::testing::quoted(serve()) + " " +
                             ::kovra::testing::quoted(work()) + " 2> " +
                             ::kovra::testing::quoted(work() / "server.err");
    pipe_ = popen(line.c_str(), "w");
    if (pipe_ == nullptr) return;
    for (int i = 0; i < 300 && !std::filesystem::exists(work() / "port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    route_to_port();
  }
  ~UpdateServer() {
    update_testing::set_loopback_route(std::nullopt);
    if (pipe_ != nullptr) pclose(pipe_);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool available() const { return port_ != 0; }
  std::string failure() const { return read_whole_file(work() / "server.err"); }
  // The folder whose files the server hands out under "/".
  std::filesystem::path serve() const { return shared_.empty() ? tree_.folder("serve") : shared_ / "serve"; }
  std::filesystem::path work() const { return shared_.empty() ? tree_.folder("work") : shared_ / "work"; }
  std::filesystem::path put(std::string_view name, std::string_view content) const {
    if (shared_.empty()) return tree_.file("serve/" + std::string(name), content);
    const auto path = serve() / std::string(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

 private:
  void route_to_port() {
    const std::string port = read_whole_file(work() / "port");
    if (!port.empty()) port_ = static_cast<std::uint16_t>(std::stoi(port));
    if (port_ != 0) update_testing::set_loopback_route(update_testing::LoopbackRoute{port_, work() / "cert.pem"});
  }

  std::filesystem::path shared_;
  TempTree tree_;
  std::FILE* pipe_ = nullptr;
  std::uint16_t port_ = 0;
};

#define KOVRA_REQUIRE_UPDATE_SERVER(server)                                                   \
  if (std::string(KOVRA_PYTHON).empty() && std::getenv("KOVRA_TEST_UPDATE_SERVER") == nullptr) \
    GTEST_SKIP() << "no Python in this build";                                                \
  ASSERT_TRUE((server).available()) << (server).failure()

}  // namespace kovra::testing
