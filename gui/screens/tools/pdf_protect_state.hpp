// What the PDF protection screen keeps between messages: the document chosen, the password
// meter's level, and the password of the last protection, kept for "Kopiuj hasło" on its result
// screen after the edits were emptied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/crypto/secret.hpp"

namespace kovra::gui {

struct PdfProtectState {
  std::optional<std::filesystem::path> pdf_file;
  std::uint8_t meter_level = 0;  // 0-4
  std::optional<SecretBuffer> used_password;
};

}  // namespace kovra::gui
