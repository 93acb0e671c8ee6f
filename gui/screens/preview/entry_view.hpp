// What the preview screen shows for one archive entry held in memory: whether it goes to the
// safe PDF preview, its information line, and the text of the body for entries that are not
// pictures.
//
//   if (is_pdf_entry_name(name) && pdf_engine_present()) ...start the PDF preview...
//   set_text(ctl::preview::information, entry_info_line(name, bytes.size(), image_size, listed_sha256));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/codecs/preview_decode.hpp"

namespace kovra::gui {

// A name whose last '.' is not its first character and is followed by exactly "pdf", ASCII
// letters in any case.
bool is_pdf_entry_name(std::string_view name);

// A name Windows would run, not merely show, when it opens the file: programs, installers,
// scripts, shortcuts and the like, by the extension of the last piece (ASCII letters in any
// case; trailing dots and spaces count for nothing, as Windows drops them from file names).
bool is_executable_entry_name(std::string_view name);
// The question before such an entry is handed to the program Windows runs it with.
std::string executable_entry_question(std::string_view name);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "{name}  ·  {size}", the name with '\' for '/'; a picture adds its size in pixels, a
// non-picture entry whose listing carries a SHA-256 (checked when it was read) adds that note.
std::string entry_info_line(std::string_view name, std::uint64_t size, std::optional<PictureSize> picture,
                            bool sha256_listed);

// The body of an entry that is not a picture: its text, or the hint of the kind.
std::string entry_body_text(PreviewKind kind, std::span<const std::byte> bytes);

}  // namespace kovra::gui
