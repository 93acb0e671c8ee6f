/*
 * Computes where the security window's controls go and decides whether a typed password pair is
 * acceptable. The geometry functions scale 96-dpi lengths through one rounding helper, so the
 * layout and the painted field frames stay in step. Nothing here keeps state or touches a window;
 * callers pass in sizes, rectangles and text and apply the results.
 */
#include "gui/screens/pack/security_layout.hpp"

#include <array>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

std::int32_t at_dpi(std::int32_t length, std::uint32_t dpi) {
  // Adding 48, half of 96, rounds non-negative lengths to the nearest pixel: 9 at 144 dpi gives
  // 1344 / 96 = 14. The product is widened to 64 bits before dividing.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(length) * dpi + 48) / 96);
}

std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "ł" takes two bytes but counts
  // once.
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

std::vector<std::pair<ControlId, Place>> security_window_layout(std::int32_t client_width, std::int32_t client_height,
                                                                std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t length) { return at_dpi(length, dpi); };
  const std::int32_t m = s(24);
  const std::int32_t w = client_width - 2 * m;
  std::vector<std::pair<ControlId, Place>> places = {
      {ctl::pack::password_label, {m, s(96), w, s(20)}},
      {ctl::pack::password, {s(34), s(130), w - s(20), s(23)}},
      {ctl::pack::strength, {m, s(166), w, s(20)}},
      {ctl::pack::repeat_label, {m, s(194), w, s(20)}},
      {ctl::pack::repeat, {s(34), s(228), w - s(20), s(23)}},
      // "Pokaż hasło" is short: the vault option takes the rest of the row in every language.
      {ctl::pack::show_password, {m, s(271), w / 3, s(28)}},
      {ctl::pack::remember_password, {m + w / 3, s(271), w - w / 3, s(28)}},
      {ctl::pack::cipher_label, {m, s(311), w, s(22)}},
      // The cipher's description takes up to three lines.
      {ctl::pack::cipher_note, {m, s(377), w, s(52)}},
      {ctl::mouse_entropy::option, {m, s(439), w, s(28)}},
      {ctl::pack::status, {m, s(475), w, s(24)}},
      {ctl::security::cancel, {m, client_height - s(56), s(125), s(38)}},
      {ctl::security::confirm, {client_width - m - s(230), client_height - s(56), s(230), s(38)}},
  };
  constexpr std::array<ControlId, 5> kCiphers = {ctl::pack::cipher_aes, ctl::pack::cipher_two,
                                                 ctl::pack::cipher_twofish, ctl::pack::cipher_serpent,
                                                 ctl::pack::cipher_three};
  // Integer division can leave up to four pixels unused on the right: w = 572 gives steps of 114
  // and leaves 2.
  for (std::int32_t i = 0; i < 5; ++i) {
    places.push_back({kCiphers[static_cast<std::size_t>(i)], {m + i * (w / 5), s(339), w / 5 - s(4), s(32)}});
  }
  return places;
}

Rect security_field_frame(const Rect& field, std::uint32_t dpi) {
  const std::int32_t side = at_dpi(9, dpi);
  const std::int32_t band = at_dpi(8, dpi);
  return {field.left - side, field.top - band, field.right + side, field.bottom + band};
}

std::optional<std::string_view> security_password_problem(std::string_view password, std::string_view repeated) {
  // Length is checked first, so two empty fields are refused although they match.
  if (character_count(password) < kMinimumPasswordCharacters) return tr_later("Hasło musi mieć co najmniej 5 znaków.");
  if (password != repeated) return tr_later("Hasła się różnią.");
  return std::nullopt;
}

}  // namespace kovra::gui
