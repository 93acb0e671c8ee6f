#include "core/services/checksums.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <variant>

#include "core/base/le_bytes.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/task_team.hpp"
#include "core/base/text.hpp"
#include "core/crypto/blake3.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/selection.hpp"
#include "core/services/file_list.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

// A worker with threads to spare reads this many pieces per thread in one round, side by side,
// then hashes the round: enough for BLAKE3's tree to keep every thread busy. A round is never
// larger than kMaxRoundPieces pieces, whatever thread count was asked for.
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kMaxRoundPieces = 64;
// Rounds smaller than this go through the digests one after another.
constexpr std::size_t kSideBySideBytes = 256 * 1024;

// One algorithm's running digest.
class RunningDigest {
 public:
  explicit RunningDigest(HashAlgorithm algorithm) : algorithm_(algorithm) {
    switch (algorithm) {
      case HashAlgorithm::Sha256: state_.emplace<Hasher>(HashFunction::sha256); break;
      case HashAlgorithm::Sha512: state_.emplace<Hasher>(HashFunction::sha512); break;
      case HashAlgorithm::Sha3_256: state_.emplace<Hasher>(HashFunction::sha3_256); break;
      case HashAlgorithm::Blake3: break;
    }
  }

  void update(std::span<const std::byte> data, TaskTeam& team) {
    if (auto* blake = std::get_if<Blake3>(&state_)) {
      blake->update(data, team);
    } else {
      std::get<Hasher>(state_).update(data);
    }
  }

  // The BLAKE3 state when this digest is one, else null.
  Blake3* blake3() { return std::get_if<Blake3>(&state_); }

  std::string hex() {
    std::vector<std::byte> digest(hash_digest_size(algorithm_));
    if (auto* blake = std::get_if<Blake3>(&state_)) {
      blake->finish(digest);
    } else {
      std::get<Hasher>(state_).finish(digest);
    }
    return hex_lower(bytes_text(digest));
  }

 private:
  HashAlgorithm algorithm_;
  std::variant<Blake3, Hasher> state_;
};

// Every digest over one round; several digests side by side on the team when the round is
// worth a hand-over.
void update_all(std::vector<RunningDigest>& digests, std::span<const std::byte> data, TaskTeam& team) {
  if (digests.size() == 1 || data.size() < kSideBySideBytes) {
    for (RunningDigest& digest : digests) digest.update(data, team);
    return;
  }
  team.run(digests.size(), [&](std::size_t i) { digests[i].update(data, team); });
}

FileDigests failed(std::error_code error) {
  FileDigests result;
  result.error = system_error_text(error) + " (" + std::to_string(error.value()) + ")";
  return result;
}

// A FIFO or a device has no end to reach (opening a FIFO alone waits for a writer): only files
// are read. A path that cannot be looked at goes on to the open, whose error names the cause.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path) {
  if (!is_special_file(path)) return std::nullopt;
  return std::string(kNotRegularFileToHash);
}

// Reads one round into the buffer: all its pieces side by side at their offsets when
// `at_offsets`, else one piece from the file's position. The count is short only at the end of
// the data; pieces behind a short one are not counted, as if the file ended there (the next
// round reads on from there).
IoResult<std::size_t> read_round(File& file, std::uint64_t offset, std::span<std::byte> buffer, bool at_offsets,
                                 TaskTeam& team) {
  if (!at_offsets) return file.read(buffer.first(std::min(buffer.size(), kChecksumReadSize)));
  const std::size_t pieces = buffer.size() / kChecksumReadSize;
  std::vector<IoResult<std::size_t>> got(pieces, std::size_t{0});
  team.run(pieces, [&](std::size_t i) {
    got[i] = file.read_at(offset + i * kChecksumReadSize, buffer.subspan(i * kChecksumReadSize, kChecksumReadSize));
  });
  std::size_t total = 0;
  for (const auto& piece : got) {
    if (!piece) return std::unexpected(piece.error());
    total += *piece;
    if (*piece < kChecksumReadSize) break;
  }
  return total;
}

// Reads at offsets only a file large enough to fill more than one piece; pipes and devices
// (size 0) are read from their position.
bool reads_at_offsets(File& file, std::span<const std::byte> buffer) {
  if (buffer.size() <= kChecksumReadSize) return false;
  const auto size = file.size();
  return size && *size > kChecksumReadSize;
}

// The rounds of a BLAKE3 digest alone: each piece is hashed by the thread that read it, while it
// is still in its cache, since BLAKE3 needs no pass over the round in order. A failed read ends
// the data there and is then the file's error.
IoResult<std::uint64_t> read_into_blake3(File& file, std::span<std::byte> buffer, Blake3& hasher, TaskTeam& team) {
  std::uint64_t size = 0;
  std::mutex lock;
  std::optional<std::error_code> error;
  const Blake3::Fill fill = [&](std::uint64_t offset, std::span<std::byte> piece) -> std::size_t {
    const auto got = file.read_at(size + offset, piece);
    if (got) return *got;
    const std::lock_guard guard(lock);
    if (!error) error = got.error();
    return 0;
  };
  for (;;) {
    const std::size_t taken = hasher.update_filled(buffer, kChecksumReadSize, team, fill);
    if (error) return std::unexpected(*error);
    if (taken == 0) return size;
    size += taken;
  }
}

FileDigests digest_one(const std::filesystem::path& path, std::span<const HashAlgorithm> algorithms,
                       std::span<std::byte> buffer, TaskTeam& team) {
  if (auto refusal = not_a_regular_file(path)) return {0, {}, std::move(refusal)};
  auto file = File::open(path, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
  if (!file) return failed(file.error());
  std::vector<RunningDigest> digests(algorithms.begin(), algorithms.end());
  const bool at_offsets = reads_at_offsets(*file, buffer);
  std::uint64_t size = 0;
  if (at_offsets && digests.size() == 1 && digests.front().blake3() != nullptr) {
    const auto read = read_into_blake3(*file, buffer, *digests.front().blake3(), team);
    if (!read) return failed(read.error());
    return {*read, {digests.front().hex()}, std::nullopt};
  }
  for (;;) {
    const auto got = read_round(*file, size, buffer, at_offsets, team);
    if (!got) return failed(got.error());
    if (*got == 0) break;
    update_all(digests, buffer.first(*got), team);
    size += *got;
  }
  FileDigests result;
  result.size = size;
  for (RunningDigest& digest : digests) result.digests.push_back(digest.hex());
  return result;
}

// The bytes of one round for a worker that has `threads` threads to itself.
std::size_t round_size(std::uint64_t threads) {
  if (threads <= 1) return kChecksumReadSize;
  return kChecksumReadSize * static_cast<std::size_t>(std::min<std::uint64_t>(threads * kPiecesPerThread, kMaxRoundPieces));
}

}  // namespace

bool is_special_file(const std::filesystem::path& path) {
  const auto metadata = read_item_metadata(path, LinkMode::follow);
  return metadata && metadata->special;
}

std::size_t hash_digest_size(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::Sha512 ? kSha512Size : kSha256Size;
}

std::string_view hash_algorithm_json_name(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Sha256: return "sha256";
    case HashAlgorithm::Sha512: return "sha512";
    case HashAlgorithm::Sha3_256: return "sha3_256";
    case HashAlgorithm::Blake3: return "blake3";
  }
  return "sha256";
}

std::vector<FileDigests> digest_files(std::span<const std::filesystem::path> files,
                                      std::span<const HashAlgorithm> algorithms, std::uint64_t threads) {
  std::vector<FileDigests> results(files.size());
  const std::uint64_t count = pipeline_worker_count(threads);
  const std::size_t workers = static_cast<std::size_t>(std::clamp<std::uint64_t>(files.size(), 1, count));
  const std::size_t round = round_size(count / workers);
  // One team for the whole job: the threads no file is left for help with the large ones.
  TaskTeam team(static_cast<std::size_t>(count));
  std::atomic<std::size_t> next{0};
  team.run(workers, [&](std::size_t) {
    std::vector<std::byte> buffer = zeroed_byte_vec(round);
    for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      results[i] = digest_one(files[i], algorithms, buffer, team);
    }
  });
  return results;
}

std::vector<FileHash> hash_files(const std::vector<std::filesystem::path>& paths,
                                 std::span<const HashAlgorithm> algorithms, std::uint64_t threads) {
  const std::vector<std::filesystem::path> files = expand_to_file_list(paths);
  std::vector<HashAlgorithm> all = {HashAlgorithm::Sha256};
  std::copy_if(algorithms.begin(), algorithms.end(), std::back_inserter(all),
               [](HashAlgorithm a) { return a != HashAlgorithm::Sha256; });
  std::vector<FileDigests> digests = digest_files(files, all, threads);
  std::vector<FileHash> results(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileHash& result = results[i];
    result.path = files[i];
    result.size = digests[i].size;
    result.error = std::move(digests[i].error);
    if (result.error) continue;
    result.sha256 = std::move(digests[i].digests.front());
    for (std::size_t a = 1; a < all.size(); ++a) {
      result.others.emplace_back(hash_algorithm_label(all[a]), std::move(digests[i].digests[a]));
    }
  }
  return results;
}

}  // namespace kovra
