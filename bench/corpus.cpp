/*
 * Generates a folder tree of a little over 1 GiB and reports how many files and bytes it holds, or
 * counts a tree that already exists. All content comes from one seeded random stream, which the
 * text maker and the raw byte maker share. The order of the calls is therefore part of the result:
 * adding, removing or moving one file changes the bytes of those made after it. A write or
 * compression error ends the program.
 */
#include "bench/corpus.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/xorshift.hpp"
#include "core/codecs/zstd_codec.hpp"

namespace kovra {

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 20'000;
constexpr int kSmallPerFolder = 100;

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Prose and log lines from a vocabulary of a few thousand made-up words, common words far more
// often than rare ones: it compresses about as well as documents and logs do (3 to 4 times at
// zstd level 1), not as well as a repeated phrase would.
class TextMaker {
 public:
  // Keeps a reference to the caller's generator, which must outlive this object. Building the
  // words already draws from it.
  explicit TextMaker(Xorshift& random) : random_(random) {
    // Repeated letters come up more often: "a" stands here three times, "b" once.
    constexpr std::string_view kLetters = "aaabcdeeefghiiijklmnooopqrstuuuvwyz";
    for (int i = 0; i < 4096; ++i) {
      std::string word;
      // Gives lengths from 2 to 10.
      const std::uint64_t length = 2 + random_.next() % 9;
      for (std::uint64_t c = 0; c < length; ++c) word += kLetters[random_.next() % kLetters.size()];
      words_.push_back(std::move(word));
    }
  }

  std::string make(std::uint64_t size) {
    std::string out;
    // The last word can overshoot by at most 10 letters, 5 digits and a separator, so 64 spare
    // bytes avoid a reallocation.
    out.reserve(size + 64);
    std::uint64_t line = 0;
    while (out.size() < size) {
      // One draw serves three choices from different bits: the low 32 pick the word, those from 40
      // up decide on a number, those from 44 up give its value.
      const std::uint64_t draw = random_.next();
      // Skewed: the square of a uniform draw favours low word numbers.
      const std::uint64_t pick = ((draw & 0xFFFF) * ((draw >> 16) & 0xFFFF)) >> 20;
      // The product of the two 16-bit halves, shifted by 20, lies between 0 and 4,095. Two halves
      // of 0x8000 give word 1,024, not the middle one, 2,048.
      out += words_[pick % words_.size()];
      if ((draw >> 40) % 23 == 0) out += std::to_string((draw >> 44) % 100'000);
      out += (++line % 14 == 0) ? '\n' : ' ';
    }
    // Cuts to the exact size, if need be in the middle of a word.
    out.resize(size);
    return out;
  }

 private:
  Xorshift& random_;
  std::vector<std::string> words_;
};

// Each draw fills 8 bytes, lowest first, whatever the machine's byte order. For 10 bytes the
// second draw gives 2 and its rest is dropped.
std::string random_bytes(Xorshift& random, std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t at = 0; at < size; at += 8) {
    const std::uint64_t value = random.next();
    for (std::uint64_t i = 0; i < 8 && at + i < size; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  }
  return out;
}

// A .zst file of about `size` bytes: text compressed in 4 MiB pieces, one zstd frame each, as
// the zstd tool writes them.
std::string zstd_file(TextMaker& text, std::uint64_t size) {
  auto compressor = ZstdCompressor::create(3);
  const CancelFlag never{0};
  std::string out;
  // The limit applies to the compressed length, so the file ends up to one frame longer than
  // asked.
  while (out.size() < size) {
    const std::string piece = text.make(4 * kMiB);
    auto frame = zstd_compress_cancellable(*compressor, std::as_bytes(std::span(piece)), never);
    if (!frame) {
      std::fprintf(stderr, "zstd: %s\n", frame.error().message().c_str());
      std::exit(1);
    }
    out.append(reinterpret_cast<const char*>(frame->data()), frame->size());
  }
  return out;
}

}  // namespace

CorpusFigures make_corpus(const fs::path& root) {
  Xorshift random(0x6B6F7672615F6A6Full);
  TextMaker text(random);
  CorpusFigures figures;
  auto put = [&](const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    write_file(path, content);
    // Reached only after a successful write, since write_file ends the program otherwise.
    figures.bytes += content.size();
    ++figures.files;
  };
  for (int i = 0; i < 12; ++i) put(root / "dokumenty" / ("raport" + std::to_string(i) + ".txt"), text.make(32 * kMiB));
  for (int i = 0; i < 8; ++i) put(root / "skompresowane" / ("zrzut" + std::to_string(i) + ".log.zst"), zstd_file(text, 16 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "media" / ("nagranie" + std::to_string(i) + ".mp4"), random_bytes(random, 32 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "losowe" / ("obraz" + std::to_string(i) + ".bin"), random_bytes(random, 64 * kMiB));
  for (int i = 0; i < kSmallFiles; ++i) {
    // Sizes run from 256 to 16,383 bytes. The size is drawn in its own statement, before the
    // content, which fixes the order of the draws.
    const std::uint64_t size = 256 + random.next() % 16'128;
    // Folders hold 100 files each, so file 12,345 goes to folder 123. Every fourth file is random
    // data, the others are text.
    const fs::path name = root / "male" / std::to_string(i / kSmallPerFolder) / ("plik" + std::to_string(i) + (i % 4 == 0 ? ".dat" : ".txt"));
    put(name, i % 4 == 0 ? random_bytes(random, size) : text.make(size));
  }
  return figures;
}

CorpusFigures measure_corpus(const fs::path& root) {
  CorpusFigures figures;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    figures.bytes += item.file_size();
    ++figures.files;
  }
  return figures;
}

CorpusFigures ensure_corpus(const fs::path& root) {
  // An existing folder is counted as it stands, so the figures describe what is really there.
  if (fs::exists(root)) return measure_corpus(root);
  std::printf("generating the corpus in %s ...\n", root.c_str());
  std::fflush(stdout);
  return make_corpus(root);
}

}  // namespace kovra
