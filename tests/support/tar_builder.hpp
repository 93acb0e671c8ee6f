// A TAR stream built member by member in memory, for the reader's tests: ustar headers, GNU long
// names, pax records, sparse members and hand-made damage. Small on purpose: interop tests check
// archives made by the real tools.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/tar_header.hpp"

namespace kovra::testing {

using TarHeaderBlock = std::array<std::byte, kTarBlockBytes>;

// Text longer than the field is cut without notice, and no NUL is added: a 100-byte name fills its
// field completely, a 101-byte one loses its last byte.
inline void put_text(TarHeaderBlock& block, TarField field, std::string_view text) {
  const auto out = writable_tar_field(block, field);
  std::copy_n(reinterpret_cast<const std::byte*>(text.data()), std::min(text.size(), out.size()), out.begin());
}

// A ustar header; `edit` may change any field before the checksum is sealed.
inline TarHeaderBlock tar_header(std::string_view name, char type, std::uint64_t size, std::int64_t mtime = 1'700'000'000,
                                 std::string_view link = {},
                                 const std::function<void(TarHeaderBlock&)>& edit = {}) {
  // Starting from zeros supplies the NUL after short texts and keeps unset fields empty.
  TarHeaderBlock block{};
  put_text(block, kTarName, name);
  put_text(block, kTarMode, "0000644");
  put_text(block, kTarUid, "0001750");
  put_text(block, kTarGid, "0001750");
  format_tar_number(writable_tar_field(block, kTarSize), size);
  format_tar_signed(writable_tar_field(block, kTarMtime), mtime);
  block[kTarTypeFlag.offset] = static_cast<std::byte>(type);
  put_text(block, kTarLinkName, link);
  put_text(block, kTarMagic, kUstarMagic);
  put_text(block, kTarVersion, kUstarVersion);
  if (edit) edit(block);
  // The checksum covers the edited bytes, so an edit yields a wrong field under a valid checksum.
  // To damage the checksum itself, change the returned block before passing it to block().
  seal_tar_header(block);
  return block;
}

// Appends blocks in call order without checking them. Passing a header through block() and its
// content through data() lets the two disagree on size, whereas member() takes the size from the
// content.
class TarBuilder {
 public:
  TarBuilder& block(const TarHeaderBlock& header) {
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    return *this;
  }
  // Data padded to whole blocks.
  TarBuilder& data(std::string_view content) {
    bytes_.insert(bytes_.end(), reinterpret_cast<const std::byte*>(content.data()),
                  reinterpret_cast<const std::byte*>(content.data()) + content.size());
    // The outer remainder keeps full blocks from gaining an extra one: 700 bytes get 324 zeros,
    // 512 or 0 bytes get none. The count looks at this content alone, so the stream must already
    // end on a block boundary.
    bytes_.resize(bytes_.size() + (kTarBlockBytes - content.size() % kTarBlockBytes) % kTarBlockBytes);
    return *this;
  }
  TarBuilder& member(std::string_view name, char type, std::string_view content, std::string_view link = {},
                     std::int64_t mtime = 1'700'000'000) {
    return block(tar_header(name, type, content.size(), mtime, link)).data(content);
  }
  TarBuilder& file(std::string_view name, std::string_view content) { return member(name, kTarTypeFile, content); }
  TarBuilder& dir(std::string_view name) { return member(name, kTarTypeDirectory, {}); }
  TarBuilder& link(std::string_view name, char type, std::string_view target) { return member(name, type, {}, target); }
  // A GNU long-name ('L') or long-link ('K') record.
  TarBuilder& gnu_long(char type, std::string_view text) {
    // The closing NUL counts in the record's size, so 120 bytes of text are stored as 121. The
    // record applies to the next member, so add it first.
    const std::string stored = std::string(text) + '\0';
    return block(tar_header("././@LongLink", type, stored.size())).data(stored);
  }
  // All records share one body, in the given order, and the local type applies to the member added
  // next.
  TarBuilder& pax(const std::vector<std::pair<std::string, std::string>>& records, char type = kTarTypePaxLocal) {
    std::string text;
    for (const auto& [key, value] : records) text += format_pax_record(key, value);
    return block(tar_header("PaxHeaders/x", type, text.size())).data(text);
  }
  TarBuilder& end() {
    // The two zero blocks that close an archive; leave this call out for a stream that stops
    // without them.
    bytes_.resize(bytes_.size() + 2 * kTarBlockBytes);
    return *this;
  }
  const std::vector<std::byte>& bytes() const { return bytes_; }
  std::string text() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()); }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace kovra::testing
