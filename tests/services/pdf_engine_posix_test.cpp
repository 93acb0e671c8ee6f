/*
 * Checks that a symbolic link named pdfium.dll does not count as the engine, even when it leads to
 * an ordinary file.
 */
#include "core/services/pdf_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kovra {
namespace {

TEST(PdfEnginePosixTest, ALinkNamedLikeTheEngineIsNoEngine) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "pdf_engine_link_test";
  // A link left by an interrupted run would make create_symlink throw.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "elsewhere.dll") << "MZ";
  std::filesystem::create_symlink(folder / "elsewhere.dll", folder / "pdfium.dll");
  EXPECT_FALSE(pdf_engine_present_in(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kovra
