// The loopback HTTPS server of tests/tools/update_test_server.py, with the update client routed
// to it for the life of the object. Natively only (it needs Debian's Python and openssl);
// `available()` says whether it started.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
    const std::string port = read_whole_file(work() / "port");
    if (!port.empty()) port_ = static_cast<std::uint16_t>(std::stoi(port));
    if (port_ != 0) update_testing::set_loopback_route(update_testing::LoopbackRoute{port_, work() / "cert.pem"});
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
  std::filesystem::path serve() const { return tree_.folder("serve"); }
  std::filesystem::path work() const { return tree_.folder("work"); }
  std::filesystem::path put(std::string_view name, std::string_view content) const {
    return tree_.file("serve/" + std::string(name), content);
  }

 private:
  TempTree tree_;
  std::FILE* pipe_ = nullptr;
  std::uint16_t port_ = 0;
};

#define KOVRA_REQUIRE_UPDATE_SERVER(server)                                              \
  if (std::string(KOVRA_PYTHON).empty()) GTEST_SKIP() << "no Python in this build";      \
  ASSERT_TRUE((server).available()) << (server).failure()

}  // namespace kovra::testing
