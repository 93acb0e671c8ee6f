// A snapshot of everything the window's control tables say, compared with the checked-in text
// tests/data/gui_controls.golden. Reorganising the tables (names for the ids, one row per
// control, one folder per screen) must leave this text exactly as it is; a deliberate change of
// behaviour rewrites it with KOVRA_UPDATE_GOLDEN=1 and shows up in the diff of the commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/flows/command_router.hpp"
#include "gui/flows/dialog_keys.hpp"
#include "gui/flows/text_colours.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_lists.hpp"
#include "gui/shell/frame_paint.hpp"
#include "gui/base/screens.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {
namespace {

// One entry of the table the snapshot walks. The change is applied to a freshly built ScreenState.
// The name need not be unique: the loops in variants() reuse one name for several values, and only
// the position in the list tells those entries apart.
struct Variant {
  const char* name;
  std::function<void(ScreenState&)> change;
};

// Each variant departs from the default state in one way, or in the few ways that only matter
// together; between them they reach every branch of the visibility and checked-state rules.
std::vector<Variant> variants() {
  // The position of an entry is printed in the snapshot, so the order is part of the compared
  // text. These literal entries take numbers 0 to 40; the loops below go on from 41. An entry
  // inserted in the middle renumbers the labels of all that follow it, while one appended at the
  // very end leaves the earlier lines alone.
  std::vector<Variant> out = {
      {"default", [](ScreenState&) {}},
      {"password_on", [](ScreenState& s) { s.password_on = true; }},
      {"show_passwords", [](ScreenState& s) { s.show_passwords = true; }},
      {"remember_pack_password", [](ScreenState& s) { s.remember_pack_password = true; }},
      {"hide_names_off", [](ScreenState& s) { s.hide_names = false; }},
      {"self_extracting", [](ScreenState& s) { s.self_extracting = true; }},
      {"delete_sources", [](ScreenState& s) { s.delete_sources = true; }},
      {"secure_deletion", [](ScreenState& s) { s.secure_deletion = true; }},
      {"fido2", [](ScreenState& s) { s.fido2 = true; }},
      {"size_padding", [](ScreenState& s) { s.size_padding = true; }},
      {"stronger_protection", [](ScreenState& s) { s.stronger_protection = true; }},
      {"save_row_open", [](ScreenState& s) { s.save_row_open = true; }},
      {"remember_open_password", [](ScreenState& s) { s.remember_open_password = true; }},
      {"vault_hint", [](ScreenState& s) { s.vault_hint = true; }},
      {"send_without_password", [](ScreenState& s) { s.send_without_password = true; }},
      {"send_without_password_on_send",
       [](ScreenState& s) { s.send_without_password = true, s.screen = Screen::SendWizard, s.mouse_entropy = true; }},
      {"send_more_shown", [](ScreenState& s) { s.send_more_shown = true; }},
      {"generator_target_waits", [](ScreenState& s) { s.generator_target_waits = true; }},
      {"all_classes_off", [](ScreenState& s) { s.lower = s.upper = s.digits = s.special = false; }},
      {"show_generated", [](ScreenState& s) { s.show_generated = true; }},
      {"forced_contrast", [](ScreenState& s) { s.forced_contrast = true; }},
      {"mouse_entropy", [](ScreenState& s) { s.mouse_entropy = true; }},
      {"parcel_prepared", [](ScreenState& s) { s.parcel_prepared = true; }},
      {"pdf_protected", [](ScreenState& s) { s.pdf_protected = true; }},
      {"custody_report_saveable", [](ScreenState& s) { s.custody_report_saveable = true; }},
      {"custody_option", [](ScreenState& s) { s.custody_option = true; }},
      {"sign_with_identity", [](ScreenState& s) { s.sign_with_identity = true; }},
      {"protect_with_fido2", [](ScreenState& s) { s.protect_with_fido2 = true; }},
      {"remove_fido2", [](ScreenState& s) { s.remove_fido2 = true; }},
      {"show_pdf_password", [](ScreenState& s) { s.show_pdf_password = true; }},
      {"preview_image_shown", [](ScreenState& s) { s.preview_image_shown = true; }},
      {"preview_pages", [](ScreenState& s) { s.preview_shows_pages = true; }},
      {"preview_pages_many_in_memory",
       [](ScreenState& s) { s.preview_shows_pages = true, s.preview_documents = 2, s.preview_current_in_memory = true; }},
      {"prompt_for_pdf_password", [](ScreenState& s) { s.prompt_for_pdf_password = true; }},
      {"prompt_for_link_pdf_password", [](ScreenState& s) { s.prompt_for_link_pdf_password = true; }},
      {"pdf_mode", [](ScreenState& s) { s.pdf_mode = true; }},
      {"vault_has_hint", [](ScreenState& s) { s.vault_has_hint = true; }},
      {"vault_pick_list", [](ScreenState& s) { s.vault_form = 3, s.vault_pick = true; }},
      {"identity_change", [](ScreenState& s) { s.identity_change_form = true; }},
      {"identity_change_keys", [](ScreenState& s) { s.identity_change_form = true, s.identity_fido2_keys = 2; }},
      {"identity_path_set", [](ScreenState& s) { s.identity_path_set = true; }},
  };
  for (std::uint8_t level = 0; level <= 4; ++level) {
    // The value is captured by copy because the function runs in write_states, long after this
    // loop variable is gone. Level 0 becomes entry 41 and level 4 entry 45, both printed under the
    // name "level".
    out.push_back({"level", [level](ScreenState& s) { s.level = level; }});
  }
  for (std::uint8_t cipher = 0; cipher <= 6; ++cipher) {
    out.push_back({"cipher", [cipher](ScreenState& s) { s.cipher = cipher; }});
  }
  for (std::uint8_t kind = 0; kind <= 4; ++kind) {
    out.push_back({"password_kind", [kind](ScreenState& s) { s.password_kind = kind; }});
  }
  for (std::uint8_t channel = 0; channel <= 3; ++channel) {
    out.push_back({"send_channel", [channel](ScreenState& s) { s.send_channel = channel; }});
  }
  for (std::uint8_t mode = 0; mode <= 3; ++mode) {
    // The two modes alternate, so generator mode 0 is entry 62, home mode 0 is 63, generator mode
    // 1 is 64, and so on up to 69.
    out.push_back({"generator_mode", [mode](ScreenState& s) { s.generator_mode = mode; }});
    out.push_back({"home_mode", [mode](ScreenState& s) { s.home_mode = mode; }});
  }
  // The elements of the braced list must share one type for it to be deduced, hence the explicit
  // std::uint64_t around the plain numbers.
  for (std::uint64_t size : {std::uint64_t{0}, kEmailPartSize, std::uint64_t{700'000'000},
                             std::uint64_t{4'000'000'000}, std::uint64_t{12345}}) {
    out.push_back({"part_size", [size](ScreenState& s) { s.part_size = size; }});
  }
  for (std::uint8_t form = 0; form <= 4; ++form) {
    out.push_back({"vault_form", [form](ScreenState& s) { s.vault_form = form; }});
    out.push_back({"vault_form_hint_wanted", [form](ScreenState& s) { s.vault_form = form, s.vault_hint_wanted = true; }});
  }
  // Format against password and against every step of the new-profile wizard, with and without
  // the options the wizard's steps read.
  for (std::uint8_t format = 0; format <= 8; ++format) {
    for (std::uint8_t step = 0; step <= 5; ++step) {
      // The flag drives four fields at once, so this block compares all four off with all four on
      // and does not try them singly. It adds 9 * 6 * 2 = 108 entries, numbered 85 + 12 * format +
      // 2 * step + flags: format 3, step 2 with the flags on is 85 + 36 + 4 + 1 = 126.
      for (bool flags : {false, true}) {
        out.push_back({"format_step_flags", [=](ScreenState& s) {
                         s.format = static_cast<ArchiveFormat>(format), s.wizard_step = step, s.password_on = flags;
                         s.delete_sources = flags, s.sign_with_identity = flags, s.custody_option = flags;
                       }});
      }
    }
  }
  return out;
}

// Puts a space before each id, so the result can follow a colon directly: 101 and 204 give " 101
// 204". An empty range gives an empty string, and the line then ends at its colon.
template <typename Range>
std::string joined(const Range& ids) {
  std::string text;
  for (auto id : ids) text += ' ' + std::to_string(id);
  return text;
}

// Writes kind/command/screen as plain numbers. Renumbering either enum therefore changes the
// snapshot even when the keys still do the same thing.
std::string key_step_text(const KeyStep& step) {
  return std::to_string(int(step.kind)) + '/' + std::to_string(step.command) + '/' + std::to_string(int(step.screen));
}

// Writes one line per control in catalogue order, so a diff points at the control that changed,
// and moving a row in the catalogue shows up as well. Flags print as 0 or 1 and enums as their
// numbers.
void write_controls(std::ostream& out) {
  out << "# controls: id class style translated font look look_pdf framed wide single_selection footer "
         "alias columns | caption\n";
  // The set serves only for membership tests; it sorts its ids, so the painting order is printed
  // further down from framed_fields() itself. Both calls must refer to the same sequence for the
  // iterator pair to be valid.
  std::set<ControlId> framed(framed_fields().begin(), framed_fields().end());
  for (const ControlTraits& row : control_catalogue()) {
    const ControlId id = row.id;
    // The style is the one hexadecimal field. std::hex stays in force on the stream until it is
    // undone, so without std::dec the following numbers would come out in hexadecimal too, 204 as
    // cc. The look is asked for twice, outside and inside PDF mode, each time as kind:glyph.
    out << id << ' ' << int(row.window_class) << ' ' << std::hex << row.style << std::dec << ' '
        << row.translated << ' ' << int(control_font(id)) << ' ' << int(button_kind(id, false).kind) << ':'
        << int(button_kind(id, false).glyph) << ' ' << int(button_kind(id, true).kind) << ':'
        << int(button_kind(id, true).glyph) << ' ' << framed.contains(id) << ' ' << is_wide_box(id) << ' '
        << list_single_selection(id) << ' ' << is_footer_control(id) << ' ' << command_alias(id) << ' ';
    // A control without columns adds nothing here, which leaves two spaces before the bar.
    for (const ListColumn& column : list_columns(id)) {
      out << '[' << column.title << ',' << column.right_aligned << ',' << column.translated << ']';
    }
    // The caption stands last, so spaces or bars inside it cannot be mistaken for the start of
    // another field.
    out << " | " << row.caption << '\n';
  }
  out << "# framed fields in painting order:" << joined(framed_fields()) << '\n';
  out << "# colour roles (id:role), plain text left out:";
  for (const ControlTraits& row : control_catalogue()) {
    if (colour_role(row.id) != ColourRole::Text) out << ' ' << row.id << ':' << int(colour_role(row.id));
  }
  out << '\n';
}

void write_screens(std::ostream& out) {
  out << "# screens: title, back button, action row, Enter, Escape, Enter by focused control\n";
  // The cast below relies on the screens being numbered from 0 to kScreenCount - 1 without gaps.
  for (std::uint8_t index = 0; index < kScreenCount; ++index) {
    const auto screen = static_cast<Screen>(index);
    // The index is widened to int because a std::uint8_t would be written to the stream as a
    // character. A screen without a back button is recorded as 0.
    out << "screen " << int(index) << " | " << screen_title(screen, false) << " | "
        << screen_title(screen, true) << " | back " << back_button(screen).value_or(0) << " | row";
    // The action row is found by asking about each catalogue control, so its ids appear in
    // catalogue order, which says nothing about their order on the screen.
    for (const ControlTraits& row : control_catalogue()) {
      if (is_action_row_control(screen, row.id)) out << ' ' << row.id;
    }
    out << " | enter " << key_step_text(enter_step(screen)) << " | escape " << key_step_text(escape_step(screen));
    for (const ControlTraits& row : control_catalogue()) {
      const KeyStep step = enter_step(screen, row.id);
      // Only a focused control that changes what Enter does is written; a control missing from the
      // line follows the screen's own step.
      if (step != enter_step(screen)) out << " | enter@" << row.id << ' ' << key_step_text(step);
    }
    out << '\n';
  }
  // Four lines, labelled 00, 01, 10 and 11: the first digit is the save row, the second the
  // password.
  for (bool save_row : {false, true}) {
    for (bool password : {false, true}) {
      out << "pack tab order " << save_row << password << ':' << joined(pack_tab_order(save_row, password)) << '\n';
    }
  }
}

// Per variant, the controls each screen shows and the controls drawn as chosen, each written
// only where it differs from the default state, so that the text stays readable.
void write_states(std::ostream& out) {
  const ScreenState base;
  // Indexed by screen number, so it has to be filled in the same order in which the variants are
  // compared with it below.
  std::vector<std::vector<ControlId>> base_shown;
  for (std::uint8_t index = 0; index < kScreenCount; ++index) {
    base_shown.push_back(shown_control_ids(base, static_cast<Screen>(index)));
    out << "shown default " << int(index) << ':' << joined(base_shown.back()) << '\n';
  }
  // Collects ids in catalogue order for any state, so two results can be compared directly as
  // vectors.
  auto checked = [](const ScreenState& state) {
    std::vector<ControlId> ids;
    for (const ControlTraits& row : control_catalogue()) {
      if (is_control_checked(state, row.id)) ids.push_back(row.id);
    }
    return ids;
  };
  out << "checked default:" << joined(checked(base)) << '\n';
  const auto all = variants();
  for (std::size_t number = 0; number < all.size(); ++number) {
    // A new state for each variant keeps the changes from piling up on one another.
    ScreenState state;
    all[number].change(state);
    const std::string label = std::to_string(number) + ' ' + all[number].name;
    for (std::uint8_t index = 0; index < kScreenCount; ++index) {
      const auto shown = shown_control_ids(state, static_cast<Screen>(index));
      // A variant that hides everything on a screen still writes its line, with nothing after the
      // colon. A variant that changes neither lists nor marks, such as entry 0, leaves just its
      // entropy line.
      if (shown != base_shown[index]) out << "shown " << label << ' ' << int(index) << ':' << joined(shown) << '\n';
    }
    const auto chosen = checked(state);
    if (chosen != checked(base)) out << "checked " << label << ':' << joined(chosen) << '\n';
    // Written for each variant, differing or not. The answer depends on the screen held in the
    // state, which is why one variant sets the send screen together with sending without a
    // password.
    out << "entropy option " << label << ' ' << mouse_entropy_option_enabled(state) << '\n';
  }
}

std::string snapshot() {
  std::ostringstream out;
  write_controls(out);
  write_screens(out);
  write_states(out);
  return out.str();
}

// Rewrites the stored text or compares with it, depending on the environment. The comparison goes
// line by line first to give a short message, then over the whole text.
TEST(ControlGolden, TablesMatchTheCheckedInSnapshot) {
  const auto path = std::filesystem::path(KOVRA_TEST_DATA_DIR) / "gui_controls.golden";
  const std::string now = snapshot();
  // Only the presence of the variable counts: an empty value or 0 rewrites the file as well. The
  // skip ends the test here, so a rewriting run does not report a pass.
  if (std::getenv("KOVRA_UPDATE_GOLDEN") != nullptr) {
    // Binary mode keeps line ends as written on each platform, and the reading below does the
    // same. The temporary stream is closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << now;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "missing " << path;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream expected(stored), actual(now);
  // When one text is shorter, its line stays empty and is compared with the next line of the
  // longer one, so the first surplus line that is not empty stops the test.
  for (int line = 1;; ++line) {
    std::string expected_line, actual_line;
    const bool more_expected = static_cast<bool>(std::getline(expected, expected_line));
    const bool more_actual = static_cast<bool>(std::getline(actual, actual_line));
    if (!more_expected && !more_actual) break;
    ASSERT_EQ(expected_line, actual_line) << "first difference at line " << line << " of " << path;
  }
  // Catches what the lines cannot show: a missing final line break, or surplus empty lines at the
  // end.
  EXPECT_EQ(stored, now);
}

}  // namespace
}  // namespace kovra::gui
