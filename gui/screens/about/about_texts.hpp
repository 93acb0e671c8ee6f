// The texts of the About screen that are composed rather than fixed, the licence file its
// "Pełna treść licencji…" button writes, and the processor information box of the tools menu.
// Pure: the window code puts the texts into the controls and the box, and writes the file.
//
//   for (const AboutCaption& caption : about_captions(is_portable()))
//     set_control_text(app, caption.id, caption.text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/cpu.hpp"
#include "core/config/policy.hpp"
#include "gui/base/control_catalogue.hpp"

namespace kovra::gui {

// The file the licence button writes into the user's temporary folder and opens.
inline constexpr std::string_view kLicenceFileName = "Kovra-licencje.txt";
// Where the updater puts the PDF engine's own licence text, below the program's folder.
inline constexpr std::string_view kPdfEngineLicencePath = "licencje/PDFium-LICENSE.txt";
// The person named as the program's author (product data, not translated).
inline constexpr std::string_view kAuthorName = "Aleksander Wrzos";

struct AboutCaption {
  ControlId id = 0;
  std::string text;
  friend bool operator==(const AboutCaption&, const AboutCaption&) = default;
};

// The product's web address with a page below it ("" for the home page, "zmiany/"), and the
// maker's home page.
std::string product_address(std::string_view page);
std::string maker_address();

// The captions of the heading, the version line, the author, the two links, the security summary
// and the licence note, in the active language; `portable` says which kind of copy this is.
std::vector<AboutCaption> about_captions(bool portable);

// The licence notices of the libraries compiled into the programs, an empty line, then the PDF
// engine's licence: its own text when the updater installed it, else where it will come from.
std::string licence_file_text(const std::optional<std::string>& pdf_engine_licence);

// The processor information box's text (LF-separated, not translated): the processor, its
// logical threads, the instruction-set features the ciphers use, the process's protections and
// the workstation policy's state.
std::string processor_info_text(const CpuInfo& cpu, std::uint64_t logical_threads, const PolicyState& policy);

}  // namespace kovra::gui
