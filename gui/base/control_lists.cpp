#include "gui/base/control_lists.hpp"

#include <algorithm>
#include <initializer_list>

#include "gui/base/password_prompt.hpp"

namespace kovra::gui {

namespace {

using Ids = std::vector<ControlId>;

void add(Ids& ids, std::initializer_list<ControlId> more) { ids.insert(ids.end(), more); }

void add_range(Ids& ids, ControlId first, ControlId last) {
  for (unsigned id = first; id <= last; ++id) ids.push_back(static_cast<ControlId>(id));
}

bool is_zip_or_7z(std::uint8_t format) { return format == 1 || format == 2; }

Ids home_ids(const ScreenState& s) {
  Ids ids = {1846, 1712, 101, 103, 105, 1718, 1716, 1717, 1713, 1700,
             1719, 1720, 1728, 1721, 1729, 1722, 1723, 1730, 1724, 1725};
  if (s.password_on) {
    add(ids, {210, 211, 212, 227, 213, 214, 226, 215, 233, 1743});
  } else {
    add(ids, {1727, 1726});
  }
  return ids;
}

Ids generator_ids(const ScreenState& s) {
  const bool phrase = s.generator_mode == 2;
  Ids ids;
  add_range(ids, 950, 955);
  if (!phrase) add(ids, {956, 957});
  add_range(ids, 958, 966);
  if (s.generator_target_waits) ids.push_back(967);
  ids.push_back(968);
  if (phrase) ids.push_back(969);
  return ids;
}

Ids pack_ids(const ScreenState& s) {
  Ids ids = {223, 1714, 202, 203, 204, 251, 252, 253, 254, 1606, 278, 279, 205,
             206, 207, 208, 209, 224, 225, 234, 228, 229, 222, 220, 221};
  if (s.save_row_open) add(ids, {272, 273, 274});
  if (!s.password_on) return ids;
  add(ids, {210, 211, 212, 226, 227, 213, 214, 215, 216, 233});
  add_range(ids, 2402, 2408);
  add(ids, {2410, 2411, 2409, 217, 277});
  if (s.format == 0) {
    add(ids, {218, 219, 230, 231, 232});
  } else {
    ids.push_back(218);
  }
  return ids;
}

void add_own_format_extras(Ids& ids, const ScreenState& s) {
  if (s.password_on) ids.push_back(1745);
  add(ids, {1611, 264, 267, 268, 269, 271, 270, 1500, 1780, 1781, 1782, 1783, 1784});
  if (s.sign_with_identity) add(ids, {1785, 1786});
  if (s.custody_option) {
    add(ids, {1810, 1811, 1812, 1816});
  } else {
    ids.push_back(1810);
  }
}

Ids advanced_ids(const ScreenState& s) {
  Ids ids = {250, 251, 252, 253, 254, 1606, 1607, 255, 256, 257, 259,
             260, 261, 262, 263, 265, 276, 272, 273, 274, 275};
  if (is_zip_or_7z(s.format)) ids.push_back(258);
  if (s.format == 0) add_own_format_extras(ids, s);
  if (s.delete_sources) ids.push_back(266);
  return ids;
}

void add_wizard_password_step(Ids& ids, const ScreenState& s) {
  if (s.format == 0 || is_zip_or_7z(s.format)) ids.push_back(209);
  if (s.password_on && is_zip_or_7z(s.format)) add(ids, {217, 218, 277});
  if (s.password_on && s.format == 0) add(ids, {217, 218, 219, 230, 231, 232, 277});
  if (is_zip_or_7z(s.format)) ids.push_back(258);
}

void add_wizard_parts_step(Ids& ids, const ScreenState& s) {
  add(ids, {259, 260, 261, 262, 263, 265});
  if (s.format == 0) {
    add(ids, {1611, 264});
    if (s.password_on) ids.push_back(1745);
  }
  if (s.delete_sources) ids.push_back(266);
}

Ids new_profile_ids(const ScreenState& s) {
  Ids ids = {236, 237, 238, 241, 242};
  if (s.wizard_step == 0) {
    add(ids, {252, 253, 254, 1606, 255, 1607, 256, 257});
    return ids;
  }
  ids.push_back(240);
  if (s.wizard_step == 1) add(ids, {206, 207, 208});
  if (s.wizard_step == 2) add_wizard_password_step(ids, s);
  if (s.wizard_step == 3) add_wizard_parts_step(ids, s);
  if (s.wizard_step >= 4) add(ids, {272, 273, 239});
  return ids;
}

Ids open_prompt_ids(const ScreenState& s) {
  return password_prompt_controls(password_prompt_kind(s.prompt_for_pdf_password, s.prompt_for_link_pdf_password));
}

Ids preview_ids(const ScreenState& s) {
  if (!s.preview_shows_pages) {
    Ids ids = {801, 802, 804, 805, 806};
    if (!s.preview_image_shown) ids.push_back(803);
    return ids;
  }
  Ids ids = {801, 802, 804, 807, 808, 809, 810};
  if (s.preview_documents > 1) add(ids, {811, 812});
  if (s.preview_current_in_memory) add(ids, {805, 806});
  return ids;
}

Ids result_ids(const ScreenState& s) {
  Ids ids = {601, 602, 603, 604, 605};
  if (s.parcel_prepared) {
    add(ids, {606, 607, 1504});
  } else if (s.pdf_protected) {
    ids.push_back(1844);
  } else if (s.custody_report_saveable) {
    add(ids, {1813, 1814, 1815});
  }
  return ids;
}

Ids send_wizard_ids(const ScreenState& s) {
  Ids ids = {701, 702, 703, 705, 706, 707, 708, 709, 710, 711, 712, 713, 714, 723, 730, 731, 732};
  if (s.send_without_password) {
    ids.push_back(715);
  } else {
    add(ids, {716, 717, 718, 721, 719, 720, 722});
  }
  if (s.send_more_shown) add_range(ids, 724, 729);
  return ids;
}

void add_hint_rows(Ids& ids, const ScreenState& s) {
  if (s.vault_hint_wanted) add(ids, {926, 927});
}

Ids vault_ids(const ScreenState& s) {
  Ids ids = {901, 912, 914, 913, 908};
  switch (s.vault_form) {
    case 1:
      add(ids, {915, 916, 907, 919, 917, 918, 925});
      add_hint_rows(ids, s);
      break;
    case 2:
      add(ids, {905, 906, 907, 915, 916, 919, 917, 918, 925});
      add_hint_rows(ids, s);
      break;
    case 3:
      add(ids, {902, 903, 904, 905, 906, 907, 919, 923, 909, 910, 924, 922});
      ids.push_back(s.vault_pick ? 921 : 911);
      break;
    default:
      add(ids, {905, 906, 907, 920});
      if (s.vault_has_hint) ids.push_back(928);
  }
  return ids;
}

Ids identity_ids(const ScreenState& s) {
  Ids ids = {1804, 1790, 1791, 1792, 1793, 1794, 1795, 1798,
             1799, 1800, 1801, 1802, 1803, 1820, 1821, 1827};
  if (s.identity_change_form) {
    add(ids, {1823, 1824, 1826});
    if (s.identity_fido2_keys != 0) ids.push_back(1825);
  } else {
    add(ids, {1796, 1797});
    if (s.identity_path_set) ids.push_back(1822);
  }
  return ids;
}

Ids about_ids() {
  Ids ids = {1774};
  add_range(ids, 1760, 1771);
  add(ids, {1775, 1776, 1777, 1772, 1773});
  return ids;
}

Ids pdf_protect_ids() {
  Ids ids = {1845};
  add_range(ids, 1830, 1844);
  return ids;
}

}  // namespace

std::vector<ControlId> screen_control_ids(const ScreenState& s, Screen screen) {
  switch (screen) {
    case Screen::Home: return home_ids(s);
    case Screen::LinkQueue: return {1701, 1702, 1703, 1704, 1705, 1706, 1707, 1708, 1709, 1744, 1749, 1750, 1751};
    case Screen::PasswordGenerator: return generator_ids(s);
    case Screen::MouseEntropy: return {1501, 1502, 1503};
    case Screen::Pack: return pack_ids(s);
    case Screen::AdvancedOptions: return advanced_ids(s);
    case Screen::NewProfile: return new_profile_ids(s);
    case Screen::ProfileManager: return {243, 244, 245, 246, 247, 248, 249, 2401};
    case Screen::OpenPassword: return open_prompt_ids(s);
    case Screen::Progress: return {401, 402, 403, 404};
    case Screen::Contents: return {501, 502, 510, 511, 513, 503, 504, 505, 506, 512, 507, 508, 509};
    case Screen::PdfPreview: return preview_ids(s);
    case Screen::Result: return result_ids(s);
    case Screen::SendWizard: return send_wizard_ids(s);
    case Screen::SendSummary: return {1500, 740, 741, 742, 743, 744, 745, 746};
    case Screen::PasswordVault: return vault_ids(s);
    case Screen::About: return about_ids();
    case Screen::Identity: return identity_ids(s);
    case Screen::PdfProtect: return pdf_protect_ids();
  }
  return {};
}

std::vector<ControlId> shown_control_ids(const ScreenState& state, Screen screen) {
  std::vector<ControlId> ids = screen_control_ids(state, screen);
  if (screen != Screen::MouseEntropy) {
    ids.insert(ids.end(), std::begin(kTopBarControls), std::end(kTopBarControls));
  }
  return ids;
}

}  // namespace kovra::gui
