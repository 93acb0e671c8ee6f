// One file entry of an opened own archive read into memory, for a look at it that writes
// nothing to disk. The entry's data frames are read in order from its first one, each checked,
// decrypted and decompressed as an extraction does it, and the whole is compared with the
// manifest's SHA-256 before a byte of it is handed out.
//
//   const Entry& entry = ...a file entry of opened->manifest...;
//   auto bytes = kvip_read_entry(*opened, entry);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/error.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/open.hpp"

namespace kovra {

// The buffer grows with the data actually read beyond this: a manifest's size alone never makes
// the reader take more.
inline constexpr std::size_t kEntryReadFirstReserve = 16 * 1024 * 1024;

// The entry must be a file entry of the archive's manifest; its size bounds what is read.
// Failures: the stream's Io errors, Corrupted "archiwum jest uciete" and the frame decoder's
// errors (kvip_decode_frame), Tampered "ramka jest nie na swoim miejscu" for a frame that is not
// the next data frame, Tampered "plik {path} jest dłuższy, niż podaje spis" for more data than
// the entry's size, Tampered "SHA-256 pliku {path} się nie zgadza".
Result<std::vector<std::byte>> kvip_read_entry(const OpenedArchive& archive, const Entry& entry);

}  // namespace kovra
