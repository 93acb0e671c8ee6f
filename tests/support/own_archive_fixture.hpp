// The shared ground of the own-archive reading tests: an archive written to a temporary folder,
// opened, tested or extracted there, and the helpers that find or forge the parts of one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/kvip/extract.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra::testing {

inline constexpr std::uint64_t kTime2016 = 131'000'000'000'000'000;
inline constexpr std::uint64_t kTime2019 = 132'000'000'000'000'000;
inline constexpr std::uint64_t kTime2024 = 133'500'000'001'234'500;

// Content that does not compress, so frames keep their size.
inline std::string noise(std::size_t size, std::uint8_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = 2'463'534'242u + seed;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return out;
}

inline void expect_error(const CoreError& error, ErrorKind kind, std::string_view detail) {
  EXPECT_EQ(error.kind(), kind) << error.message();
  EXPECT_EQ(error.detail(), detail);
}

template <class T>
void expect_refused(const Result<T>& result, ErrorKind kind, std::string_view detail) {
  ASSERT_FALSE(result.has_value()) << "expected: " << detail;
  expect_error(result.error(), kind, detail);
}

// Where the parts of an archive lie, read off its bytes.
struct Layout {
  std::size_t header_size = 0;
  std::vector<std::size_t> data_frames;     // offsets of the data frames' frame headers
  std::size_t manifest = 0;                 // offset of the manifest frame
  std::vector<std::size_t> padding_frames;  // offsets of the padding frames
  std::size_t footer = 0;
};

inline std::uint32_t stored_len_at(const ArchiveBytes& bytes, std::size_t frame) {
  return load_le<std::uint32_t>(std::span(bytes).subspan(frame + 16, 4));
}

inline Layout layout_of(const ArchiveBytes& bytes) {
  Layout layout;
  SpanReader reader(bytes);
  layout.header_size = kvip_header_size(kvip_read_header(reader).value());
  layout.footer = bytes.size() - kFooterSize;
  layout.manifest = static_cast<std::size_t>(kvip_parse_footer(std::span(bytes).subspan(layout.footer)).value().manifest_offset);
  for (std::size_t at = layout.header_size; at < layout.manifest; at += kFrameHeaderSize + stored_len_at(bytes, at)) {
    layout.data_frames.push_back(at);
  }
  for (std::size_t at = layout.manifest + kFrameHeaderSize + stored_len_at(bytes, layout.manifest); at < layout.footer;
       at += kFrameHeaderSize + stored_len_at(bytes, at)) {
    layout.padding_frames.push_back(at);
  }
  return layout;
}

// Builds frames for a keyless archive, whose keys anyone can derive from its header: what a
// forger (or damage that happens to keep the checksums right) could put into one.
class KeylessForger {
 public:
  explicit KeylessForger(const ArchiveBytes& archive)
      : header_(read_header(archive)),
        keys_(clone_archive_keys(static_cast<std::uint8_t>(header_.suite),
                                 keyless_archive_keys(header_.salt, header_.hkdf_salt).value())),
        context_hash_(kvip_header_context_hash(header_)) {}

  // One frame around the payload, encrypted and with a right CRC.
  ArchiveBytes frame(std::uint8_t kind, std::uint64_t index, std::uint8_t flags, std::uint32_t plain_len,
                     std::span<const std::byte> payload) const {
    FrameHeader header{kind, flags, index, plain_len, static_cast<std::uint32_t>(payload.size() + kAeadTagSize), 0};
    ArchiveBytes body(payload.begin(), payload.end());
    body.resize(payload.size() + kAeadTagSize);
    cipher_stack_encrypt(keys_, frame_nonce(index, kind), frame_associated_data(context_hash_, header), body);
    header.crc32c = frame_crc32c(header, body);
    ArchiveBytes out;
    const auto encoded = kvip_encode_frame_header(header);
    out.insert(out.end(), encoded.begin(), encoded.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  ArchiveBytes manifest_frame(const Manifest& manifest, std::uint64_t index) const {
    const std::string json = serialize_manifest_json(manifest).value();
    const auto bytes = bytes_of(json);
    return frame(kFrameKindManifest, index, kFrameFlagStored, static_cast<std::uint32_t>(bytes.size()), bytes);
  }

 private:
  static Header read_header(const ArchiveBytes& archive) {
    SpanReader reader(archive);
    return kvip_read_header(reader).value();
  }

  Header header_;
  SharedArchiveKeys keys_;
  Sha256Digest context_hash_;
};

// The archive's bytes up to `manifest_at`, then the given tail frames and a fresh footer.
inline ArchiveBytes rebuilt(const ArchiveBytes& archive, std::size_t manifest_at, const ArchiveBytes& manifest_frame,
                     std::size_t keep = SIZE_MAX) {
  ArchiveBytes out(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(std::min(keep, manifest_at)));
  const std::uint64_t offset = out.size();
  out.insert(out.end(), manifest_frame.begin(), manifest_frame.end());
  const auto footer = kvip_build_footer(offset, out.size() + kFooterSize);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

inline std::vector<ArchiveItem> sample_items() {
  return {
      {"docs", "", true, 0x10, kTime2016, kTime2019},
      {"docs/raport.txt", "Raport z dnia 2024-05-01\n", false, 0x20, kTime2016, kTime2024},
      {"docs/inner", "", true, 0x10, 0, kTime2016},
      {"docs/inner/dane.bin", noise(10'000, 1), false, 0x21, 0, kTime2019},
      {"pusty.txt", "", false, 0x20, 0, kTime2024},
      {"zażółć gęślą jaźń.txt", "polskie litery", false, 0x20, 0, 0},
  };
}

class OwnArchiveTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const ArchiveBytes& bytes, std::string_view name = "a.kvip") {
    const auto path = tree_.at(name);
    write_archive_file(path, bytes);
    return path;
  }

  Result<OpenedArchive> open(const ArchiveBytes& bytes, std::string_view password = {}, const OpenFactors& factors = {}) {
    return kvip_open_archive(write(bytes), test_password(password), factors);
  }

  static Result<ExtractReport> test_run(const OpenedArchive& archive, std::uint64_t threads = 2) {
    const CancelFlag cancel{0};
    return kvip_extract_parallel(archive, std::nullopt, threads, ConflictMode::rename, {}, cancel);
  }

  Result<ExtractReport> extract(const OpenedArchive& archive, ConflictMode conflict = ConflictMode::rename,
                                std::uint64_t threads = 3) {
    const CancelFlag cancel{0};
    return kvip_extract_parallel(archive, out(), threads, conflict, {}, cancel);
  }

  // Opens the bytes and tests every frame; the first error of either.
  Status open_and_test(const ArchiveBytes& bytes) {
    auto opened = open(bytes);
    if (!opened) return fail(opened.error());
    auto report = test_run(*opened);
    if (!report) return fail(report.error());
    if (!report->mismatched.empty()) return fail(CoreError::tampered("mismatched"));
    return {};
  }

  std::filesystem::path out() const { return tree_.at("out"); }

  TempTree tree_{"archive"};
};

}  // namespace kovra::testing
