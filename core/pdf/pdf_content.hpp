// The operators of a decoded content stream in order, each with the operands gathered since the
// previous one, for the page text and whoever else reads what a page draws.
//
//   for_each_pdf_content_operation(data, [](const PdfContentOperation& op) { if (op.name == "Tj") ... });
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/pdf/pdf_objects.hpp"

namespace kovra {

// The operands gathered before one operator of a content stream may take this much memory.
inline constexpr std::uint64_t kPdfMaxContentOperandMemory = std::uint64_t{64} << 20;

// One step of a content stream: an operand, or an operator with the operands gathered since the
// previous operator.
struct PdfContentOperation {
  std::string_view name;
  std::vector<PdfObject> operands;
};
// Calls `visit` for each operator of a (decoded) content stream in order; inline image data is
// skipped. Errors: Corrupted where the syntax breaks off (the operations before it were visited),
// Limit for nesting beyond kPdfMaxNesting and for operands beyond kPdfMaxContentOperandMemory.
Status for_each_pdf_content_operation(std::string_view data, const std::function<void(const PdfContentOperation&)>& visit);

}  // namespace kovra
