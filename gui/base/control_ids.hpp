// The name of every child control of the main window (and of the security window's buttons),
// one list per screen with the numbers the window has always used. Code names a control as
// `ctl::pack::change_place`; the window driver of the tests takes the same names as text
// ("pack.change_place") from `named_controls()`, so a driven test and the code read alike.
//
// A control shown on several screens keeps one name, in the list of the screen it was made
// for: the format options are `ctl::pack::*` on the advanced and new-profile screens too.
// Adding a control is one row here, then its row in the catalogue and its case in its screen.
#pragma once

#include <optional>
#include <string_view>

#include "gui/base/geometry.hpp"

// X(screen, name, number)
#define KOVRA_HOME_CONTROLS(X)                                                                   \
  X(home, pack_tile, 101) X(home, pick_folder_link, 102) X(home, open_tile, 103)                  \
  X(home, send_link, 104) X(home, links_tile, 105) X(home, add_tile, 1600)                        \
  X(home, extract_tile, 1601) X(home, test_tile, 1602) X(home, send_tile, 1603)                   \
  X(home, link_analysis_tile, 1604) X(home, repair_tile, 1605) X(home, add_files, 1700)           \
  X(home, add_folder, 1711) X(home, add_files_and_folders, 1712) X(home, clear_list, 1713)        \
  X(home, files, 1716) X(home, remove_from_list, 1717) X(home, status, 1718)                      \
  X(home, show_all_links, 1719) X(home, link_report, 1720) X(home, format_chooser, 1721)          \
  X(home, level_chooser, 1722) X(home, password_on, 1723) X(home, cipher_chooser, 1724)           \
  X(home, advanced_options, 1725) X(home, advanced_note, 1726) X(home, password_off_note, 1727)   \
  X(home, format_label, 1728) X(home, level_label, 1729) X(home, cipher_label, 1730)              \
  X(home, scroll_up, 1739) X(home, scroll_down, 1740) X(home, password_note, 1743)

#define KOVRA_TOP_BAR_CONTROLS(X)                                                                \
  X(top_bar, text_smaller, 1731) X(top_bar, text_size, 1732) X(top_bar, text_larger, 1733)        \
  X(top_bar, contrast, 1734) X(top_bar, help, 1735)

#define KOVRA_PACK_CONTROLS(X)                                                                   \
  X(pack, files_title, 201) X(pack, output_label, 202) X(pack, output_path, 203)                  \
  X(pack, change_place, 204) X(pack, level_label, 205) X(pack, level_fast, 206)                   \
  X(pack, level_normal, 207) X(pack, level_maximum, 208) X(pack, password_on, 209)                \
  X(pack, password_label, 210) X(pack, password, 211) X(pack, eye, 212)                           \
  X(pack, repeat_label, 213) X(pack, repeat, 214) X(pack, strength, 215)                          \
  X(pack, show_password, 216) X(pack, cipher_label, 217) X(pack, cipher_aes, 218)                 \
  X(pack, cipher_two, 219) X(pack, back, 220) X(pack, start, 221) X(pack, status, 222)            \
  X(pack, files, 223) X(pack, profile_label, 224) X(pack, profile, 225)                           \
  X(pack, generate, 226) X(pack, from_vault, 227) X(pack, change_options, 228)                    \
  X(pack, profile_status, 229) X(pack, cipher_twofish, 230) X(pack, cipher_serpent, 231)          \
  X(pack, cipher_three, 232) X(pack, remember_password, 233) X(pack, open_save_row, 234)          \
  X(pack, format_label, 251) X(pack, format_own, 252) X(pack, format_zip, 253)                    \
  X(pack, format_7z, 254) X(pack, format_tar_gz, 255) X(pack, format_tar_xz, 256)                 \
  X(pack, format_tar_zst, 257) X(pack, format_tar, 1606) X(pack, format_tar_bz2, 1607)            \
  X(pack, format_other, 278) X(pack, format_note, 279) X(pack, cipher_note, 277)                  \
  X(pack, save_row_label, 272) X(pack, profile_name, 273) X(pack, save_profile, 274)              \
  X(pack, add_files_and_folders, 1714) X(pack, add_folder, 1715)                                  \
  X(pack, password_kind_label, 2402) X(pack, kind_phrase, 2403) X(pack, kind_no_phrase, 2404)     \
  X(pack, kind_alphanumeric, 2405) X(pack, kind_alphanumeric_phrase, 2406)                        \
  X(pack, length_label, 2407) X(pack, length, 2408) X(pack, length_unit, 2409)                    \
  X(pack, length_down, 2410) X(pack, length_up, 2411)

#define KOVRA_ADVANCED_CONTROLS(X)                                                               \
  X(advanced, heading, 250) X(advanced, hide_names, 258) X(advanced, parts_label, 259)            \
  X(advanced, one_file, 260) X(advanced, parts_email, 261) X(advanced, parts_700_mb, 262)         \
  X(advanced, parts_4_gb, 263) X(advanced, self_extracting, 264) X(advanced, delete_sources, 265) \
  X(advanced, secure_deletion, 266) X(advanced, factor_label, 267) X(advanced, key_file, 268)      \
  X(advanced, create_key_file, 269) X(advanced, key_file_path, 270) X(advanced, fido2, 271)       \
  X(advanced, back, 275) X(advanced, message, 276) X(advanced, size_padding, 1611)                \
  X(advanced, stronger_protection, 1745) X(advanced, recipients_label, 1780)                      \
  X(advanced, add_recipient, 1781) X(advanced, remove_recipients, 1782)                           \
  X(advanced, recipients, 1783) X(advanced, sign, 1784) X(advanced, identity_password_label, 1785) \
  X(advanced, identity_password, 1786) X(advanced, custody_report, 1810)                          \
  X(advanced, case_label, 1811) X(advanced, case_reference, 1812) X(advanced, custody_note, 1816)

#define KOVRA_NEW_PROFILE_CONTROLS(X)                                                            \
  X(new_profile, heading, 236) X(new_profile, step, 237) X(new_profile, description, 238)         \
  X(new_profile, summary, 239) X(new_profile, back, 240) X(new_profile, next, 241)                \
  X(new_profile, cancel, 242)

#define KOVRA_PROFILES_CONTROLS(X)                                                               \
  X(profiles, heading, 243) X(profiles, note, 244) X(profiles, list, 245) X(profiles, add, 246)   \
  X(profiles, edit, 247) X(profiles, remove, 248) X(profiles, use, 249) X(profiles, close, 2401)

#define KOVRA_PROMPT_CONTROLS(X)                                                                 \
  X(prompt, heading, 301) X(prompt, subject, 302) X(prompt, password_label, 303)                  \
  X(prompt, password, 304) X(prompt, eye, 305) X(prompt, show_password, 306)                      \
  X(prompt, message, 307) X(prompt, back, 308) X(prompt, open, 309) X(prompt, key_file, 310)      \
  X(prompt, key_file_path, 311) X(prompt, remember, 312)

#define KOVRA_PROGRESS_CONTROLS(X)                                                               \
  X(progress, title, 401) X(progress, line, 402) X(progress, item, 403) X(progress, cancel, 404)

#define KOVRA_CONTENTS_CONTROLS(X)                                                               \
  X(contents, archive_name, 501) X(contents, summary, 502) X(contents, entries, 503)               \
  X(contents, target_label, 504) X(contents, target, 505) X(contents, choose_target, 506)         \
  X(contents, verify, 507) X(contents, extract, 508) X(contents, back, 509)                       \
  X(contents, checksum, 510) X(contents, copy_checksum, 511) X(contents, preview, 512)            \
  X(contents, notes, 513)

#define KOVRA_RESULT_CONTROLS(X)                                                                 \
  X(result, heading, 601) X(result, text, 602) X(result, copy, 603) X(result, show_in_folder, 604) \
  X(result, done, 605) X(result, copy_checksum, 606) X(result, copy_password, 607)                \
  X(result, save_report_pdf, 1504) X(result, save_custody_report, 1813)                           \
  X(result, case_label, 1814) X(result, case_reference, 1815)

#define KOVRA_SEND_CONTROLS(X)                                                                   \
  X(send, heading, 701) X(send, files, 702) X(send, add, 703) X(send, remove, 705)                \
  X(send, files_summary, 706) X(send, channel_label, 707) X(send, channel_email, 708)             \
  X(send, channel_cloud, 709) X(send, channel_medium, 710) X(send, channel_hint, 711)             \
  X(send, name_label, 712) X(send, name, 713) X(send, without_password, 714)                      \
  X(send, no_password_warning, 715) X(send, password_label, 716) X(send, password, 717)           \
  X(send, eye, 718) X(send, repeat_label, 719) X(send, repeat, 720) X(send, generate, 721)        \
  X(send, strength, 722) X(send, more, 723) X(send, case_label, 724)                              \
  X(send, case_reference, 725) X(send, sender_label, 726) X(send, sender, 727)                    \
  X(send, recipient_label, 728) X(send, recipient, 729) X(send, message, 730) X(send, back, 731)  \
  X(send, next, 732)

#define KOVRA_SEND_SUMMARY_CONTROLS(X)                                                           \
  X(send_summary, heading, 740) X(send_summary, text, 741) X(send_summary, target_label, 742)     \
  X(send_summary, target, 743) X(send_summary, change_target, 744) X(send_summary, back, 745)     \
  X(send_summary, prepare, 746)

#define KOVRA_PREVIEW_CONTROLS(X)                                                                \
  X(preview, heading, 801) X(preview, information, 802) X(preview, text, 803)                     \
  X(preview, back, 804) X(preview, open_in_program, 805) X(preview, save_as, 806)                 \
  X(preview, previous_page, 807) X(preview, next_page, 808) X(preview, page_number, 809)          \
  X(preview, sandbox, 810) X(preview, previous_file, 811) X(preview, next_file, 812)

#define KOVRA_VAULT_CONTROLS(X)                                                                  \
  X(vault, heading, 901) X(vault, entries, 902) X(vault, name_label, 903) X(vault, name, 904)     \
  X(vault, password_label, 905) X(vault, password, 906) X(vault, eye, 907) X(vault, action, 908)  \
  X(vault, remove, 909) X(vault, copy_password, 910) X(vault, master_password, 911)               \
  X(vault, description, 912) X(vault, close, 913) X(vault, message, 914)                          \
  X(vault, new_password_label, 915) X(vault, new_password, 916) X(vault, repeat_label, 917)       \
  X(vault, repeat, 918) X(vault, generate, 919) X(vault, forgotten, 920)                          \
  X(vault, use_selected, 921) X(vault, lock, 922) X(vault, change, 923)                           \
  X(vault, reveal, 924) X(vault, add_hint, 925) X(vault, hint_label, 926) X(vault, hint, 927)     \
  X(vault, stored_hint, 928)

#define KOVRA_GENERATOR_CONTROLS(X)                                                              \
  X(generator, heading, 950) X(generator, mode_characters, 951) X(generator, mode_words, 952)     \
  X(generator, length_label, 953) X(generator, length, 954) X(generator, length_range, 955)       \
  X(generator, lower, 956) X(generator, upper, 957) X(generator, digits, 958)                     \
  X(generator, special, 959) X(generator, result_label, 960) X(generator, result, 961)            \
  X(generator, show, 962) X(generator, information, 963) X(generator, generate, 964)              \
  X(generator, copy, 965) X(generator, close, 966) X(generator, use, 967)                         \
  X(generator, mode_phrase, 968) X(generator, phrase_length, 969)

#define KOVRA_MOUSE_ENTROPY_CONTROLS(X)                                                          \
  X(mouse_entropy, option, 1500) X(mouse_entropy, skip, 1501) X(mouse_entropy, use, 1502)         \
  X(mouse_entropy, cancel, 1503)

#define KOVRA_SECURITY_CONTROLS(X)                                                               \
  X(security, confirm, 1608) X(security, cancel, 1609) X(security, change_password, 1610)

#define KOVRA_LINK_QUEUE_CONTROLS(X)                                                             \
  X(link_queue, heading, 1701) X(link_queue, summary, 1702) X(link_queue, queue, 1703)            \
  X(link_queue, add_file, 1704) X(link_queue, add_another, 1705) X(link_queue, check, 1706)       \
  X(link_queue, show_all, 1707) X(link_queue, report, 1708) X(link_queue, finish, 1709)           \
  X(link_queue, pack, 1744) X(link_queue, sandbox, 1749) X(link_queue, pdf_preview, 1750)         \
  X(link_queue, sandbox_status, 1751)

#define KOVRA_ABOUT_CONTROLS(X)                                                                  \
  X(about, heading, 1760) X(about, tagline, 1761) X(about, version_label, 1762)                   \
  X(about, version, 1763) X(about, author_label, 1764) X(about, author, 1765)                     \
  X(about, maker_label, 1766) X(about, maker, 1767) X(about, site_label, 1768)                    \
  X(about, site, 1769) X(about, security_heading, 1770) X(about, security, 1771)                  \
  X(about, history, 1772) X(about, check_updates, 1773) X(about, close, 1774)                     \
  X(about, licences_heading, 1775) X(about, licences, 1776) X(about, full_licences, 1777)

#define KOVRA_IDENTITY_CONTROLS(X)                                                               \
  X(identity, heading, 1790) X(identity, explanation, 1791) X(identity, current, 1792)            \
  X(identity, export_public_key, 1793) X(identity, choose_file, 1794) X(identity, form_heading, 1795) \
  X(identity, name_label, 1796) X(identity, name, 1797) X(identity, password_label, 1798)         \
  X(identity, password, 1799) X(identity, repeat_label, 1800) X(identity, repeat, 1801)           \
  X(identity, create, 1802) X(identity, message, 1803) X(identity, close, 1804)                   \
  X(identity, generate, 1820) X(identity, fido2, 1821) X(identity, change, 1822)                  \
  X(identity, current_password_label, 1823) X(identity, current_password, 1824)                   \
  X(identity, remove_fido2, 1825) X(identity, cancel, 1826) X(identity, hint, 1827)

#define KOVRA_PDF_PROTECT_CONTROLS(X)                                                            \
  X(pdf_protect, heading, 1830) X(pdf_protect, explanation, 1831) X(pdf_protect, choose, 1832)    \
  X(pdf_protect, file, 1833) X(pdf_protect, password_label, 1834) X(pdf_protect, password, 1835)  \
  X(pdf_protect, generate, 1836) X(pdf_protect, repeat_label, 1837) X(pdf_protect, repeat, 1838)  \
  X(pdf_protect, show_password, 1839) X(pdf_protect, strength, 1840) X(pdf_protect, advice, 1841) \
  X(pdf_protect, message, 1842) X(pdf_protect, save, 1843) X(pdf_protect, copy_password, 1844)    \
  X(pdf_protect, finish, 1845) X(pdf_protect, tile, 1846)

#define KOVRA_ALL_CONTROLS(X)                                                                    \
  KOVRA_HOME_CONTROLS(X) KOVRA_TOP_BAR_CONTROLS(X) KOVRA_PACK_CONTROLS(X)                         \
  KOVRA_ADVANCED_CONTROLS(X) KOVRA_NEW_PROFILE_CONTROLS(X) KOVRA_PROFILES_CONTROLS(X)             \
  KOVRA_PROMPT_CONTROLS(X) KOVRA_PROGRESS_CONTROLS(X) KOVRA_CONTENTS_CONTROLS(X)                  \
  KOVRA_RESULT_CONTROLS(X) KOVRA_SEND_CONTROLS(X) KOVRA_SEND_SUMMARY_CONTROLS(X)                  \
  KOVRA_PREVIEW_CONTROLS(X) KOVRA_VAULT_CONTROLS(X) KOVRA_GENERATOR_CONTROLS(X)                   \
  KOVRA_MOUSE_ENTROPY_CONTROLS(X) KOVRA_SECURITY_CONTROLS(X) KOVRA_LINK_QUEUE_CONTROLS(X)         \
  KOVRA_ABOUT_CONTROLS(X) KOVRA_IDENTITY_CONTROLS(X) KOVRA_PDF_PROTECT_CONTROLS(X)

#define KOVRA_CONTROL_ENUMERATOR(screen, name, number) name = number,
#define KOVRA_CONTROL_ENUM(screen, list) \
  namespace screen {                     \
  enum Id : ControlId { list(KOVRA_CONTROL_ENUMERATOR) };  \
  }

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(home, KOVRA_HOME_CONTROLS)
KOVRA_CONTROL_ENUM(top_bar, KOVRA_TOP_BAR_CONTROLS)
KOVRA_CONTROL_ENUM(pack, KOVRA_PACK_CONTROLS)
KOVRA_CONTROL_ENUM(advanced, KOVRA_ADVANCED_CONTROLS)
KOVRA_CONTROL_ENUM(new_profile, KOVRA_NEW_PROFILE_CONTROLS)
KOVRA_CONTROL_ENUM(profiles, KOVRA_PROFILES_CONTROLS)
KOVRA_CONTROL_ENUM(prompt, KOVRA_PROMPT_CONTROLS)
KOVRA_CONTROL_ENUM(progress, KOVRA_PROGRESS_CONTROLS)
KOVRA_CONTROL_ENUM(contents, KOVRA_CONTENTS_CONTROLS)
KOVRA_CONTROL_ENUM(result, KOVRA_RESULT_CONTROLS)
KOVRA_CONTROL_ENUM(send, KOVRA_SEND_CONTROLS)
KOVRA_CONTROL_ENUM(send_summary, KOVRA_SEND_SUMMARY_CONTROLS)
KOVRA_CONTROL_ENUM(preview, KOVRA_PREVIEW_CONTROLS)
KOVRA_CONTROL_ENUM(vault, KOVRA_VAULT_CONTROLS)
KOVRA_CONTROL_ENUM(generator, KOVRA_GENERATOR_CONTROLS)
KOVRA_CONTROL_ENUM(mouse_entropy, KOVRA_MOUSE_ENTROPY_CONTROLS)
KOVRA_CONTROL_ENUM(security, KOVRA_SECURITY_CONTROLS)
KOVRA_CONTROL_ENUM(link_queue, KOVRA_LINK_QUEUE_CONTROLS)
KOVRA_CONTROL_ENUM(about, KOVRA_ABOUT_CONTROLS)
KOVRA_CONTROL_ENUM(identity, KOVRA_IDENTITY_CONTROLS)
KOVRA_CONTROL_ENUM(pdf_protect, KOVRA_PDF_PROTECT_CONTROLS)
}  // namespace ctl

struct NamedControl {
  std::string_view name;  // "pack.change_place"
  ControlId id = 0;
};

#define KOVRA_NAMED_CONTROL(screen, name, number) NamedControl{#screen "." #name, number},
// Every name of the lists above, in their order. Kept in the header so that the test tools
// that drive the window read the names without linking the window's code.
inline constexpr NamedControl kNamedControls[] = {KOVRA_ALL_CONTROLS(KOVRA_NAMED_CONTROL)};
#undef KOVRA_NAMED_CONTROL

inline std::optional<ControlId> control_by_name(std::string_view name) {
  for (const NamedControl& row : kNamedControls) {
    if (row.name == name) return row.id;
  }
  return std::nullopt;
}

// "pack.change_place" for 204; empty for a number that names no control.
inline std::string_view control_name(ControlId id) {
  for (const NamedControl& row : kNamedControls) {
    if (row.id == id) return row.name;
  }
  return {};
}

}  // namespace kovra::gui
