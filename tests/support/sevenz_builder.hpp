// Builds small 7z archives in the tests: one Copy folder (or none) holding every file with data,
// the header plain, every CRC right, and knobs that make single fields lie.
//
//   auto bytes = SevenZBuilder().file("a.txt", "alpha").dir("d").anti("old.txt").bytes();
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra::testing {

// Calls queue items in archive order, and bytes() turns them into one archive: it joins the data,
// has make_header describe them through put_streams and put_files, then puts the start header with
// its offset, size and checksums in front. Lies and the coder id are looked up while the header is
// written, before its CRC is taken, so a false field still sits under a matching checksum. bytes()
// changes nothing, so more items can follow and it can be called again.
class SevenZBuilder {
 public:
  struct Item {
    std::string name;
    std::string data;
    bool has_data = true;
    bool is_dir = false;
    bool is_anti = false;
    std::optional<std::uint32_t> attributes;
  };

  // Fields that lie: each replaces what the header would say.
  struct Lies {
    std::optional<std::uint64_t> file_count;
    // The streams section describes one folder whatever this says, so 2 promises a folder that
    // does not follow.
    std::optional<std::uint64_t> folder_count;
    std::optional<std::uint64_t> pack_size;
    std::optional<std::uint64_t> unpack_size;
    std::optional<std::uint64_t> substream_count;
    std::optional<std::uint64_t> pack_position;
  };

  SevenZBuilder& file(std::string name, std::string data, std::optional<std::uint32_t> attributes = {}) {
    const bool empty = data.empty();
    // Empty content makes an item without a stream, which put_files marks as an empty file instead
    // of giving it a size and CRC.
    items_.push_back({std::move(name), std::move(data), !empty, false, false, attributes});
    return *this;
  }
  SevenZBuilder& dir(std::string name) {
    items_.push_back({std::move(name), {}, false, true, false, 0x10});
    return *this;
  }
  SevenZBuilder& anti(std::string name) {
    items_.push_back({std::move(name), {}, false, false, true, {}});
    return *this;
  }
  SevenZBuilder& lie(Lies lies) {
    // The whole set is replaced, so fields from an earlier call are lost; pass all of them
    // together.
    lies_ = lies;
    return *this;
  }
  // The method id the folder's one coder names (Copy, 00, unless told); the data stay as they are.
  SevenZBuilder& coder_id(std::string id) {
    coder_id_ = std::move(id);
    return *this;
  }

  std::string bytes() const {
    std::string packed;
    for (const auto& item : items_) packed += item.data;
    const std::string header = make_header(packed.size());
    std::string out = "7z\xBC\xAF\x27\x1C";
    // Appended as a char because a zero byte inside the literal would end the string there.
    out += '\0';
    out += '\x04';
    std::string start;
    // The header's offset counts from the end of the 32 leading bytes (6 signature, 2 version, 4
    // CRC, 20 start header): with 5 bytes of data it is 5, and the header begins at byte 37.
    put_u64(start, packed.size());
    put_u64(start, header.size());
    put_u32(start, crc(header));
    put_u32(out, crc(start));
    return out + start + packed + header;
  }

  // Two of the format's number lengths are enough: 5 becomes 05, while 300 becomes FF and eight
  // little-endian bytes, 2C 01 and six zeros.
  static void put_number(std::string& out, std::uint64_t value) {
    if (value < 0x80) {
      out += static_cast<char>(value);
      return;
    }
    out += '\xFF';
    put_u64(out, value);
  }

 private:
  static std::uint32_t crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  }
  static void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  static void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  // The first value takes the highest bit: true, false, true gives A0. Nine values take two bytes,
  // the unused low bits staying zero.
  static std::string bits(const std::vector<bool>& values) {
    std::string out((values.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
  }
  static void put_property(std::string& out, std::uint8_t id, const std::string& body) {
    out += static_cast<char>(id);
    put_number(out, body.size());
    out += body;
  }

  // Keeps the order in which bytes() joins the data, so sizes and CRCs match their places. The
  // pointers hold until items_ changes.
  std::vector<const Item*> with_data() const {
    std::vector<const Item*> out;
    for (const auto& item : items_) {
      if (item.has_data) out.push_back(&item);
    }
    return out;
  }

  void put_streams(std::string& out, std::uint64_t packed_size) const {
    const auto data = with_data();
    out += '\x04';
    out += '\x06';
    put_number(out, lies_.pack_position.value_or(0));
    put_number(out, 1);
    out += '\x09';
    put_number(out, lies_.pack_size.value_or(packed_size));
    out += '\0';
    out += "\x07\x0B";
    put_number(out, lies_.folder_count.value_or(1));
    out += '\0';
    out += '\x01';                                    // one coder
    out += static_cast<char>(coder_id_.size());       // simple, with an id of that many bytes
    out += coder_id_;
    out += '\x0C';
    put_number(out, lies_.unpack_size.value_or(packed_size));
    out += '\0';
    out += "\x08\x0D";
    put_number(out, lies_.substream_count.value_or(data.size()));
    out += '\x09';
    // The last size is left out, as readers derive it from the folder's total: for 5, 3 and 4
    // bytes, 5 and 3 are written and 12 - 8 leaves 4.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) put_number(out, data[i]->data.size());
    out += "\x0A\x01";
    for (const auto* item : data) put_u32(out, crc(item->data));
    out += '\0';
    out += '\0';
  }

  void put_files(std::string& out) const {
    out += '\x05';
    put_number(out, lies_.file_count.value_or(items_.size()));
    std::vector<bool> empty_stream, empty_file, anti;
    for (const auto& item : items_) {
      empty_stream.push_back(!item.has_data);
      // The next two vectors have one bit per item without a stream, not per item. For a file with
      // data, a folder and an anti item, empty_stream is 0,1,1 but anti is 0,1.
      if (item.has_data) continue;
      empty_file.push_back(!item.is_dir && !item.is_anti);
      anti.push_back(item.is_anti);
    }
    put_property(out, 0x0E, bits(empty_stream));
    put_property(out, 0x0F, bits(empty_file));
    put_property(out, 0x10, bits(anti));
    std::string names(1, '\0');
    for (const auto& item : items_) {
      // Each byte becomes one UTF-16LE unit with a zero high byte, which is right for ASCII names.
      for (const char c : item.name) names += std::string{c, '\0'};
      names += std::string(2, '\0');
    }
    put_property(out, 0x11, names);
    std::string attributes = "\x01";
    attributes += '\0';
    for (const auto& item : items_) put_u32(attributes, item.attributes.value_or(0x20));
    put_property(out, 0x15, attributes);
    out += '\0';
  }

  std::string make_header(std::uint64_t packed_size) const {
    std::string out = "\x01";
    // With no data the streams section is left out entirely, and lies about packs, folders or
    // substreams have no effect.
    if (!with_data().empty()) put_streams(out, packed_size);
    put_files(out);
    out += '\0';
    return out;
  }

  std::vector<Item> items_;
  Lies lies_;
  std::string coder_id_{std::string(1, '\0')};
};

}  // namespace kovra::testing
