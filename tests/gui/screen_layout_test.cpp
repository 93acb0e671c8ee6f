/*
 * Checks where the controls, cards and painted items of the screens land for a given client size,
 * DPI, state and scroll offset. The first tests compare exact rectangles, mostly for a 1040 x 900
 * client. The later ones mainly test rules: check_screen runs layout_screen, hands the result to
 * layout_frame and wants each control placed once, no overlap and nothing outside the client area.
 * Caption and title widths come from small callbacks, so a test can make one text long without
 * measuring fonts. The tests share helpers and constant tables but no changing state.
 */
#include "gui/screens/screen_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "gui/widgets/scale.hpp"

namespace kovra::gui {
namespace {

// The member passed empty at the end is the callback for label heights, which lay_out_empty_labels
// supplies instead. The defaults give the reference client at 96 dpi, so a test states just what
// it changes.
ScreenLayout lay_out(Screen screen, const ScreenState& state, std::int32_t width = 1040, std::int32_t height = 900,
                     std::uint32_t dpi = 96, std::int32_t offset = 0) {
  return layout_screen({screen, state, width, height, dpi, offset, {}});
}

// The descriptions the flows fill are still empty: each wraps to one bare row of s(20).
ScreenLayout lay_out_empty_labels(Screen screen, const ScreenState& state, std::uint32_t dpi = 96) {
  // The row height is scaled here because the callback answers in real pixels: 20 at 96 dpi, 30 at
  // 144. The client below grows by the same factor, to 1560 x 1350 at 144, so the layout keeps the
  // same room in unscaled terms.
  const auto empty = [dpi](ControlId, std::int32_t) { return dpi_scale(20, dpi); };
  return layout_screen({screen, state, 1040 * static_cast<std::int32_t>(dpi) / 96,
                        900 * static_cast<std::int32_t>(dpi) / 96, dpi, 0, empty});
}

// Searches the moves for the control and copies its place. An absent control gives an empty
// optional, which simply compares unequal to an expected Place; the tests that write -> or * on
// the result rely on the control being in the layout.
std::optional<Place> place_of(const ScreenLayout& layout, ControlId id) {
  const auto found = std::ranges::find(layout.moves, id, &ControlMove::id);
  if (found == layout.moves.end()) return std::nullopt;
  return found->place;
}

// The worked geometry of a 1040 x 900 client at 96 dpi, before the frame scrolls anything.
TEST(ScreenLayout, WorkedGeometryAt1040x900) {
  struct Case {
    const char* name;
    Screen screen;
    // A plain function pointer, so the tuning lambdas below must capture nothing. Each receives a
    // default state with the screen already set.
    void (*tune)(ScreenState&);
    ControlId id;
    Place expected;
  };
  const auto plain = [](ScreenState&) {};
  const auto parcel = [](ScreenState& s) { s.parcel_prepared = true; };
  const auto pdf = [](ScreenState& s) { s.pdf_protected = true; };
  const auto custody = [](ScreenState& s) { s.custody_report_saveable = true; };
  const auto pdf_prompt = [](ScreenState& s) { s.prompt_for_pdf_password = true; };
  const auto password = [](ScreenState& s) { s.password_on = true; };
  // The comma runs both assignments in one statement. Password and ZIP are needed together: the
  // password brings the ciphers into the layout, and ZIP changes how many of them there are.
  const auto zip_password = [](ScreenState& s) { s.password_on = true, s.format = ArchiveFormat::Zip; };
  const auto save_row = [](ScreenState& s) { s.save_row_open = true; };
  const auto sign = [](ScreenState& s) { s.sign_with_identity = true; };
  const auto zip = [](ScreenState& s) { s.format = ArchiveFormat::Zip; };
  const auto tar = [](ScreenState& s) { s.format = ArchiveFormat::Tar; };
  const auto delete_sources = [](ScreenState& s) { s.delete_sources = true; };
  const auto custody_on = [](ScreenState& s) { s.custody_option = true; };
  const auto no_password = [](ScreenState& s) { s.send_without_password = true; };
  const auto send_more = [](ScreenState& s) { s.send_more_shown = true; };
  const auto identity_file = [](ScreenState& s) { s.identity_path_set = true; };
  const auto identity_change = [](ScreenState& s) { s.identity_change_form = true, s.identity_fido2_keys = 1; };
  const auto vault_hint = [](ScreenState& s) { s.vault_has_hint = true; };
  // vault_form is a number: 1 is the form for a first password, 2 the one that changes it, 3 the
  // open list of entries. In the open list vault_pick puts the button that uses the chosen entry
  // where the master password button stands otherwise.
  const auto vault_first = [](ScreenState& s) { s.vault_form = 1, s.vault_hint_wanted = true; };
  const auto vault_change = [](ScreenState& s) { s.vault_form = 2; };
  const auto vault_open = [](ScreenState& s) { s.vault_form = 3; };
  const auto vault_pick = [](ScreenState& s) { s.vault_form = 3, s.vault_pick = true; };
  const auto phrase = [](ScreenState& s) { s.generator_mode = 2, s.generator_target_waits = true; };
  const auto pdf_pages = [](ScreenState& s) { s.preview_shows_pages = true, s.preview_documents = 2; };
  // Steps count up from the format choice, which the plain state shows; 4 is the step with the
  // name and the summary.
  const auto step_level = [](ScreenState& s) { s.wizard_step = 1; };
  const auto step_name = [](ScreenState& s) { s.wizard_step = 4; };
  const auto step_password = [](ScreenState& s) { s.wizard_step = 2, s.password_on = true; };
  const auto step_password_zip = [](ScreenState& s) { s.wizard_step = 2, s.password_on = true, s.format = ArchiveFormat::Zip; };
  const auto step_parts = [](ScreenState& s) { s.wizard_step = 3, s.password_on = s.delete_sources = true; };
  // Places read x, y, width, height. A text field is given by its inner edit: in the pack output
  // row the frame runs from 58 to 346 and the edit stands 10 in and 7 down, at 68, 343, with 268 x
  // 20. Button rows share their column: the options card's 434 pixels less two gaps of 6 make
  // three buttons of 140, at 548, 694 and 840. A width of 0, as for home's status, keeps a control
  // in the layout while nothing of it shows.
  const Case cases[] = {
      {"prompt heading", Screen::OpenPassword, plain, 301, {40, 106, 960, 32}},
      {"prompt file", Screen::OpenPassword, plain, 302, {40, 138, 960, 20}},
      {"prompt label", Screen::OpenPassword, plain, 303, {40, 186, 110, 20}},
      {"prompt field", Screen::OpenPassword, plain, 304, {160, 185, 786, 20}},
      {"prompt eye", Screen::OpenPassword, plain, 305, {960, 178, 40, 34}},
      {"prompt show", Screen::OpenPassword, plain, 306, {150, 218, 425, 26}},
      {"prompt remember", Screen::OpenPassword, plain, 312, {575, 218, 425, 26}},
      {"prompt key file", Screen::OpenPassword, plain, 310, {150, 254, 170, 34}},
      {"prompt key path", Screen::OpenPassword, plain, 311, {330, 262, 670, 20}},
      {"prompt message", Screen::OpenPassword, plain, 307, {150, 298, 850, 40}},
      {"prompt open", Screen::OpenPassword, plain, 309, {830, 814, 170, 34}},
      {"PDF prompt keeps the message line", Screen::OpenPassword, pdf_prompt, 307, {150, 298, 850, 40}},
      {"progress title", Screen::Progress, plain, 401, {40, 146, 960, 32}},
      {"progress line", Screen::Progress, plain, 402, {40, 206, 960, 22}},
      {"progress item", Screen::Progress, plain, 403, {40, 232, 960, 20}},
      {"progress cancel", Screen::Progress, plain, 404, {860, 814, 140, 34}},
      {"contents checksum", Screen::Contents, plain, 510, {40, 164, 830, 20}},
      {"contents copy", Screen::Contents, plain, 511, {876, 160, 124, 28}},
      {"contents notes", Screen::Contents, plain, 513, {40, 190, 960, 20}},
      {"contents list", Screen::Contents, plain, 503, {40, 214, 960, 512}},
      {"contents target label", Screen::Contents, plain, 504, {40, 744, 110, 20}},
      {"contents target", Screen::Contents, plain, 505, {160, 743, 786, 20}},
      {"contents browse", Screen::Contents, plain, 506, {960, 736, 40, 34}},
      {"contents preview", Screen::Contents, plain, 512, {160, 814, 110, 34}},
      {"contents verify", Screen::Contents, plain, 507, {630, 814, 190, 34}},
      {"contents extract", Screen::Contents, plain, 508, {830, 814, 170, 34}},
      {"result heading", Screen::Result, plain, 601, {94, 110, 906, 32}},
      {"result text", Screen::Result, plain, 602, {52, 176, 936, 608}},
      {"result copy", Screen::Result, plain, 603, {40, 814, 90, 34}},
      {"result folder", Screen::Result, plain, 604, {140, 814, 160, 34}},
      {"result done", Screen::Result, plain, 605, {880, 814, 120, 34}},
      {"parcel text", Screen::Result, parcel, 602, {52, 176, 936, 566}},
      {"parcel report", Screen::Result, parcel, 1504, {40, 772, 230, 34}},
      {"parcel checksum", Screen::Result, parcel, 606, {280, 772, 120, 34}},
      {"parcel password", Screen::Result, parcel, 607, {410, 772, 120, 34}},
      {"protected PDF password", Screen::Result, pdf, 1844, {140, 814, 150, 34}},
      {"protected PDF folder", Screen::Result, pdf, 604, {300, 814, 160, 34}},
      {"custody button", Screen::Result, custody, 1813, {40, 772, 312, 34}},
      {"custody label", Screen::Result, custody, 1814, {368, 780, 150, 20}},
      {"custody case", Screen::Result, custody, 1815, {534, 779, 300, 20}},
      {"PDF heading", Screen::PdfProtect, plain, 1830, {40, 116, 960, 32}},
      {"PDF choose", Screen::PdfProtect, plain, 1832, {780, 230, 200, 44}},
      {"PDF file", Screen::PdfProtect, plain, 1833, {40, 310, 960, 40}},
      {"PDF password", Screen::PdfProtect, plain, 1835, {160, 367, 440, 20}},
      {"PDF generate", Screen::PdfProtect, plain, 1836, {620, 360, 180, 34}},
      {"PDF repeat", Screen::PdfProtect, plain, 1838, {160, 409, 440, 20}},
      {"PDF strength", Screen::PdfProtect, plain, 1840, {280, 444, 200, 20}},
      {"PDF show", Screen::PdfProtect, plain, 1839, {490, 440, 160, 28}},
      {"PDF advice", Screen::PdfProtect, plain, 1841, {150, 474, 850, 44}},
      {"PDF message", Screen::PdfProtect, plain, 1842, {150, 522, 850, 22}},
      {"PDF copy", Screen::PdfProtect, plain, 1844, {540, 814, 150, 34}},
      {"PDF save", Screen::PdfProtect, plain, 1843, {700, 814, 300, 34}},
      {"about heading", Screen::About, plain, 1760, {40, 116, 960, 34}},
      {"about version", Screen::About, plain, 1763, {210, 204, 790, 22}},
      {"about maker label", Screen::About, plain, 1766, {40, 284, 164, 22}},
      {"about maker link", Screen::About, plain, 1767, {204, 278, 320, 34}},
      {"about security box", Screen::About, plain, 1771, {40, 408, 960, 104}},
      {"about licence", Screen::About, plain, 1776, {40, 556, 960, 242}},
      {"about updates", Screen::About, plain, 1772, {40, 814, 200, 34}},
      {"about middle", Screen::About, plain, 1777, {250, 814, 240, 34}},
      {"about last", Screen::About, plain, 1773, {740, 814, 260, 34}},
      {"queue", Screen::LinkQueue, plain, 1703, {52, 242, 936, 416}},
      {"queue status", Screen::LinkQueue, plain, 1751, {40, 670, 960, 40}},
      {"queue sandbox", Screen::LinkQueue, plain, 1749, {350, 716, 300, 34}},
      {"queue links", Screen::LinkQueue, plain, 1708, {280, 768, 720, 34}},
      {"queue pack", Screen::LinkQueue, plain, 1744, {600, 814, 260, 34}},
      {"queue end", Screen::LinkQueue, plain, 1709, {870, 814, 130, 34}},
      {"pack own format", Screen::Pack, plain, 252, {548, 172, 141, 34}},
      {"pack ZIP", Screen::Pack, plain, 253, {695, 172, 63, 34}},
      {"pack 7z", Screen::Pack, plain, 254, {764, 172, 63, 34}},
      {"pack TAR", Screen::Pack, plain, 1606, {833, 172, 63, 34}},
      {"pack other TAR", Screen::Pack, plain, 278, {902, 172, 80, 34}},
      {"pack fast", Screen::Pack, plain, 206, {548, 258, 140, 34}},
      {"pack maximum", Screen::Pack, plain, 208, {840, 258, 140, 34}},
      {"pack password switch", Screen::Pack, plain, 209, {548, 302, 288, 26}},
      {"pack change password", Screen::Pack, plain, 1610, {842, 300, 140, 30}},
      {"pack files", Screen::Pack, plain, 223, {58, 158, 434, 80}},
      {"pack add", Screen::Pack, plain, 1714, {252, 116, 240, 34}},
      {"pack output", Screen::Pack, plain, 203, {68, 343, 268, 20}},
      {"pack output browse", Screen::Pack, plain, 204, {352, 336, 140, 34}},
      {"pack profile", Screen::Pack, plain, 225, {58, 471, 434, 300}},
      {"pack profile status", Screen::Pack, plain, 229, {58, 538, 434, 40}},
      {"pack save profile", Screen::Pack, plain, 234, {58, 582, 214, 34}},
      {"pack change options", Screen::Pack, plain, 228, {278, 582, 214, 34}},
      {"pack status", Screen::Pack, plain, 222, {40, 814, 680, 22}},
      {"pack start", Screen::Pack, plain, 221, {740, 806, 260, 42}},
      {"pack save row name", Screen::Pack, save_row, 273, {68, 567, 218, 20}},
      {"pack save row button", Screen::Pack, save_row, 274, {302, 560, 190, 34}},
      {"pack save row status", Screen::Pack, save_row, 229, {58, 600, 434, 40}},
      {"pack password", Screen::Pack, password, 211, {638, 341, 288, 20}},
      {"pack eye", Screen::Pack, password, 212, {942, 334, 40, 34}},
      {"pack repeat", Screen::Pack, password, 214, {638, 381, 288, 20}},
      {"pack generate", Screen::Pack, password, 226, {628, 414, 110, 34}},
      {"pack vault", Screen::Pack, password, 227, {744, 414, 120, 34}},
      {"pack strength", Screen::Pack, password, 215, {842, 454, 140, 20}},
      {"pack show", Screen::Pack, password, 216, {628, 478, 120, 26}},
      {"pack remember", Screen::Pack, password, 233, {748, 478, 234, 26}},
      {"pack kind 4", Screen::Pack, password, 2406, {768, 576, 214, 34}},
      {"pack length", Screen::Pack, password, 2408, {638, 623, 44, 20}},
      {"pack length up", Screen::Pack, password, 2411, {746, 616, 38, 34}},
      {"pack length unit", Screen::Pack, password, 2409, {794, 624, 188, 20}},
      {"pack first cipher", Screen::Pack, password, 218, {548, 682, 82, 34}},
      {"pack last cipher", Screen::Pack, password, 232, {900, 682, 82, 34}},
      {"pack cipher note", Screen::Pack, password, 277, {548, 720, 434, 20}},
      {"pack files grow", Screen::Pack, password, 223, {58, 158, 434, 204}},
      {"pack ZIP cipher", Screen::Pack, zip_password, 218, {548, 682, 140, 34}},
      {"advanced own format", Screen::AdvancedOptions, plain, 252, {150, 148, 208, 34}},
      {"advanced TAR", Screen::AdvancedOptions, plain, 1606, {792, 148, 208, 34}},
      {"advanced second format row", Screen::AdvancedOptions, plain, 255, {150, 188, 208, 34}},
      {"advanced parts", Screen::AdvancedOptions, plain, 263, {792, 238, 208, 34}},
      {"advanced own extras", Screen::AdvancedOptions, plain, 1611, {150, 282, 850, 26}},
      {"advanced third extra", Screen::AdvancedOptions, plain, 264, {150, 308, 850, 26}},
      {"advanced delete", Screen::AdvancedOptions, plain, 265, {150, 338, 850, 26}},
      {"advanced key file", Screen::AdvancedOptions, plain, 268, {150, 374, 130, 34}},
      {"advanced FIDO2", Screen::AdvancedOptions, plain, 269, {286, 374, 170, 34}},
      {"advanced factor state", Screen::AdvancedOptions, plain, 271, {466, 378, 534, 26}},
      {"advanced factor note", Screen::AdvancedOptions, plain, 270, {150, 412, 850, 20}},
      {"advanced recipients label", Screen::AdvancedOptions, plain, 1780, {40, 450, 110, 20}},
      {"advanced add recipient", Screen::AdvancedOptions, plain, 1781, {150, 442, 170, 34}},
      {"advanced remove recipient", Screen::AdvancedOptions, plain, 1782, {326, 442, 150, 34}},
      {"advanced recipients", Screen::AdvancedOptions, plain, 1783, {150, 480, 850, 20}},
      {"advanced sign", Screen::AdvancedOptions, plain, 1784, {150, 504, 850, 26}},
      {"advanced custody", Screen::AdvancedOptions, plain, 1810, {150, 542, 850, 26}},
      {"advanced note", Screen::AdvancedOptions, plain, 276, {40, 580, 960, 40}},
      {"advanced profile label", Screen::AdvancedOptions, plain, 272, {40, 638, 110, 20}},
      {"advanced profile name", Screen::AdvancedOptions, plain, 273, {160, 637, 644, 20}},
      {"advanced save profile", Screen::AdvancedOptions, plain, 274, {820, 630, 180, 34}},
      {"advanced mouse entropy", Screen::AdvancedOptions, plain, 1500, {40, 780, 960, 26}},
      {"advanced identity label", Screen::AdvancedOptions, sign, 1785, {150, 540, 150, 20}},
      {"advanced identity password", Screen::AdvancedOptions, sign, 1786, {316, 539, 300, 20}},
      {"advanced custody after signing", Screen::AdvancedOptions, sign, 1810, {150, 580, 850, 26}},
      {"advanced note after signing", Screen::AdvancedOptions, sign, 276, {40, 618, 960, 40}},
      {"advanced custody case", Screen::AdvancedOptions, custody_on, 1812, {316, 577, 300, 20}},
      {"advanced custody note", Screen::AdvancedOptions, custody_on, 1816, {150, 608, 850, 40}},
      {"advanced note after custody", Screen::AdvancedOptions, custody_on, 276, {40, 660, 960, 40}},
      {"advanced ZIP option", Screen::AdvancedOptions, zip, 258, {150, 228, 850, 26}},
      {"advanced ZIP delete", Screen::AdvancedOptions, zip, 265, {150, 308, 850, 26}},
      {"advanced ZIP note", Screen::AdvancedOptions, zip, 276, {40, 344, 960, 40}},
      {"advanced TAR delete", Screen::AdvancedOptions, tar, 265, {150, 282, 850, 26}},
      {"advanced TAR note", Screen::AdvancedOptions, tar, 276, {40, 318, 960, 40}},
      {"advanced wipe", Screen::AdvancedOptions, delete_sources, 266, {176, 364, 824, 26}},
      {"advanced key file after wipe", Screen::AdvancedOptions, delete_sources, 268, {150, 400, 130, 34}},
      {"send list", Screen::SendWizard, plain, 702, {40, 142, 960, 300}},
      {"send add", Screen::SendWizard, plain, 703, {40, 446, 290, 34}},
      {"send remove", Screen::SendWizard, plain, 705, {338, 446, 160, 34}},
      {"send total", Screen::SendWizard, plain, 706, {508, 454, 492, 20}},
      {"send channel label", Screen::SendWizard, plain, 707, {40, 498, 110, 20}},
      {"send channel 2", Screen::SendWizard, plain, 709, {435, 490, 279, 34}},
      {"send channel 3", Screen::SendWizard, plain, 710, {720, 490, 279, 34}},
      {"send hint", Screen::SendWizard, plain, 711, {150, 528, 850, 20}},
      {"send name", Screen::SendWizard, plain, 713, {160, 565, 830, 20}},
      {"send without password", Screen::SendWizard, plain, 714, {150, 602, 140, 26}},
      {"send password", Screen::SendWizard, plain, 717, {160, 639, 638, 20}},
      {"send eye", Screen::SendWizard, plain, 718, {814, 632, 40, 34}},
      {"send generate", Screen::SendWizard, plain, 721, {860, 632, 140, 34}},
      {"send repeat", Screen::SendWizard, plain, 720, {160, 679, 638, 20}},
      {"send strength", Screen::SendWizard, plain, 722, {708, 712, 110, 18}},
      {"send more", Screen::SendWizard, plain, 723, {40, 742, 320, 24}},
      {"send message ends the viewport", Screen::SendWizard, plain, 730, {40, 770, 960, 20}},
      {"send next", Screen::SendWizard, plain, 732, {830, 814, 170, 34}},
      {"send warning", Screen::SendWizard, no_password, 715, {150, 710, 850, 22}},
      {"send list without password", Screen::SendWizard, no_password, 702, {40, 142, 960, 378}},
      {"send list with more", Screen::SendWizard, send_more, 702, {40, 142, 960, 180}},
      {"send first detail", Screen::SendWizard, send_more, 725, {160, 657, 830, 20}},
      {"send last detail", Screen::SendWizard, send_more, 729, {160, 737, 830, 20}},
      {"send message after more", Screen::SendWizard, send_more, 730, {40, 770, 960, 20}},
      {"summary", Screen::SendSummary, plain, 741, {52, 158, 936, 558}},
      {"summary folder label", Screen::SendSummary, plain, 742, {40, 744, 110, 20}},
      {"summary folder", Screen::SendSummary, plain, 743, {160, 743, 734, 20}},
      {"summary browse", Screen::SendSummary, plain, 744, {910, 736, 90, 34}},
      {"summary mouse entropy", Screen::SendSummary, plain, 1500, {40, 782, 960, 26}},
      {"summary make", Screen::SendSummary, plain, 746, {740, 814, 260, 34}},
      {"identity details", Screen::Identity, plain, 1792, {40, 204, 960, 88}},
      {"identity create", Screen::Identity, plain, 1793, {40, 298, 230, 34}},
      {"identity open", Screen::Identity, plain, 1794, {280, 298, 230, 34}},
      {"identity change in the row", Screen::Identity, identity_file, 1822, {520, 298, 230, 34}},
      {"identity form heading", Screen::Identity, plain, 1795, {40, 358, 960, 26}},
      {"identity name label", Screen::Identity, plain, 1796, {40, 400, 130, 20}},
      {"identity name", Screen::Identity, plain, 1797, {180, 399, 400, 20}},
      {"identity password", Screen::Identity, plain, 1799, {180, 441, 400, 20}},
      {"identity generate beside", Screen::Identity, plain, 1820, {600, 434, 180, 34}},
      {"identity repeat", Screen::Identity, plain, 1801, {180, 483, 400, 20}},
      {"identity protection", Screen::Identity, plain, 1821, {170, 518, 830, 28}},
      {"identity advice", Screen::Identity, plain, 1827, {170, 550, 830, 44}},
      {"identity message", Screen::Identity, plain, 1803, {170, 598, 830, 22}},
      {"identity save", Screen::Identity, plain, 1802, {780, 814, 220, 34}},
      {"identity current password", Screen::Identity, identity_change, 1824, {180, 399, 400, 20}},
      {"identity FIDO2 removal", Screen::Identity, identity_change, 1825, {170, 550, 830, 28}},
      {"identity advice after FIDO2", Screen::Identity, identity_change, 1827, {170, 582, 830, 44}},
      {"identity close identity", Screen::Identity, identity_change, 1826, {660, 814, 110, 34}},
      {"vault password label", Screen::PasswordVault, plain, 905, {40, 196, 150, 20}},
      {"vault password", Screen::PasswordVault, plain, 906, {210, 195, 736, 20}},
      {"vault eye", Screen::PasswordVault, plain, 907, {960, 188, 40, 34}},
      {"vault unlock", Screen::PasswordVault, plain, 908, {200, 232, 180, 34}},
      {"vault message", Screen::PasswordVault, plain, 914, {200, 276, 800, 20}},
      {"vault forgotten", Screen::PasswordVault, plain, 920, {720, 814, 280, 34}},
      {"vault hint", Screen::PasswordVault, vault_hint, 928, {200, 226, 800, 40}},
      {"vault unlock under the hint", Screen::PasswordVault, vault_hint, 908, {200, 272, 180, 34}},
      {"vault new password", Screen::PasswordVault, vault_first, 916, {210, 195, 626, 20}},
      {"vault new eye", Screen::PasswordVault, vault_first, 907, {850, 188, 40, 34}},
      {"vault new generate", Screen::PasswordVault, vault_first, 919, {894, 188, 106, 34}},
      {"vault new repeat", Screen::PasswordVault, vault_first, 918, {210, 235, 780, 20}},
      {"vault new strength", Screen::PasswordVault, vault_first, 925, {200, 272, 800, 26}},
      {"vault new hint label", Screen::PasswordVault, vault_first, 926, {40, 312, 150, 20}},
      {"vault new hint", Screen::PasswordVault, vault_first, 927, {210, 311, 780, 20}},
      {"vault create", Screen::PasswordVault, vault_first, 908, {200, 348, 220, 34}},
      {"vault create message", Screen::PasswordVault, vault_first, 914, {200, 392, 800, 40}},
      {"vault change current eye", Screen::PasswordVault, vault_change, 907, {960, 188, 40, 34}},
      {"vault change new", Screen::PasswordVault, vault_change, 916, {210, 235, 670, 20}},
      {"vault change generate", Screen::PasswordVault, vault_change, 919, {894, 228, 106, 34}},
      {"vault change save", Screen::PasswordVault, vault_change, 908, {200, 344, 220, 34}},
      {"vault entries", Screen::PasswordVault, vault_open, 902, {40, 188, 960, 444}},
      {"vault entry name", Screen::PasswordVault, vault_open, 904, {210, 649, 780, 20}},
      {"vault entry password", Screen::PasswordVault, vault_open, 906, {210, 689, 626, 20}},
      {"vault entry generate", Screen::PasswordVault, vault_open, 919, {894, 682, 106, 34}},
      {"vault first button", Screen::PasswordVault, vault_open, 908, {200, 726, 155, 34}},
      {"vault master button", Screen::PasswordVault, vault_open, 911, {844, 726, 155, 34}},
      {"vault use chosen", Screen::PasswordVault, vault_pick, 921, {844, 726, 155, 34}},
      {"vault open message ends the viewport", Screen::PasswordVault, vault_open, 914, {200, 770, 800, 20}},
      {"vault import", Screen::PasswordVault, vault_open, 924, {674, 814, 160, 34}},
      {"vault lock", Screen::PasswordVault, vault_open, 922, {840, 814, 160, 34}},
      {"generator characters", Screen::PasswordGenerator, plain, 951, {40, 152, 312, 34}},
      {"generator words", Screen::PasswordGenerator, plain, 952, {364, 152, 312, 34}},
      {"generator phrase", Screen::PasswordGenerator, plain, 968, {688, 152, 312, 34}},
      {"generator length", Screen::PasswordGenerator, plain, 954, {220, 205, 60, 20}},
      {"generator range", Screen::PasswordGenerator, plain, 955, {305, 203, 695, 26}},
      {"generator lower", Screen::PasswordGenerator, plain, 956, {40, 244, 474, 32}},
      {"generator upper", Screen::PasswordGenerator, plain, 957, {526, 244, 474, 32}},
      {"generator special", Screen::PasswordGenerator, plain, 959, {526, 284, 474, 32}},
      {"generator result", Screen::PasswordGenerator, plain, 961, {50, 371, 940, 20}},
      {"generator strength", Screen::PasswordGenerator, plain, 962, {40, 410, 960, 30}},
      {"generator details", Screen::PasswordGenerator, plain, 963, {40, 455, 960, 54}},
      {"generator copy", Screen::PasswordGenerator, plain, 965, {680, 814, 150, 34}},
      {"generator generate", Screen::PasswordGenerator, plain, 964, {840, 814, 160, 34}},
      {"generator slider in the letters' band", Screen::PasswordGenerator, phrase, 969, {40, 242, 960, 36}},
      {"generator use", Screen::PasswordGenerator, phrase, 967, {160, 814, 170, 34}},
      {"entropy cancel", Screen::MouseEntropy, plain, 1503, {40, 814, 110, 34}},
      {"entropy reset", Screen::MouseEntropy, plain, 1501, {160, 814, 110, 34}},
      {"entropy done", Screen::MouseEntropy, plain, 1502, {750, 814, 250, 34}},
      {"preview text", Screen::PdfPreview, plain, 803, {52, 178, 936, 602}},
      {"preview open", Screen::PdfPreview, plain, 806, {630, 814, 170, 34}},
      {"preview save", Screen::PdfPreview, plain, 805, {810, 814, 190, 34}},
      {"preview previous page", Screen::PdfPreview, pdf_pages, 807, {40, 168, 150, 34}},
      {"preview page number", Screen::PdfPreview, pdf_pages, 809, {200, 176, 170, 20}},
      {"preview next page", Screen::PdfPreview, pdf_pages, 808, {380, 168, 150, 34}},
      {"preview previous document", Screen::PdfPreview, pdf_pages, 811, {660, 168, 165, 34}},
      {"preview next document", Screen::PdfPreview, pdf_pages, 812, {835, 168, 165, 34}},
      {"preview open outside", Screen::PdfPreview, pdf_pages, 810, {40, 814, 340, 34}},
      {"wizard own format", Screen::NewProfile, plain, 252, {40, 204, 235, 34}},
      {"wizard TAR", Screen::NewProfile, plain, 1606, {763, 204, 235, 34}},
      {"wizard second format row", Screen::NewProfile, plain, 1607, {281, 244, 235, 34}},
      {"wizard cancel", Screen::NewProfile, plain, 242, {40, 814, 120, 34}},
      {"wizard next", Screen::NewProfile, plain, 241, {800, 814, 200, 34}},
      {"wizard previous", Screen::NewProfile, step_level, 240, {170, 814, 120, 34}},
      {"wizard normal", Screen::NewProfile, step_level, 207, {362, 204, 316, 34}},
      {"wizard password switch", Screen::NewProfile, step_password, 209, {40, 204, 960, 26}},
      {"wizard cipher label", Screen::NewProfile, step_password, 217, {40, 248, 110, 20}},
      {"wizard first cipher", Screen::NewProfile, step_password, 218, {150, 240, 165, 34}},
      {"wizard last cipher", Screen::NewProfile, step_password, 232, {834, 240, 165, 34}},
      {"wizard cipher note", Screen::NewProfile, step_password, 277, {150, 276, 850, 34}},
      {"wizard ZIP cipher", Screen::NewProfile, step_password_zip, 218, {150, 240, 120, 34}},
      {"wizard ZIP option", Screen::NewProfile, step_password_zip, 258, {40, 320, 960, 26}},
      {"wizard parts label", Screen::NewProfile, step_parts, 259, {40, 212, 110, 20}},
      {"wizard first part", Screen::NewProfile, step_parts, 260, {150, 204, 208, 34}},
      {"wizard own extras", Screen::NewProfile, step_parts, 1611, {40, 248, 960, 26}},
      {"wizard key option", Screen::NewProfile, step_parts, 1745, {40, 274, 960, 26}},
      {"wizard third extra", Screen::NewProfile, step_parts, 264, {40, 300, 960, 26}},
      {"wizard delete", Screen::NewProfile, step_parts, 265, {40, 330, 960, 26}},
      {"wizard wipe", Screen::NewProfile, step_parts, 266, {66, 356, 934, 26}},
      {"wizard name", Screen::NewProfile, step_name, 273, {160, 211, 830, 20}},
      {"wizard summary", Screen::NewProfile, step_name, 239, {40, 248, 960, 120}},
      {"profiles", Screen::ProfileManager, plain, 245, {40, 168, 960, 622}},
      {"profiles delete", Screen::ProfileManager, plain, 248, {280, 814, 110, 34}},
      {"profiles use", Screen::ProfileManager, plain, 249, {640, 814, 200, 34}},
      {"home add", Screen::Home, plain, 1712, {670, 76, 330, 56}},
      {"home tile 1", Screen::Home, plain, 101, {16, 170, 243, 52}},
      {"home tile 4", Screen::Home, plain, 1846, {781, 170, 243, 52}},
      {"home status too narrow", Screen::Home, plain, 1718, {1040, 185, 0, 22}},
      {"home list", Screen::Home, plain, 1716, {30, 284, 626, 394}},
      {"home remove", Screen::Home, plain, 1717, {30, 688, 200, 40}},
      {"home clear", Screen::Home, plain, 1713, {242, 688, 170, 40}},
      {"home bottom 1", Screen::Home, plain, 1700, {30, 800, 202, 44}},
      {"home bottom 3", Screen::Home, plain, 1720, {454, 800, 202, 44}},
      {"home format label", Screen::Home, plain, 1728, {698, 292, 310, 22}},
      {"home format", Screen::Home, plain, 1721, {698, 316, 310, 38}},
      {"home compression", Screen::Home, plain, 1722, {698, 388, 310, 38}},
      {"home password", Screen::Home, plain, 1723, {698, 436, 310, 30}},
      {"home cipher", Screen::Home, plain, 1724, {698, 496, 310, 38}},
      {"home note", Screen::Home, plain, 1727, {698, 542, 310, 38}},
      {"home advanced", Screen::Home, plain, 1725, {698, 584, 310, 44}},
      {"home advanced note", Screen::Home, plain, 1726, {698, 634, 310, 38}},
  };
  for (const Case& c : cases) {
    ScreenState state;
    state.screen = c.screen;
    // Runs after the screen is set and before the layout, which therefore sees the finished state.
    // A control missing from the layout fails below too, since an empty optional never equals a
    // Place.
    c.tune(state);
    EXPECT_EQ(place_of(lay_out_empty_labels(c.screen, state), c.id), c.expected) << c.name;
  }
}

// A column narrower than three buttons moves the third to a row of its own and pushes the form
// down; a window with no room beside the password puts the generator under the repeat.
TEST(ScreenLayout, IdentityFormGivesWayInANarrowWindow) {
  ScreenState state;
  state.screen = Screen::Identity;
  state.identity_path_set = true;
  // 640 wide leaves a column from 24 to 616. Three buttons of 230 with gaps of 10 need 710, so the
  // third drops by 34 + 8 = 42 pixels, from 298 to 340, and the form heading moves from 358 to
  // 400.
  const ScreenLayout narrow = lay_out(Screen::Identity, state, 640, 480);
  EXPECT_EQ(place_of(narrow, 1822), (Place{24, 340, 230, 34}));
  EXPECT_EQ(place_of(narrow, 1795)->y, 400);
  // Beside the field the generator would start at 600 and end at 780, past the column. It takes a
  // row of 42 under the repeat instead, which pushes the protection line from 560 to 602.
  EXPECT_EQ(place_of(narrow, 1820), (Place{154, 560, 180, 34}));
  EXPECT_EQ(place_of(narrow, 1821)->y, 602);
  // In the change form the third button is not shown and the form stays where it was.
  state.identity_change_form = true;
  // The row holds two buttons again, which need 470 pixels and fit, so the shift of 42 is gone.
  EXPECT_EQ(place_of(lay_out(Screen::Identity, state, 640, 480), 1795)->y, 358);
}

TEST(ScreenLayout, GeneratorUseButtonEndsBeforeCopyInANarrowWindow) {
  ScreenState state;
  state.screen = Screen::PasswordGenerator;
  state.generator_target_waits = true;
  const ScreenLayout narrow = lay_out(Screen::PasswordGenerator, state, 640, 480);
  // Copy starts at 296, which leaves room for its 150, a gap of 10 and generate's 160 before the
  // column ends at 616. The use button starts at 144, so its usual 170 is cut to 142 and it ends
  // at 286, a gap of 10 before copy.
  EXPECT_EQ(place_of(narrow, 967), (Place{144, 394, 142, 34}));
  EXPECT_EQ(place_of(narrow, 965)->x, 296);
}

// The page area starts under the navigation row; in a column too narrow for the page and the
// document buttons side by side, the document buttons take a row of their own above it.
TEST(ScreenLayout, PreviewPageArea) {
  ScreenState state;
  state.screen = Screen::PdfPreview;
  // With no pages shown there is no navigation row, and the area starts at 168.
  EXPECT_EQ(lay_out(Screen::PdfPreview, state).painted[kPreviewPageItem], (Rect{40, 168, 1000, 790}));
  state.preview_shows_pages = true;
  state.preview_documents = 2;
  // The row of 34 and a gap of 10 push the top from 168 to 212.
  EXPECT_EQ(lay_out(Screen::PdfPreview, state).painted[kPreviewPageItem], (Rect{40, 212, 1000, 790}));
  const ScreenLayout narrow = lay_out(Screen::PdfPreview, state, 640, 480);
  // The page controls need 490 pixels and the two document buttons 310, together more than the
  // column's 592. The document buttons therefore stand 40 lower, at 208, and the page area starts
  // at 208 + 34 + 10 = 252.
  EXPECT_EQ(place_of(narrow, 811), (Place{306, 208, 150, 34}));
  EXPECT_EQ(place_of(narrow, 812), (Place{466, 208, 150, 34}));
  EXPECT_EQ(narrow.painted[kPreviewPageItem].top, 252);
}

TEST(ScreenLayout, PackCardsEndLevel) {
  struct Case {
    const char* name;
    void (*tune)(ScreenState&);
    std::uint32_t dpi;
    // In order: files, output, options, profile. The rectangles hold edges and not sizes, so the
    // two columns end level when cards 2 and 3 have the same bottom.
    std::array<Rect, kPackCardCount> cards;
  };
  // With a password the options card reaches 758. The left column would end at 634, so the file
  // list takes the missing 124, growing from 80 to 204, and the cards under it move down by the
  // same amount. Without one the options end at 352 and the list stays at its least height of 80.
  const Case cases[] = {
      {"password off", [](ScreenState&) {}, 96,
       {{{40, 106, 510, 256}, {40, 270, 510, 388}, {530, 106, 1000, 352}, {40, 402, 510, 634}}}},
      {"password on", [](ScreenState& s) { s.password_on = true; }, 96,
       {{{40, 106, 510, 380}, {40, 394, 510, 512}, {530, 106, 1000, 758}, {40, 526, 510, 758}}}},
      // The open save-as-profile row takes the room of the shortest list: the left column ends lower.
      {"save row", [](ScreenState& s) { s.save_row_open = true; }, 96,
       {{{40, 106, 510, 256}, {40, 270, 510, 388}, {530, 106, 1000, 352}, {40, 402, 510, 696}}}},
  };
  for (const Case& c : cases) {
    ScreenState state;
    state.screen = Screen::Pack;
    c.tune(state);
    EXPECT_EQ(lay_out_empty_labels(Screen::Pack, state, c.dpi).cards, c.cards) << c.name;
  }
  ScreenState password;
  password.password_on = true;
  // The strength bar fills what the word beside it leaves: from 628 to 832, 10 pixels before the
  // word at 842.
  EXPECT_EQ(lay_out_empty_labels(Screen::Pack, password).painted[kPackMeterItem], (Rect{628, 461, 832, 465}));
  // ZIP offers AES alone: the other ciphers are not laid out.
  password.format = ArchiveFormat::Zip;
  EXPECT_FALSE(place_of(lay_out_empty_labels(Screen::Pack, password), 219));
  // At 144 dpi the shortest list is 120 high.
  EXPECT_EQ(place_of(lay_out_empty_labels(Screen::Pack, ScreenState{}, 144), 223)->height, 120);
}

TEST(ScreenLayout, PaintedItemsAndColumns) {
  // One default state serves all the screens here, because lay_out passes the screen as an
  // argument of its own.
  ScreenState state;
  EXPECT_EQ(lay_out(Screen::Progress, state).painted[kProgressBarItem], (Rect{40, 188, 1000, 196}));
  EXPECT_EQ(lay_out(Screen::Result, state).painted[kResultBadgeItem], (Rect{40, 106, 80, 146}));
  const ScreenLayout pdf = lay_out(Screen::PdfProtect, state);
  EXPECT_EQ(pdf.cards[kPdfDropZoneCard], (Rect{40, 204, 1000, 300}));
  EXPECT_EQ(pdf.painted[kPackMeterItem], (Rect{150, 451, 270, 455}));
  const ScreenLayout contents = lay_out(Screen::Contents, state);
  ASSERT_EQ(contents.columns.size(), 1U);
  // The widths add up to 956, four less than the 960 of the list they divide; the columns of the
  // send and profile lists come to the same sum.
  EXPECT_EQ(contents.columns[0].widths, (std::vector<std::int32_t>{586, 100, 130, 140}));
  const ScreenLayout send = lay_out(Screen::SendWizard, state);
  EXPECT_EQ(send.columns[0].widths, (std::vector<std::int32_t>{596, 100, 260}));
  EXPECT_EQ(send.painted[kSendMeterItem], (Rect{150, 719, 698, 723}));
  EXPECT_EQ(lay_out(Screen::ProfileManager, state).columns[0].widths, (std::vector<std::int32_t>{190, 90, 566, 110}));
  const ScreenLayout home = lay_out(Screen::Home, state);
  EXPECT_EQ(home.columns[0].widths, (std::vector<std::int32_t>{240, 252, 108}));
  EXPECT_EQ(home.cards[3].left, 682);  // the side card
  EXPECT_TRUE(home.painted[kPackMeterItem].empty());  // no password, no meter
  // The notice band under the profile chooser moves down with the profile card.
  EXPECT_EQ(lay_out_empty_labels(Screen::Pack, state).painted[kPackNoticeItem], (Rect{58, 506, 492, 532}));
  ScreenState password;
  password.password_on = true;
  // 124 pixels lower than without a password, exactly what the file list gains in
  // PackCardsEndLevel.
  EXPECT_EQ(lay_out_empty_labels(Screen::Pack, password).painted[kPackNoticeItem], (Rect{58, 630, 492, 656}));
  // The entropy pad spans the column between the texts above and the progress below it.
  EXPECT_EQ(lay_out(Screen::MouseEntropy, state).painted[kEntropyPadItem], (Rect{40, 140, 1000, 714}));
  // Client and DPI both grow by 1.5, and so does each edge: 714 becomes 1071.
  EXPECT_EQ(lay_out(Screen::MouseEntropy, state, 1560, 1350, 144).painted[kEntropyPadItem],
            (Rect{60, 210, 1500, 1071}));
}

TEST(ScreenLayout, HomeSidePanelFolds) {
  ScreenState state;
  state.password_on = true;
  // 618 pixels of side card keep one column; 448 fold the choosers into two.
  const ScreenLayout tall = lay_out(Screen::Home, state);
  EXPECT_EQ(tall.cards[3].height(), 618);
  EXPECT_EQ(place_of(tall, 1722)->x, 698);
  // 200 pixels less window takes 170 from the side card. The second chooser then moves to the
  // right of the first and onto the same line, which is what the comparisons of x and y detect.
  const ScreenLayout short_window = lay_out(Screen::Home, state, 1040, 700);
  EXPECT_EQ(short_window.cards[3].height(), 448);
  EXPECT_GT(place_of(short_window, 1722)->x, 698);
  EXPECT_EQ(place_of(short_window, 1722)->y, place_of(short_window, 1721)->y);
  EXPECT_EQ(short_window.cards[0].height(), 80);  // compact header, add button and tiles
  EXPECT_EQ(place_of(short_window, 1712)->height, 48);
  EXPECT_EQ(place_of(short_window, 101)->height, 46);
}

TEST(ScreenLayout, HomeSidePanelScrollsItself) {
  ScreenState state;
  state.password_on = true;
  const ScreenLayout fits = lay_out(Screen::Home, state);
  // home carries the scroll state of the side panel and is read through -> from here on, so its
  // absence must end the test.
  ASSERT_TRUE(fits.home);
  // A maximum of 0 means that the whole content fits, so there is nothing to scroll and no arrows
  // show.
  EXPECT_EQ(fits.home->maximum, 0);
  EXPECT_FALSE(fits.home->arrows_shown);
  EXPECT_FALSE(fits.painted[kPackMeterItem].empty());

  // 300 pixels less than the reference height is too low for the whole panel, so it has to scroll.
  const ScreenLayout top = lay_out(Screen::Home, state, 1040, 600);
  ASSERT_GT(top.home->maximum, 0);
  EXPECT_TRUE(top.home->arrows_shown);
  // At offset 0 the content can move one way alone, so down is enabled and up is not.
  EXPECT_FALSE(top.home->up_enabled);
  EXPECT_TRUE(top.home->down_enabled);
  // An offset left over from a taller content is held at the maximum, and the last row then
  // ends on the viewport's bottom.
  const ScreenLayout end = lay_out(Screen::Home, state, 1040, 600, 96, 5000);
  EXPECT_EQ(end.home->offset, end.home->maximum);
  EXPECT_FALSE(end.home->down_enabled);
  const Place advanced = *place_of(end, 1725);
  // The track gives the extent of the viewport, and the row ends s(6) above its bottom.
  EXPECT_EQ(advanced.y + advanced.height + dpi_scale(6, 96), end.home->track.bottom);
  // Rows scrolled above the viewport lose their upper part; the list outside the panel is never
  // clipped.
  const auto clipped = std::ranges::find(end.moves, ControlId{1721}, &ControlMove::id);
  // The clip is measured from the control's own top, so a y1 above 0 means that many pixels are
  // hidden at the upper edge.
  ASSERT_TRUE(clipped->clip);
  EXPECT_GT(clipped->clip->y1, 0);
  EXPECT_FALSE(std::ranges::find(end.moves, ControlId{1716}, &ControlMove::id)->clip);
}

// Every screen in the states that change its controls, at the reference size, the minimum
// window, 144 dpi and the largest text size: after the frame, each control of the screen's list
// is placed, the visible parts of no two controls overlap, nothing reaches the footer or leaves
// the client area, and whatever lies outside the viewport can be scrolled to.
struct Window {
  const char* name;
  std::int32_t width, height;
  std::uint32_t dpi;
};
// Sizes are real pixels: 960 x 720 is the 640 x 480 minimum times 1.5, and 1440 x 1080 is the same
// minimum times 2.25, as 216 is 144 dpi with a text size of 150 %. In unscaled terms the five rows
// are two windows, so differences among them come from scaling and rounding.
constexpr Window kWindows[] = {
    {"1040x900 at 96", 1040, 900, 96},
    {"minimum at 96", 640, 480, 96},
    {"minimum at 144", 960, 720, 144},
    {"1040x900 at 144", 1560, 1350, 144},
    {"largest text at 144", 1440, 1080, 216},
};

using Tune = void (*)(ScreenState&);
// The names go into the failure messages, and the map walks them in sorted order. The static is
// built at the first call and shared after it. NoScreenOverlapsOrLeavesTheClientArea applies each
// entry to each screen, whatever fields it sets, so one more entry adds layouts for all the
// screens.
const std::map<std::string, Tune>& states() {
  static const std::map<std::string, Tune> all = {
      {"default", [](ScreenState&) {}},
      {"password", [](ScreenState& s) { s.password_on = true; }},
      {"zip password", [](ScreenState& s) { s.password_on = s.save_row_open = true, s.format = ArchiveFormat::Zip; }},
      {"sign and custody", [](ScreenState& s) { s.sign_with_identity = s.custody_option = s.delete_sources = true; }},
      {"parcel", [](ScreenState& s) { s.parcel_prepared = true; }},
      {"custody", [](ScreenState& s) { s.custody_report_saveable = true; }},
      {"protected PDF", [](ScreenState& s) { s.pdf_protected = true; }},
      {"PDF prompt", [](ScreenState& s) { s.prompt_for_pdf_password = true; }},
      {"phrase", [](ScreenState& s) { s.generator_mode = 2, s.generator_target_waits = true; }},
      {"wizard 2", [](ScreenState& s) { s.wizard_step = 2, s.password_on = true; }},
      {"wizard 3", [](ScreenState& s) { s.wizard_step = 3, s.password_on = s.delete_sources = true; }},
      {"wizard last", [](ScreenState& s) { s.wizard_step = 4; }},
      {"send more", [](ScreenState& s) { s.send_more_shown = true; }},
      {"send open", [](ScreenState& s) { s.send_without_password = true; }},
      {"vault list", [](ScreenState& s) { s.vault_form = 3; }},
      {"vault new", [](ScreenState& s) { s.vault_form = 1, s.vault_hint_wanted = true; }},
      {"identity change", [](ScreenState& s) { s.identity_change_form = true, s.identity_fido2_keys = 2; }},
      {"PDF pages", [](ScreenState& s) { s.preview_shows_pages = true, s.preview_documents = 2; }},
  };
  return all;
}

// right and bottom lie one past the last pixel, which matches the strict comparisons in overlap.
Rect rect_of(const Place& p) { return {p.x, p.y, p.x + p.width, p.y + p.height}; }

struct Shown {
  ControlId id = 0;
  Rect rect;  // the visible part
};

// Strict comparisons let rectangles that share an edge count as apart: one ending at 10 and one
// starting at 10 do not overlap. A rectangle of zero width lying inside another would count as
// overlapping, so empty ones are dropped before this is called.
bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What the window shows after the frame: the screen layout's places, then the frame's moves,
// clip regions and back button on top.
std::vector<Shown> shown_after_frame(const ScreenLayout& layout, const FrameResult& frame, std::uint32_t dpi) {
  // Keyed by control, so a later entry replaces an earlier one; the loops run in the order in
  // which the positions take effect.
  std::map<ControlId, Shown> shown;
  for (const ControlMove& move : layout.moves) {
    Rect rect = rect_of(move.place);
    // Control 225 is placed 300 high at 96 dpi, of which just the first s(34) counts as visible
    // here. Taking the full height would report overlaps with the buttons placed below it.
    if (move.id == 225) rect.bottom = rect.top + std::min(rect.height(), dpi_scale(34, dpi));
    // y1 and y2 count from the control's top. Both sums read the old rect.top, as the new
    // rectangle is built in full before it is assigned.
    if (move.clip) rect = {rect.left, rect.top + move.clip->y1, rect.right, rect.top + move.clip->y2};
    shown[move.id] = {move.id, rect};
  }
  for (const ControlMove& move : frame.moves) {
    Rect rect = rect_of(move.place);
    // The frame's move supplies the position, but the height comes from the layout's entry, which
    // may already be clipped. The loop over the layout's moves therefore has to run before this
    // one.
    rect.bottom = rect.top + (move.id == 225 ? dpi_scale(34, dpi) : shown[move.id].rect.height());
    if (move.clip) rect = {rect.left, rect.top + move.clip->y1, rect.right, rect.top + move.clip->y2};
    shown[move.id] = {move.id, rect};
  }
  // The back button comes from the frame; adding it here puts it under the same overlap and edge
  // tests as the controls.
  if (frame.back_button) shown[frame.back_button->id] = {frame.back_button->id, rect_of(frame.back_button->place)};
  std::vector<Shown> all;
  for (const auto& [id, item] : shown) {
    // Controls with no visible area are dropped, which also keeps empty rectangles away from
    // overlap.
    if (item.rect.width() > 0 && item.rect.height() > 0) all.push_back(item);
  }
  return all;
}

// Connects the two stages: the cards and painted items of the screen layout go in as they are, and
// each move becomes a control with its full rectangle. A clip set by the first stage is not passed
// on; shown_after_frame applies it instead.
FrameResult frame_for(const ScreenLayout& layout, Screen screen, const Window& w, std::int32_t offset) {
  FrameInput input;
  input.screen = screen;
  input.client_width = w.width;
  input.client_height = w.height;
  input.dpi = w.dpi;
  input.scroll_offset = offset;
  input.pack_cards = layout.cards;
  input.painted = layout.painted;
  for (const ControlMove& move : layout.moves) input.controls.push_back({move.id, rect_of(move.place), true});
  return layout_frame(input);
}

// The common check of the later tests: lay out, pass the result through the frame, work out what
// shows, then compare the controls with the client area, with each other and with the painted
// items. The same offset goes to both stages. The text in what names the case in each failure
// message; leaving out caption_width gives an empty callback.
void check_screen(Screen screen, const ScreenState& state, const Window& w, std::int32_t offset,
                  const std::string& what, const CaptionWidth& caption_width = {}) {
  ScreenLayoutInput input{screen, state, w.width, w.height, w.dpi, offset, {}};
  input.caption_width = caption_width;
  const ScreenLayout layout = layout_screen(input);
  const FrameResult frame = frame_for(layout, screen, w, offset);
  for (ControlId id : screen_control_ids(state, screen)) {
    // Counted and not just looked up: a control placed twice would otherwise go unnoticed, since
    // the map in shown_after_frame keeps one entry per id.
    EXPECT_EQ(std::ranges::count(layout.moves, id, &ControlMove::id), 1) << what << ": control " << id;
  }
  const std::int32_t footer = w.height - dpi_scale(32, w.dpi);
  // The two parts are scaled separately, so each is rounded alone: 8 + 34 = 42 at 96 dpi, 12 + 51
  // = 63 at 144. The entropy screen is allowed to use the client from its top edge.
  const std::int32_t top_bar = screen == Screen::MouseEntropy ? 0 : dpi_scale(8, w.dpi) + dpi_scale(34, w.dpi);
  const std::vector<Shown> shown = shown_after_frame(layout, frame, w.dpi);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Shown& a = shown[i];
    EXPECT_TRUE(a.rect.left >= 0 && a.rect.right <= w.width && a.rect.top >= top_bar && a.rect.bottom <= footer)
        << what << ": control " << a.id << " outside the client area";
    // Starting at i + 1 compares each pair once and never a control with itself, which would count
    // as an overlap.
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(overlap(a.rect, shown[j].rect)) << what << ": " << a.id << " overlaps " << shown[j].id;
    }
  }
  // What the painter draws stays clear of the controls; the preview's page area is the exception,
  // as it frames the text box of a preview that is not a picture.
  for (std::size_t item = 0; item < kPaintedItemCount; ++item) {
    // Taken from the frame and not from the layout, so the painted items are tested where they
    // stand after scrolling.
    const Rect& painted = frame.painted[item];
    if (painted.empty() || item == kPreviewPageItem) continue;
    EXPECT_TRUE(painted.left >= 0 && painted.right <= w.width && painted.top >= top_bar && painted.bottom <= footer)
        << what << ": painted item " << item << " outside the client area";
    for (const Shown& control : shown) {
      EXPECT_FALSE(overlap(painted, control.rect)) << what << ": painted item " << item << " overlaps " << control.id;
    }
  }
  // Whatever the viewport cannot show is reachable: the scroll range covers every content control.
  for (const ContentPosition& p : frame.positions) {
    // Positions are taken as unscrolled, so the lower edge less scroll_maximum is where a control
    // ends once the view is at its end. With a lower edge of 900, a maximum of 150 and a viewport
    // ending at 760, 900 - 150 = 750 passes. The next check makes sure that nothing begins above
    // the viewport, where no scrolling could bring it into view.
    EXPECT_LE(p.top + p.height - frame.scroll_maximum, frame.viewport_bottom) << what << ": " << p.id;
    EXPECT_GE(p.top, frame.viewport_top) << what << ": " << p.id;
  }
}

TEST(ScreenLayout, NoScreenOverlapsOrLeavesTheClientArea) {
  // Relies on the Screen values running from 0 to kScreenCount - 1 without gaps, so that each
  // number casts to a screen.
  for (std::uint8_t n = 0; n < kScreenCount; ++n) {
    const auto screen = static_cast<Screen>(n);
    for (const auto& [state_name, tune] : states()) {
      // A fresh state for each pair: tune changes it in place, so reusing one would carry a
      // password or a wizard step into the next layout.
      ScreenState state;
      state.screen = screen;
      tune(state);
      for (const Window& w : kWindows) {
        // Unscrolled, a little down, and an offset far larger than the content. Five windows and
        // three offsets make 15 layouts for each state of each screen.
        for (const std::int32_t offset : {0, 90, 100000}) {
          check_screen(screen, state, w, offset,
                       "screen " + std::to_string(n) + ", " + state_name + ", " + w.name + ", offset " +
                           std::to_string(offset));
        }
      }
    }
  }
}

// A caption that a language makes longer widens its control up to the room beside it: a need
// that fits is met, and however long a caption, nothing overlaps or leaves the client.
TEST(ScreenLayout, ControlsGrowToTheirCaptions) {
  struct Case {
    const char* name;
    Screen screen;
    ControlId id;
    std::int32_t fits;  // at 1040 x 900
  };
  const Case cases[] = {
      {"remove from the list", Screen::Home, 1717, 230}, {"show all links", Screen::Home, 1719, 240},
      {"pack tile", Screen::Home, 101, 260},             {"add files", Screen::Pack, 1714, 280},
      {"change location", Screen::Pack, 204, 200},       {"other formats", Screen::Pack, 278, 110},
      {"change password", Screen::Pack, 1610, 200},
      {"copy checksum", Screen::Contents, 511, 170},     {"extract to", Screen::Contents, 504, 150},
      {"show in folder", Screen::Result, 604, 200},      {"case reference", Screen::Result, 1814, 200},
  };
  for (const Case& c : cases) {
    ScreenState state;
    state.screen = c.screen;
    // Set for all rows though it serves the last one: with it the result screen places control
    // 1814, the label beside the case field.
    state.custody_report_saveable = true;
    // 5000 is wider than the widest window tested, so it cannot be met, and that pass shows just
    // that neighbours and edges hold. The needs are not scaled, so the same pixel count is asked
    // for at each DPI.
    for (const std::int32_t need : {c.fits, 5000}) {
      // One control answers with the need and the rest with 0, so a widening seen here comes from
      // that caption.
      const CaptionWidth width = [&c, need](ControlId id) { return id == c.id ? need : 0; };
      for (const Window& w : kWindows) {
        check_screen(c.screen, state, w, 0, std::string(c.name) + " needing " + std::to_string(need) + ", " + w.name,
                     width);
      }
    }
    // The width itself is checked at the reference client alone, as a smaller window may not have
    // the room.
    ScreenLayoutInput input{c.screen, state, 1040, 900, 96, 0, {}};
    input.caption_width = [&c](ControlId id) { return id == c.id ? c.fits : 0; };
    EXPECT_GE(place_of(layout_screen(input), c.id)->width, c.fits) << c.name;
  }
}

// A row shared by shares: the widths add up to the row exactly, a caption that needs more gets
// it from the others' spare, and the plain shares stand when the spare does not cover it.
TEST(ScreenLayout, SplitRowMeetsNeedsFromTheOthersSpare) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> needs;
    std::vector<std::int32_t> shares;
    std::int32_t width;
    std::vector<std::int32_t> expected;
  };
  // In "one short" the plain shares are 150: the first lacks 10, the others have 60 and 50 to
  // spare and give 5 each. In "spare by proportion" the spares are 20 and 100, so they give 1 and
  // 9. In "two short" 10 + 11 = 21 comes out of the third's 50 and leaves it 129; in "spare too
  // small" the third has 10 to give for 21, and all stay at 150.
  const Case cases[] = {
      {"no needs", {0, 0, 0}, {1, 1, 1}, 450, {150, 150, 150}},
      {"rounding left over", {0, 0, 0}, {1, 1, 1}, 452, {151, 151, 150}},
      {"one short", {160, 90, 100}, {1, 1, 1}, 450, {160, 145, 145}},
      {"spare by proportion", {160, 130, 50}, {1, 1, 1}, 450, {160, 149, 141}},
      {"two short", {160, 161, 100}, {1, 1, 1}, 450, {160, 161, 129}},
      {"spare too small", {160, 161, 140}, {1, 1, 1}, 450, {150, 150, 150}},
      {"weighted shares", {0, 0, 0, 0}, {9, 4, 4, 4}, 420, {180, 80, 80, 80}},
      {"weighted, first short", {181, 40, 30, 30}, {9, 4, 4, 4}, 400, {181, 74, 73, 72}},
      {"exactly the spare", {160, 140}, {1, 1}, 300, {160, 140}},
  };
  for (const Case& c : cases) {
    const std::vector<std::int32_t> widths = split_row(c.needs, c.shares, c.width);
    EXPECT_EQ(widths, c.expected) << c.name;
    // Added up on its own, so that a table row with a lost or an extra pixel fails as well.
    std::int32_t sum = 0;
    for (std::int32_t w : widths) sum += w;
    EXPECT_EQ(sum, c.width) << c.name;
  }
}

// A row that cannot meet its captions' needs wraps into rows of equal columns; the slots never
// overlap, never leave the width, and meet every need whenever one column per row would.
TEST(ScreenLayout, WrappedRowTakesTheFewestRowsThatMeetTheNeeds) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> needs;
    std::int32_t width;
    std::int32_t most_rows;
    std::vector<RowSlot> expected;
  };
  // A slot is x, row and width, and the gap is 10. Three captions in 470 share 450: 160, 161 and
  // 140 come to 461, so the row wraps into two columns of (470 - 10) / 2 = 230. A need of 300 does
  // not fit 230 either, so each slot gets a row of 470, unless two rows are the most allowed; then
  // 230 stands and the need goes unmet.
  const Case cases[] = {
      {"one row, plain", {0, 0, 0}, 626, 3, {{0, 0, 202}, {212, 0, 202}, {424, 0, 202}}},
      {"one row, shared", {160, 161, 100}, 470, 3, {{0, 0, 160}, {170, 0, 161}, {341, 0, 129}}},
      {"two rows", {160, 161, 140}, 470, 3, {{0, 0, 230}, {240, 0, 230}, {0, 1, 230}}},
      {"one row allowed", {160, 161, 140}, 470, 1, {{0, 0, 150}, {160, 0, 150}, {320, 0, 150}}},
      {"one per row", {300, 300, 100}, 470, 3, {{0, 0, 470}, {0, 1, 470}, {0, 2, 470}}},
      {"two rows allowed", {300, 300, 100}, 470, 2, {{0, 0, 230}, {240, 0, 230}, {0, 1, 230}}},
      {"too wide even alone", {600, 10}, 470, 5, {{0, 0, 470}, {0, 1, 470}}},
      {"none", {}, 470, 1, {}},
  };
  for (const Case& c : cases) {
    const std::vector<RowSlot> slots = wrapped_row(c.needs, c.width, 10, c.most_rows);
    EXPECT_EQ(slots, c.expected) << c.name;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_TRUE(slots[i].x >= 0 && slots[i].x + slots[i].width <= c.width) << c.name << ": slot " << i;
      // A need is asked for just where one column per row could meet it: the caption fits the full
      // width, and there are rows enough for one slot each.
      if (c.needs[i] <= c.width && static_cast<std::int32_t>(slots.size()) <= c.most_rows) {
        EXPECT_GE(slots[i].width, c.needs[i]) << c.name << ": slot " << i;
      }
      for (std::size_t j = i + 1; j < slots.size(); ++j) {
        // Slots come in reading order, so within one row slot i must end before slot j starts.
        const bool apart = slots[i].row != slots[j].row || slots[i].x + slots[i].width <= slots[j].x;
        EXPECT_TRUE(apart) << c.name << ": slots " << i << " and " << j;
      }
    }
  }
}

// Home's link buttons wrap when their captions cannot share one row: the bottom card grows
// upwards over the list card, every button keeps its need and stays inside its card.
TEST(ScreenLayout, HomeLinkButtonsWrapIntoATallerBottomCard) {
  struct Case {
    const char* name;
    std::int32_t width;
    std::map<ControlId, std::int32_t> needs;
    std::int32_t rows;
  };
  const Case cases[] = {
      {"short captions", 1040, {{1700, 150}, {1719, 160}, {1720, 140}}, 1},
      {"long captions in a wide window", 1040, {{1700, 250}, {1719, 160}, {1720, 140}}, 1},
      {"long captions in a narrow window", 822, {{1700, 160}, {1719, 161}, {1720, 140}}, 2},
      {"very long captions", 822, {{1700, 300}, {1719, 300}, {1720, 300}}, 3},
  };
  for (const Case& c : cases) {
    ScreenState state;
    const Window w{c.name, c.width, 900, 96};
    // at throws for a missing id, so contains decides first and the other controls answer 0.
    const CaptionWidth need = [&c](ControlId id) { return c.needs.contains(id) ? c.needs.at(id) : 0; };
    check_screen(Screen::Home, state, w, 0, c.name, need);
    // Laid out again without the frame, since the cards and buttons are compared in the layout's
    // own coordinates.
    ScreenLayoutInput input{Screen::Home, state, c.width, 900, 96, 0, {}};
    input.caption_width = need;
    const ScreenLayout layout = layout_screen(input);
    // Home's cards by index: 1 holds the list, 2 the link buttons and 3 the choosers at the side.
    const Rect& bottom = layout.cards[2];
    // One row makes a card of 104, and each further row adds 52, a button of 44 and a gap of 8:
    // three rows give 208. The list card keeps ending 12 pixels above this one, so it gives up the
    // height that the rows add.
    EXPECT_EQ(bottom.height(), 104 + (c.rows - 1) * 52) << c.name;
    EXPECT_EQ(layout.cards[1].bottom, bottom.top - 12) << c.name;
    for (const auto& [id, width] : c.needs) {
      const Place p = *place_of(layout, id);
      // The inner width is 28 less than the card, 14 on each side; a caption wider than that
      // cannot be met even with a row to itself.
      if (width <= bottom.width() - 28) {
        EXPECT_GE(p.width, width) << c.name << ": " << id;
      }
      EXPECT_TRUE(p.x >= bottom.left && p.x + p.width <= bottom.right && p.y >= bottom.top &&
                  p.y + p.height <= bottom.bottom)
          << c.name << ": " << id << " outside the bottom card";
    }
  }
}

// "Inne ▾" grown to a long caption takes its room from the four formats by their shares, and
// the own format keeps what its caption needs.
TEST(ScreenLayout, FormatRowKeepsTheOwnFormatsNeed) {
  ScreenState state;
  state.screen = Screen::Pack;
  const auto needs = [](std::int32_t own, std::int32_t other) {
    // The other controls answer 30, well under the 63 that the three remaining formats have, so
    // they can give room away.
    return CaptionWidth([own, other](ControlId id) { return id == 252 ? own : id == 278 ? other : 30; });
  };
  ScreenLayoutInput plain{Screen::Pack, state, 1040, 900, 96, 0, {}};
  plain.caption_width = needs(141, 80);
  // These needs equal the plain widths, so nothing moves. The row is then full: 141 + 3 x 63 + 80
  // and four gaps of 6 make 434, and each pixel that control 278 gains below has to come from the
  // others.
  const ScreenLayout layout = layout_screen(plain);
  EXPECT_EQ(place_of(layout, 252)->width, 141);
  EXPECT_EQ(place_of(layout, 278)->width, 80);
  for (const std::int32_t other : {100, 110, 130}) {
    ScreenLayoutInput input{Screen::Pack, state, 1040, 900, 96, 0, {}};
    input.caption_width = needs(141, other);
    const ScreenLayout grown = layout_screen(input);
    EXPECT_GE(place_of(grown, 252)->width, 141) << other;
    EXPECT_GE(place_of(grown, 278)->width, other) << other;
    const Place last = *place_of(grown, 278);
    // The grown button must still end level with the right edge of control 251, so it grows to the
    // left and not past the column.
    EXPECT_EQ(last.x + last.width, place_of(grown, 251)->x + place_of(grown, 251)->width) << other;
    for (const Window& w : kWindows) {
      check_screen(Screen::Pack, state, w, 0, "other needing " + std::to_string(other) + ", " + w.name, needs(141, other));
    }
  }
}

// The own format's five ciphers stand side by side while each caption (the chosen one with its
// tick) fits, else they wrap; the description and the card's end follow the last row.
TEST(ScreenLayout, CipherRowWrapsWhenCaptionsDoNotFit) {
  struct Case {
    std::int32_t need;
    std::int32_t rows;
  };
  // Static, so the lambda below can use it without capturing it.
  static constexpr ControlId kCiphers[] = {218, 219, 230, 231, 232};
  ScreenState state;
  state.screen = Screen::Pack;
  state.password_on = true;
  // The column is 434 wide with gaps of 6. Five columns give 82, so a need of 82 still fits one
  // row and 95 does not. Three columns give 140, enough for 95 in two rows; two columns give 214,
  // so 150 takes three rows.
  for (const Case& c : {Case{0, 1}, Case{82, 1}, Case{95, 2}, Case{150, 3}}) {
    const CaptionWidth need = [&c](ControlId id) { return std::ranges::count(kCiphers, id) == 1 ? c.need : 0; };
    ScreenLayoutInput input{Screen::Pack, state, 1040, 900, 96, 0, {}};
    input.caption_width = need;
    const ScreenLayout layout = layout_screen(input);
    std::int32_t last_bottom = 0;
    for (ControlId id : kCiphers) {
      const Place p = *place_of(layout, id);
      EXPECT_GE(p.width, c.need) << c.need << ": " << id;
      EXPECT_TRUE(p.x >= 548 && p.x + p.width <= 982) << c.need << ": " << id;
      // The lowest edge among the ciphers is the end of the last row, however many rows there are.
      last_bottom = std::max(last_bottom, p.y + p.height);
    }
    // Each further row adds a button of 34 and a gap of 6.
    EXPECT_EQ(last_bottom, place_of(layout, 218)->y + 34 + (c.rows - 1) * 40) << c.need;
    EXPECT_EQ(place_of(layout, 277)->y, last_bottom + 4) << c.need;
    // Counted from the last row, the rest of the card is 44 high for one, two or three rows, so
    // the card's end moves with the ciphers.
    EXPECT_EQ(layout.cards[2].bottom - last_bottom, 4 + 22 + 18) << c.need;  // description, then the inset
    for (const Window& w : kWindows) {
      check_screen(Screen::Pack, state, w, 0, "ciphers needing " + std::to_string(c.need) + ", " + w.name, need);
    }
  }
}

// The options card stands beside the files while its rows have room, else under the other three
// cards, as wide as they are.
TEST(ScreenLayout, PackCardsStackInOneColumnInANarrowWindow) {
  ScreenState state;
  state.screen = Screen::Pack;
  state.password_on = true;
  for (const Window& w : kWindows) {
    // Used without the frame, so the tops are unscrolled and can be compared directly even where
    // the cards run past the window.
    const ScreenLayout layout = layout_screen({Screen::Pack, state, w.width, w.height, w.dpi, 0, {}});
    const Rect files = layout.cards[0], profile = layout.cards[3], options = layout.cards[2];
    // Undoes the DPI scale: 1440 at 216 is 640, and 1560 at 144 is 1040. Three of the windows come
    // out at 640 and two at 1040, so both branches run.
    const bool narrow = w.width * 96 / static_cast<std::int32_t>(w.dpi) < 800;
    if (narrow) {
      // Stacked, the options come after the profile card although their index is lower: down the
      // screen the order is 0, 1, 3, 2.
      EXPECT_GE(options.top, profile.bottom) << w.name;
      EXPECT_EQ(options.left, files.left) << w.name;
      EXPECT_EQ(options.right, files.right) << w.name;
    } else {
      EXPECT_EQ(options.top, files.top) << w.name;
      EXPECT_GT(options.left, files.right) << w.name;
    }
  }
}

// In a small window the password options, the generate and vault buttons and the generator's
// kinds keep their captions' needs: each pair stands side by side where both fit, else one under
// the other, and what follows moves down with them.
TEST(ScreenLayout, PasswordRowsStackWhenTheColumnCutsTheirCaptions) {
  // The needs measured under Wine at 100 % text, and needs no column could hold side by side.
  const std::map<ControlId, std::int32_t> measured = {{216, 104}, {233, 190}, {226, 72}, {227, 76}, {2405, 120}, {2406, 176}};
  ScreenState state;
  state.screen = Screen::Pack;
  state.password_on = true;
  // The factor multiplies the needs and not the window, so 3 stands for texts far longer than the
  // measured ones.
  for (const std::int32_t scale : {1, 3}) {
    // Captures by reference, so it follows scale and must not be kept past this pass of the loop.
    const CaptionWidth need = [&](ControlId id) { return measured.contains(id) ? measured.at(id) * scale : 0; };
    for (const Window& w : kWindows) {
      ScreenLayoutInput input{Screen::Pack, state, w.width, w.height, w.dpi, 0, {}};
      input.caption_width = need;
      const ScreenLayout layout = layout_screen(input);
      const std::int32_t card_right = layout.cards[2].right;
      for (const auto& [id, width] : measured) {
        const Place p = *place_of(layout, id);
        // What is left from the control's left side to the card's inner edge, s(18) before its
        // right side. A need larger than that cannot be met, so the control must then fill this
        // room: 176 x 3 = 528 is more than the 434 of the reference column.
        const std::int32_t room = card_right - dpi_scale(18, w.dpi) - p.x;
        EXPECT_GE(p.width, std::min(width * scale, room)) << w.name << " x" << scale << ": " << id;
      }
      // The meter's line and the generator heading stay below what was stacked above them.
      EXPECT_GE(place_of(layout, 215)->y, place_of(layout, 227)->y + place_of(layout, 227)->height) << w.name;
      EXPECT_GE(place_of(layout, 2402)->y, place_of(layout, 233)->y + place_of(layout, 233)->height) << w.name;
      EXPECT_GE(place_of(layout, 2407)->y, place_of(layout, 2406)->y + place_of(layout, 2406)->height) << w.name;
      check_screen(Screen::Pack, state, w, 0, "password rows x" + std::to_string(scale) + ", " + w.name, need);
    }
  }
}

// The labels beside the password fields and the strength word take the room their language
// needs: the fields start after the widest label, the bar gives way to the word, and however
// long the texts, nothing overlaps or leaves the client.
TEST(ScreenLayout, PasswordLabelsAndStrengthWordKeepTheirWidth) {
  ScreenState state;
  state.screen = Screen::Pack;
  state.password_on = true;
  // At factor 20 the first label asks for 1680 pixels, more than the widest client of 1560, so
  // that pass checks edges and overlaps alone and leaves the exact widths to factor 1.
  for (const std::int32_t scale : {1, 20}) {
    // "Mot de passe", "Wiederholen", "Longueur" and "At least 5 characters" under Wine at 100 %.
    const std::map<ControlId, std::int32_t> measured = {{210, 84 * scale}, {213, 78 * scale}, {2407, 55 * scale},
                                                        {215, 128 * scale}};
    const CaptionWidth need = [&](ControlId id) { return measured.contains(id) ? measured.at(id) : 0; };
    for (const Window& w : kWindows) {
      check_screen(Screen::Pack, state, w, 0, "password labels x" + std::to_string(scale) + ", " + w.name, need);
    }
    if (scale != 1) continue;
    ScreenLayoutInput input{Screen::Pack, state, 1040, 900, 96, 0, {}};
    input.caption_width = need;
    const ScreenLayout layout = layout_screen(input);
    for (const auto& [id, width] : measured) EXPECT_GE(place_of(layout, id)->width, width) << id;
    const Place label = *place_of(layout, 210);
    EXPECT_GE(place_of(layout, 211)->x, label.x + label.width) << "the field after its label";
    // The length field 2408 is held against label 210 and not against its own label 2407: the
    // widest label, 84 pixels here, sets where both fields start.
    EXPECT_GE(place_of(layout, 2408)->x, label.x + label.width) << "the length after its label";
    // Strictly less, so at least one pixel stays between the bar and the word.
    EXPECT_LT(layout.painted[kPackMeterItem].right, place_of(layout, 215)->x) << "the bar before the word";
  }
}

// Home's side panel puts the password labels above their fields where a language's label is
// longer than their column beside them.
TEST(ScreenLayout, HomePasswordLabelsGoAboveLongFields) {
  // One need below and one above 64, the width of the label column that the test reckons with, so
  // both arrangements are seen.
  for (const std::int32_t label_need : {50, 123}) {
    ScreenState state;
    state.password_on = true;
    const CaptionWidth need = [label_need](ControlId id) { return id == 210 || id == 213 ? label_need : 0; };
    ScreenLayoutInput input{Screen::Home, state, 1040, 900, 96, 0, {}};
    input.caption_width = need;
    const ScreenLayout layout = layout_screen(input);
    const bool above = label_need > 64;
    // The first pair names its type so that the list has an element type to deduce; the second is
    // then converted from its braces.
    for (const auto& [label, field] : {std::pair<ControlId, ControlId>{210, 211}, {213, 214}}) {
      const Place l = *place_of(layout, label), f = *place_of(layout, field);
      EXPECT_GE(l.width, label_need) << label_need << ": " << label;
      // Comparing the outcome with above tests both ways: the field must lie below the label when
      // the label is long, and must not when it is short.
      EXPECT_EQ(f.y > l.y + l.height, above) << label_need << ": " << field;
    }
    for (const Window& w : kWindows) check_screen(Screen::Home, state, w, 0, "home labels " + std::to_string(label_need) + ", " + w.name, need);
  }
}

// "Zmień hasło…" ends the password switch's row while both captions fit there, else it stands
// under the switch and the password rows follow it.
TEST(ScreenLayout, ChangePasswordButtonGoesUnderALongSwitch) {
  // With 190 for the button and a gap of 6, the 434 pixel row leaves 238 for the switch, so 200
  // fits beside it and 300 does not.
  for (const std::int32_t switch_need : {200, 300}) {
    ScreenState state;
    state.screen = Screen::Pack;
    state.password_on = true;
    const CaptionWidth need = [switch_need](ControlId id) { return id == 209 ? switch_need : id == 1610 ? 190 : 0; };
    ScreenLayoutInput input{Screen::Pack, state, 1040, 900, 96, 0, {}};
    input.caption_width = need;
    const ScreenLayout layout = layout_screen(input);
    const Place on = *place_of(layout, 209), change = *place_of(layout, 1610);
    EXPECT_GE(on.width, switch_need) << switch_need;
    EXPECT_GE(change.width, 190) << switch_need;
    const bool beside = switch_need == 200;
    EXPECT_EQ(change.y < on.y + on.height, beside) << switch_need;
    // Measured against the button in both cases, so the password rows have to follow it down when
    // it drops.
    EXPECT_GT(place_of(layout, 211)->y, change.y + change.height) << switch_need;
    for (const Window& w : kWindows) check_screen(Screen::Pack, state, w, 0, "switch " + std::to_string(switch_need) + ", " + w.name, need);
  }
}

// Home's side card widens to what its painted title needs, within s(380) and two fifths of the
// window; the list card beside it keeps the rest and nothing overlaps.
TEST(ScreenLayout, HomeSideCardWidensToItsTitle) {
  struct Case {
    std::int32_t width;
    std::int32_t need;
    std::int32_t side_width;
  };
  // At 1040 the card is 342 unless the title needs more, and 380 is its cap. At 822 the cap is
  // lower: two fifths of the 790 between the margins of 16 is 316. At 640 the same sum gives 243,
  // but the card stays at 280. At 1400 a need of 360 still gives 380, so a title that needs less
  // does not make the card narrower.
  const Case cases[] = {
      {1040, 0, 342}, {1040, 300, 342}, {1040, 354, 354}, {1040, 378, 378}, {1040, 500, 380},
      {822, 354, 316}, {640, 354, 280}, {1400, 360, 380},
  };
  for (const Case& c : cases) {
    ScreenState state;
    const std::string what = std::to_string(c.width) + " wide, title needing " + std::to_string(c.need);
    ScreenLayoutInput input{Screen::Home, state, c.width, 900, 96, 0, {}};
    // Asked by card index; 3 is the side card, and the others answer 0.
    input.card_title_width = [&c](std::size_t card) { return card == 3 ? c.need : 0; };
    const ScreenLayout layout = layout_screen(input);
    EXPECT_EQ(layout.cards[3].width(), c.side_width) << what;
    // The card grows to the left: its right edge stays 16 from the client's, the list card ends 12
    // before it, and the list ends 14 inside that card.
    EXPECT_EQ(layout.cards[3].right, c.width - 16) << what;
    EXPECT_EQ(layout.cards[1].right, layout.cards[3].left - 12) << what;
    EXPECT_EQ(place_of(layout, 1716)->x + place_of(layout, 1716)->width, layout.cards[1].right - 14) << what;
  }
}

// The files card's title keeps the width its language needs: the add button beside it starts
// after the title, or goes to a row of its own under it when the rest is too narrow.
TEST(ScreenLayout, PackFilesTitleKeepsItsRoomBesideTheAddButton) {
  struct Case {
    std::int32_t title_need;  // the card's width for its title alone
    std::int32_t caption_need;
    bool own_row;
  };
  // The title's need counts both insets of 18, so the button may start at 40 + need - 18 + 12. A
  // need of 180 gives 214 and leaves 278 up to the inner edge at 492, enough for 240. A need of
  // 200 gives 234 and leaves 258, too little for 280. With 400 just 58 are left, too narrow even
  // for a button whose caption asks for nothing.
  const Case cases[] = {{0, 200, false}, {180, 240, false}, {200, 280, true}, {400, 0, true}};
  for (const Case& c : cases) {
    ScreenState state;
    const std::string what = "title " + std::to_string(c.title_need) + ", caption " + std::to_string(c.caption_need);
    ScreenLayoutInput input{Screen::Pack, state, 1040, 900, 96, 0, {}};
    input.card_title_width = [&c](std::size_t card) { return card == 0 ? c.title_need : 0; };
    input.caption_width = [&c](ControlId id) { return id == 1714 ? c.caption_need : 0; };
    const ScreenLayout layout = layout_screen(input);
    const Rect card = layout.cards[0];
    const Place add = *place_of(layout, 1714);
    // Beside the title the button stands 10 under the card's top; on a row of its own it starts
    // more than 44 below it.
    EXPECT_EQ(add.y > card.top + 44, c.own_row) << what;
    EXPECT_GE(add.width, c.caption_need) << what;
    if (!c.own_row) {
      // The need without its right inset is where the title ends; 12 more is the space before the
      // button.
      EXPECT_GE(add.x, card.left + c.title_need - 18 + 12) << what;
    }
  }
}

}  // namespace
}  // namespace kovra::gui
