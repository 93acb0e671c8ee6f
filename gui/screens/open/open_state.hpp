// What the open flow keeps between messages: the archive being opened and what follows, the
// batch it belongs to, the archive the contents screen shows, the password that opened it, the
// key file chosen on the prompt, the rows of the contents list, and what the last check of an
// own archive left for a chain-of-custody report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/secret.hpp"
#include "gui/flows/open_flow.hpp"
#include "gui/screens/open/batch.hpp"
#include "gui/screens/open/custody_check.hpp"

namespace kovra::gui {

struct OpenFlowState {
  std::optional<std::filesystem::path> path;
  AfterOpen after;
  std::optional<Batch> batch;
  std::shared_ptr<const ArchiveContents> archive;
  std::optional<SecretBuffer> password;
  std::optional<std::filesystem::path> key_file;
  // The folder the last extraction wrote into, when it made it.
  std::optional<std::filesystem::path> new_extract_target;
  std::string archive_sha256;
  std::uint64_t archive_size = 0;
  std::vector<ContentsRow> contents_rows;
  CustodyPanel custody;
};

}  // namespace kovra::gui
