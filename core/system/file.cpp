#include "core/system/file.hpp"

namespace kovra {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

IoResult<std::size_t> File::read_full(std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = read(buffer.subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace kovra
