// What the send wizard keeps between messages: the parcel's entries and the rows its list shows,
// whether the password fields hold a generated passphrase, the password meter, and the last
// parcel with its password for the result screen's buttons.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/crypto/secret.hpp"
#include "core/reports/parcel.hpp"
#include "gui/screens/send/send_wizard.hpp"

namespace kovra::gui {

struct SendFlowState {
  std::vector<std::filesystem::path> list;
  std::vector<SendRow> rows;
  bool password_generated = false;
  std::uint8_t meter_level = 0;  // 0-4
  bool meter_too_short = false;  // the meter's words say "Minimum 5 znaków"
  std::optional<ParcelOutcome> kept_parcel;
  std::optional<SecretBuffer> kept_password;
};

}  // namespace kovra::gui
