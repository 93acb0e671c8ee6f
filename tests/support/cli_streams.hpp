// Output streams that keep what the command-line program writes, for comparing byte for byte.
#pragma once

#include <mutex>
#include <string>

#include "cli/output.hpp"

namespace kovra::testing {

class StringStream final : public TextStream {
 public:
  void write(std::string_view text) override {
    const std::lock_guard guard(lock_);
    text_ += text;
  }
  std::string text() const {
    const std::lock_guard guard(lock_);
    return text_;
  }

 private:
  mutable std::mutex lock_;
  std::string text_;
};

// A CliOutput over two string streams.
struct CapturedOutput {
  StringStream out;
  StringStream err;
  CliOutput output{.json = false, .lock{}, .out = out, .err = err, .warnings = {}};

  explicit CapturedOutput(bool json = false) { output.json = json; }
};

}  // namespace kovra::testing
