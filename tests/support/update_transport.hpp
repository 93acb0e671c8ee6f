// A scripted HTTPS transport for the update client: it answers every request with one status
// and body (in the chunks given), or fails as told, and remembers what was asked.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/services/update_http.hpp"

namespace kovra::testing {

struct ScriptedAnswer {
  explicit ScriptedAnswer(std::uint32_t status_code = 200, std::vector<std::string> body = {},
                          std::optional<NetworkError> fails_to_open = std::nullopt,
                          std::optional<NetworkError> fails_after_body = std::nullopt)
      : status(status_code), chunks(std::move(body)), open_failure(std::move(fails_to_open)),
        read_failure(std::move(fails_after_body)) {}

  std::uint32_t status;
  std::vector<std::string> chunks;
  std::optional<NetworkError> open_failure;  // get() fails
  std::optional<NetworkError> read_failure;  // the read after the last chunk fails
};

class ScriptedTransport final : public HttpsTransport {
 public:
  // Answers by path; a path not listed gets 404.
  std::map<std::string, ScriptedAnswer> answers;
  std::vector<std::string> requests;  // "host path"

  NetworkResult<std::unique_ptr<HttpsExchange>> get(std::string_view host, std::string_view path) override {
    requests.push_back(std::string(host) + " " + std::string(path));
    const auto found = answers.find(std::string(path));
    ScriptedAnswer answer = found == answers.end() ? ScriptedAnswer(404, {"nie ma"}) : found->second;
    if (answer.open_failure) return std::unexpected(*answer.open_failure);
    return std::make_unique<Exchange>(std::move(answer));
  }

 private:
  class Exchange final : public HttpsExchange {
   public:
    explicit Exchange(ScriptedAnswer answer) : answer_(std::move(answer)) {}
    NetworkResult<std::uint32_t> status() override { return answer_.status; }
    NetworkResult<std::size_t> read(std::span<std::byte> buffer) override {
      if (next_ == answer_.chunks.size()) {
        if (answer_.read_failure) return std::unexpected(*answer_.read_failure);
        return 0;
      }
      const std::string& chunk = answer_.chunks[next_++];
      std::memcpy(buffer.data(), chunk.data(), chunk.size());
      return chunk.size();
    }

   private:
    ScriptedAnswer answer_;
    std::size_t next_ = 0;
  };
};

// Installs a scripted transport for the life of the guard.
class ScriptedTransportGuard {
 public:
  ScriptedTransportGuard() : transport(std::make_shared<ScriptedTransport>()) { update_testing::set_transport(transport); }
  ~ScriptedTransportGuard() { update_testing::set_transport(nullptr); }
  ScriptedTransportGuard(const ScriptedTransportGuard&) = delete;
  ScriptedTransportGuard& operator=(const ScriptedTransportGuard&) = delete;
  std::shared_ptr<ScriptedTransport> transport;
};

}  // namespace kovra::testing
