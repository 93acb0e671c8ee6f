// The PDF object reader on arbitrary bytes (link analysis and PDF protection read files from
// outside the program): opening with and without a password, resolving the page tree, and
// decoding every stream must stay inside the data and within the decoding limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/pdf/pdf_protect.hpp"
#include "core/pdf/pdf_reader.hpp"

namespace {

void walk(const kovra::PdfFile& file) {
  (void)kovra::pdf_page_count(file);
  (void)kovra::pdf_has_signature(file);
  for (const auto& [reference, object] : file.objects()) {
    if (const auto* stream = std::get_if<kovra::PdfStream>(&object)) {
      (void)file.stream_data(*stream);
    } else {
      (void)file.resolve(std::get<kovra::PdfObject>(object));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto file = kovra::PdfFile::open(bytes)) walk(*file);
  constexpr std::string_view kPassword = "fuzzing password";
  if (auto file = kovra::PdfFile::open(bytes, std::as_bytes(std::span(kPassword.data(), kPassword.size())))) walk(*file);
  return 0;
}
