// Reading and decoding one frame on arbitrary bytes, with fixed test keys. The first byte picks
// the cipher suite and whether the CRC is fixed up before decoding, so that the fuzzer gets past
// the CRC (and, for suite none, past authentication into decompression). The same bytes are
// also checked as a run of padding frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/kvip/frame.hpp"

namespace {

constexpr std::uint32_t kBlockSize = 1 << 20;
constexpr std::uint64_t kFrameLimit = kBlockSize + 1024;

const kovra::SharedArchiveKeys& test_keys(std::uint8_t suite) {
  static const auto keys = [] {
    std::vector<kovra::SharedArchiveKeys> all;
    std::vector<std::byte> master_bytes(kovra::kMasterKeySize, std::byte{0x42});
    const kovra::SecretBuffer master = kovra::secret_take_bytes(master_bytes);
    const auto derived = kovra::derive_suite_keys(master, kovra::HkdfSalt{}).value();
    for (std::uint8_t s = 0; s < kovra::kCipherSuiteCount; ++s) {
      all.push_back(kovra::clone_archive_keys(s, derived));
      kovra::cipher_stack_acquire(all.back());
    }
    return all;
  }();
  return keys[suite];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const auto bytes = std::as_bytes(std::span(data + 1, size - 1));
  const kovra::SharedArchiveKeys& keys = test_keys(selector % kovra::kCipherSuiteCount);
  const bool fix_crc = (selector & 0x80) != 0;

  kovra::CancelFlag cancel{0};
  const kovra::FrameContext context{keys, cancel, kovra::Sha256Digest{}};
  static auto decompressor = kovra::ZstdDecompressor::create().value();

  kovra::SpanReader reader(bytes);
  auto frame = kovra::kvip_read_frame(reader, kFrameLimit);
  if (frame) {
    if (frame->payload.size() != frame->header.stored_len) std::abort();
    if (fix_crc) frame->header.crc32c = kovra::frame_crc32c(frame->header, frame->payload);
    const auto block = kovra::kvip_decode_frame(context, kBlockSize, decompressor, frame->header,
                                                std::move(frame->payload));
    if (block && block->size() != frame->header.plain_len) std::abort();
  }

  kovra::SpanReader padding(bytes);
  (void)kovra::kvip_check_padding(padding, 0, bytes.size(), keys, context.context_hash, 0);
  return 0;
}
