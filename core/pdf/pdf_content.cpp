/*
 * Turns a content stream into calls of the visitor by running one loop over the lexer. Tokens that
 * start like values are parsed and pile up in a single operation object, and the next bare word
 * takes them as its operands. The memory budget given to the lexer and the operand list are
 * emptied together after each visit.
 */
#include "core/pdf/pdf_content.hpp"

#include "core/pdf/pdf_filters.hpp"
#include "core/pdf/pdf_lexer.hpp"

namespace kovra {

namespace {

bool starts_operand(char c) {
  return c == '/' || c == '(' || c == '<' || c == '[' || pdf_is_digit(c) || c == '-' || c == '+' || c == '.';
}

}  // namespace

Status for_each_pdf_content_operation(std::string_view data, const std::function<void(const PdfContentOperation&)>& visit) {
  // Operands pile up until an operator takes them: a stream of numbers without one must not
  // hold them all.
  PdfMemoryBudget operands(kPdfMaxContentOperandMemory, "PDF content operands before one operator");
  PdfLexer lexer(data, 0, &operands);
  PdfContentOperation operation;
  while (true) {
    lexer.skip_space();
    // Operands still waiting here, with no operator after them, are dropped and the call succeeds.
    if (lexer.at_end()) return {};
    if (starts_operand(data[lexer.position()])) {
      auto operand = lexer.parse(0);
      if (!operand) return std::unexpected(operand.error());
      operation.operands.push_back(std::move(*operand));
      continue;
    }
    operation.name = lexer.take_word();
    if (operation.name.empty()) return std::unexpected(CoreError::corrupted("unexpected content stream token at offset " + std::to_string(lexer.position())));
    // These three words start with a letter, so starts_operand misses them. They are values, and
    // the operator is still to come.
    if (operation.name == "true" || operation.name == "false" || operation.name == "null") {
      if (auto charged = operands.charge(kPdfParsedValueCost); !charged) return charged;
      if (operation.name == "null") {
        operation.operands.emplace_back(PdfNull{});
      } else {
        operation.operands.emplace_back(PdfBoolean{operation.name == "true"});
      }
      continue;
    }
    if (operation.name == "ID") lexer.skip_inline_image();
    visit(operation);
    // The same object serves every operator, so a visitor that keeps operands must copy them.
    operation.operands.clear();
    operands.reset();
  }
}

}  // namespace kovra
