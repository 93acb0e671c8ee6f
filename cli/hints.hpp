// The fix for an error the user can mend on the command line, named on a line of its own under
// the error: which options give a password or a key file, --overwrite for an output that is
// there (or that -o wants a file name when a folder is there), the output folder that is
// missing, what a missing report font is and what puts stand-ins in place, and --help after an
// unknown command. The error's own text stays as it is.
//
//   if (auto hint = error_hint(error, "pack")) output.err.write("Wskazowka: " + *hint + "\n");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace kovra {

// None for an error without a hint. `command` is the command word that failed (empty when the
// command line did not parse).
std::optional<std::string> error_hint(const CoreError& error, std::string_view command);

}  // namespace kovra
