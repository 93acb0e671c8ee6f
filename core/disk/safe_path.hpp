// The one gate through which a relative name that came from outside (an archive entry, a file
// name from a URL, a parcel name) becomes a path under a chosen folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace kovra {

inline constexpr std::size_t kMaxRelativeNameBytes = 32000;

// Appends the "/"-separated pieces of a UTF-8 name to base, or fails with UnsafePath carrying
// the whole name. Refused: an empty or over-long name, a leading "/", an empty, "." or ".."
// piece, a piece ending in a space or a dot, control characters and "*:<>?\|, invalid UTF-8,
// and pieces whose part before the first dot names a Windows device (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 and COM/LPT with a superscript 1, 2 or 3). Nothing on disk is touched.
Result<std::filesystem::path> safe_join_relative(const std::filesystem::path& base, std::string_view name);

// Whether the piece's part before the first dot, trailing spaces dropped, names a Windows device
// as listed above, in any letter case: "con", "NUL.txt", "com1.tar.gz".
bool is_device_name(std::string_view piece);

// Whether one piece of a name (no "/" in it) passes the piece rules above. Packing asks it of
// every name it stores, so that no archive of ours holds a name our extraction refuses.
bool is_safe_name_piece(std::string_view piece);

}  // namespace kovra
