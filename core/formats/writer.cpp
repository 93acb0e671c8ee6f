#include "core/formats/writer.hpp"

namespace kovra {

// No format has its writer in this build yet.
FormatWriter format_writer(ArchiveFormat) { return nullptr; }

}  // namespace kovra
