#include "core/formats/system_tool.hpp"

namespace kovra {

std::filesystem::path system_tar_file_name() { return "bsdtar"; }

}  // namespace kovra
