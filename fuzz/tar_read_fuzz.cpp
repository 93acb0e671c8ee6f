// The TAR reader over any bytes: every member is read as far as a budget allows (a sparse member
// may claim terabytes of holes), what is discarded is bounded the same way, and the listing entry
// of each member is built. Nothing may crash, and a member read to its end gives exactly its size.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/base/bytes.hpp"
#include "core/formats/tar_read.hpp"

namespace {

constexpr std::uint64_t kBudgetBytes = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovra::SpanReader stream(std::as_bytes(std::span(data, size)));
  kovra::TarStreamReader tar(stream, [](std::uint64_t discarded) -> kovra::Status {
    if (discarded > kBudgetBytes) return kovra::fail(kovra::CoreError::limit("budget"));
    return {};
  });
  std::array<std::byte, 65536> piece{};
  std::uint64_t budget = kBudgetBytes;
  for (;;) {
    auto member = tar.next();
    if (!member || !*member) break;
    (void)kovra::tar_listing_entry(**member);
    (void)kovra::tar_member_name(**member);
    std::uint64_t read = 0;
    bool failed = false;
    while (budget > 0) {
      const auto got = tar.data().read(piece);
      if (!got) {
        failed = true;
        break;
      }
      if (*got == 0) break;
      read += *got;
      budget -= std::min<std::uint64_t>(budget, *got);
    }
    if (!failed && budget > 0 && (**member).is_file() && read != (**member).size) __builtin_trap();
  }
  (void)tar.drain();
  return 0;
}
