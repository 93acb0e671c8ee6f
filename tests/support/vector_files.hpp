// Reading the published test vectors: JSON files under tests/data/vectors (KOVRA_VECTORS_DIR). They
// ship with the repository, so a missing file fails its test: a lost file must not hide a lost check.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kovra::testing {

using Bytes = std::vector<std::byte>;

inline std::optional<nlohmann::json> load_vector_file(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(KOVRA_VECTORS_DIR) / relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

// Declares `variable` as the parsed file, or fails the calling test when the file is absent:
//   KOVRA_LOAD_VECTORS(file, "wycheproof/x25519_test.json");
#define KOVRA_LOAD_VECTORS(variable, relative)                                                 \
  const std::optional<nlohmann::json> variable = ::kovra::testing::load_vector_file(relative); \
  if (!variable)                                                                               \
  GTEST_FAIL() << "test vectors not found: " << KOVRA_VECTORS_DIR << "/" << (relative)

inline Bytes from_hex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    ADD_FAILURE() << "not a hex digit: " << c;
    return 0;
  };
  EXPECT_EQ(hex.size() % 2, 0U);
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::byte>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  }
  return out;
}

// A hex string member of a vector file.
inline Bytes hex_field(const nlohmann::json& value) {
  return from_hex(std::string_view(value.get_ref<const std::string&>()));
}

inline Bytes from_text(std::string_view text) {
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return Bytes(begin, begin + text.size());
}

}  // namespace kovra::testing
