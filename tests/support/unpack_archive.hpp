// Extracts any archive the way `unpack` does, with an optional password, for tests that check
// what a writer made by reading it back.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/jobs/listing.hpp"
#include "tests/support/identity_fixtures.hpp"

namespace kovra::testing {

inline Result<ExtractReport> unpack_archive(const std::filesystem::path& archive,
                                            std::optional<std::string_view> password,
                                            const std::filesystem::path& out, const CancelFlag& cancel) {
  OpenSecrets secrets;
  if (password) secrets.password = test_password(*password);
  auto listed = list_archive_entries(archive, secrets);
  if (!listed) return fail(listed.error());
  return extract_any_archive(*listed, out, {}, {}, cancel);
}

}  // namespace kovra::testing
