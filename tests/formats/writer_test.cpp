#include "core/formats/writer.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// The pack job writes the own format itself; a writer registered for a format that is only
// read would let the pack job make files nothing else in the program treats as writable.
TEST(ArchiveFormatWriters, OnlyWritableOtherFormatsHaveAWriter) {
  for (std::uint8_t code = 0; code < kArchiveFormatCount; ++code) {
    const ArchiveFormat format = archive_format_from_code(code).value();
    if (format_writer(format)) {
      EXPECT_TRUE(is_writable_format(format) && format != ArchiveFormat::Kovra) << archive_format_name(format);
    }
  }
}

}  // namespace
}  // namespace kovra
