// Sets an environment variable of this process, and so of the programs it starts, for the
// lifetime of the guard.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/environment.hpp"
#include "core/base/text.hpp"

namespace kovra::testing {

class EnvironmentOverride {
 public:
  EnvironmentOverride(std::string name, const std::filesystem::path& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    EXPECT_TRUE(set_environment_variable(name_, path_to_utf8(value)));
  }
  ~EnvironmentOverride() { set_environment_variable(name_, saved_); }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace kovra::testing
