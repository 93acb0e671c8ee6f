// The release key file core/services/update_key.pub as built into the program (see
// core/CMakeLists.txt). The publisher replaces the file with the public half that
// `kovra-cli update keygen` writes; an empty file means this build cannot update.
#pragma once

#include <string_view>

namespace kovra {

std::string_view embedded_release_key_text();

}  // namespace kovra
