// The update client's test key pair and signed manifests made with it. The key is the first
// test vector of RFC 8032, so anyone can check a signature these tests expect.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/services/update_manifest.hpp"

namespace kovra::testing {

inline constexpr std::string_view kTestUpdateSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view kTestUpdatePublic = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Makes the test key the release key for the life of the guard.
class TestReleaseKey {
 public:
  explicit TestReleaseKey(std::optional<std::string> text = std::string(kTestUpdatePublic)) {
    update_testing::set_release_key_text(std::move(text));
  }
  ~TestReleaseKey() { update_testing::set_release_key_text(std::nullopt); }
  TestReleaseKey(const TestReleaseKey&) = delete;
  TestReleaseKey& operator=(const TestReleaseKey&) = delete;
};

inline std::string package_json(std::string_view url, std::string_view sha256, std::uint64_t size) {
  return R"({"url":")" + std::string(url) + R"(","sha256":")" + std::string(sha256) + R"(","size":)" +
         std::to_string(size) + "}";
}

// A manifest naming one package for both copies.
inline std::string manifest_json(std::string_view version, std::string_view package,
                                 std::string_view notes = "Poprawki", std::string_view product = "Kovra") {
  return R"({"product":")" + std::string(product) + R"(","version":")" + std::string(version) +
         R"(","published":"2026-12-01","notes":")" + std::string(notes) + R"(","install":)" + std::string(package) +
         R"(,"portable":)" + std::string(package) + "}";
}

inline std::string test_signature(std::string_view manifest) {
  auto signature = sign_update_manifest(manifest, kTestUpdateSeed);
  EXPECT_TRUE(signature);
  return signature ? *signature : std::string();
}

}  // namespace kovra::testing


#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra::testing {

inline std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(std::as_bytes(std::span(bytes)));
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

inline Package package_of(std::string_view url, std::string_view bytes) {
  return Package{std::string(url), sha256_hex(bytes), bytes.size()};
}

}  // namespace kovra::testing

#include <filesystem>
#include <vector>

#include "core/services/update_install.hpp"
#include "tests/support/tar_builder.hpp"

namespace kovra::testing {

// A portable package: the folder "Kovra" with every required file (small stand-ins saying
// "new NAME"), the extra files given, and a "Kovra-dane" folder that must never be copied.
inline std::string portable_package(const std::vector<std::pair<std::string, std::string>>& extra = {},
                                    std::string_view leave_out = {}) {
  TarBuilder tar;
  tar.dir("Kovra/");
  for (const std::string_view name : kRequiredPackageFiles) {
    if (name != leave_out) tar.file("Kovra/" + std::string(name), "new " + std::string(name));
  }
  for (const auto& [name, content] : extra) tar.file("Kovra/" + name, content);
  tar.file("Kovra/Kovra-dane/.config", "package settings");
  return tar.end().text();
}

inline std::string signed_manifest_for(std::string_view version, const Package& package, std::string_view notes = "") {
  return manifest_json(version, package_json(package.url, package.sha256, package.size), notes);
}

}  // namespace kovra::testing
