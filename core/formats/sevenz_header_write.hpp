// Writing the 7z header: the header database of the pack streams, folders, substreams and file
// records (the same structures the reader fills), the encoded header that points to a packed
// header database, and the signature header at the start of the archive.
//
//   std::vector<std::byte> raw = sevenz_encode_header(streams, entries);   // kHeader ...
//   // compress raw into a pack stream placed at the end of the pack streams, then:
//   std::vector<std::byte> next = sevenz_encode_packed_header(header_streams);  // kEncodedHeader
//   auto start = sevenz_encode_start_header({offset_of_next, next.size(), crc32(next)});
//
// The encoders write what they are given: every folder's bind pairs and pack streams must be
// consistent and the substream sizes and CRC-32 values must list every substream, folder by
// folder. Entries with data take the substreams in order; an entry without data is an empty
// stream (a folder, or an empty file when it is no directory). Folder CRC-32 values are written
// when set; substream CRC-32 values are always written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/formats/sevenz_header.hpp"

namespace kovra {

// Appends a number in the header's variable-length form (1 to 9 bytes).
void sevenz_put_number(std::vector<std::byte>& out, std::uint64_t value);

// The header database: kHeader, the main streams (omitted without folders), the file records.
// Pack offsets count from the archive's start; the first one must lie after the signature header.
std::vector<std::byte> sevenz_encode_header(const SevenZStreams& streams, std::span<const SevenZEntry> entries);

// The encoded header: kEncodedHeader and the streams of the packed header database (one folder
// with its CRC-32 set, no substreams).
std::vector<std::byte> sevenz_encode_packed_header(const SevenZStreams& streams);

// The 32 bytes at offset 0; the offset in `start` counts from the archive's start.
std::array<std::byte, kSevenZSignatureHeaderBytes> sevenz_encode_start_header(const SevenZStartHeader& start);

// What an archive written front to back holds so far: the entries, and the folders with the
// size of their pack streams, which lie one after the other from the signature header on.
// Entries are listed in the order they are added.
class SevenZLayout {
 public:
  // An entry without data: a folder, or an empty file.
  void add_entry(SevenZEntry entry);
  // A folder whose pack stream of `packed_size` bytes was just written, and its entries in
  // order: those with data (size and CRC-32 set) take its substreams, the others are empty.
  void add_folder(SevenZFolder folder, std::uint64_t packed_size, std::vector<SevenZEntry> entries);

  // Where the next pack stream starts, from the archive's start.
  std::uint64_t end_of_pack_streams() const { return end_; }
  std::size_t entry_count() const { return entries_.size(); }
  const std::vector<SevenZEntry>& entries() const { return entries_; }
  std::vector<std::byte> header() const;

 private:
  SevenZStreams streams_;
  std::vector<SevenZEntry> entries_;
  std::uint64_t end_ = kSevenZSignatureHeaderBytes;
};

}  // namespace kovra
