// What the whole-job benchmarks share: the generated corpus of more than 1 GiB (text, already
// compressed files, random data and 20,000 small files, the same bytes on every machine), the
// timing rule (one warm-up run, then the best of the measured runs, each starting with no dirty
// pages) and the shell that runs the tools measured beside ours.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/xorshift.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/system/win.hpp"

namespace kovra::job_bench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::uint64_t kGiB = 1024 * kMiB;
inline constexpr int kSmallFiles = 20'000;
inline constexpr int kSmallPerFolder = 100;

// ---- The corpus ----------------------------------------------------------------------------------

inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline void write_file(const fs::path& path, std::string_view content) {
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
  explicit TextMaker(Xorshift& random) : random_(random) {
    constexpr std::string_view kLetters = "aaabcdeeefghiiijklmnooopqrstuuuvwyz";
    for (int i = 0; i < 4096; ++i) {
      std::string word;
      const std::uint64_t length = 2 + random_.next() % 9;
      for (std::uint64_t c = 0; c < length; ++c) word += kLetters[random_.next() % kLetters.size()];
      words_.push_back(std::move(word));
    }
  }

  std::string make(std::uint64_t size) {
    std::string out;
    out.reserve(size + 64);
    std::uint64_t line = 0;
    while (out.size() < size) {
      const std::uint64_t draw = random_.next();
      // Skewed: the square of a uniform draw favours low word numbers.
      const std::uint64_t pick = ((draw & 0xFFFF) * ((draw >> 16) & 0xFFFF)) >> 20;
      out += words_[pick % words_.size()];
      if ((draw >> 40) % 23 == 0) out += std::to_string((draw >> 44) % 100'000);
      out += (++line % 14 == 0) ? '\n' : ' ';
    }
    out.resize(size);
    return out;
  }

 private:
  Xorshift& random_;
  std::vector<std::string> words_;
};

inline std::string random_bytes(Xorshift& random, std::uint64_t size) {
  std::string out(size, '\0');
  for (std::uint64_t at = 0; at < size; at += 8) {
    const std::uint64_t value = random.next();
    for (std::uint64_t i = 0; i < 8 && at + i < size; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  }
  return out;
}

// A .zst file of about `size` bytes: text compressed in 4 MiB pieces, one zstd frame each, as
// the zstd tool writes them.
inline std::string zstd_file(TextMaker& text, std::uint64_t size) {
  auto compressor = ZstdCompressor::create(3);
  const CancelFlag never{0};
  std::string out;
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

struct CorpusFigures {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

inline CorpusFigures measure_corpus(const fs::path& root) {
  CorpusFigures figures;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    figures.bytes += item.file_size();
    ++figures.files;
  }
  return figures;
}

// The same bytes on every machine and every run.
inline CorpusFigures make_corpus(const fs::path& root) {
  Xorshift random(0x6B6F7672615F6A6Full);
  TextMaker text(random);
  CorpusFigures figures;
  auto put = [&](const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    write_file(path, content);
    figures.bytes += content.size();
    ++figures.files;
  };
  for (int i = 0; i < 12; ++i) put(root / "dokumenty" / ("raport" + std::to_string(i) + ".txt"), text.make(32 * kMiB));
  for (int i = 0; i < 8; ++i) put(root / "skompresowane" / ("zrzut" + std::to_string(i) + ".log.zst"), zstd_file(text, 16 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "media" / ("nagranie" + std::to_string(i) + ".mp4"), random_bytes(random, 32 * kMiB));
  for (int i = 0; i < 4; ++i) put(root / "losowe" / ("obraz" + std::to_string(i) + ".bin"), random_bytes(random, 64 * kMiB));
  for (int i = 0; i < kSmallFiles; ++i) {
    const std::uint64_t size = 256 + random.next() % 16'128;
    const fs::path name = root / "male" / std::to_string(i / kSmallPerFolder) / ("plik" + std::to_string(i) + (i % 4 == 0 ? ".dat" : ".txt"));
    put(name, i % 4 == 0 ? random_bytes(random, size) : text.make(size));
  }
  return figures;
}

// The other kind of corpus: about 489 MB in 13,020 files of 256 bytes to 256 KiB (sizes spread
// evenly on a log scale), documents and already-compressed pictures as a case file holds them,
// where the work per file weighs more than the bytes.
inline constexpr int kSmallCorpusFiles = 13'020;

inline CorpusFigures make_small_corpus(const fs::path& root) {
  Xorshift random(0x6B6F7672615F6D61ull);
  TextMaker text(random);
  CorpusFigures figures;
  for (int i = 0; i < kSmallCorpusFiles; ++i) {
    const double spread = static_cast<double>(random.next() % 1'000'000) / 1'000'000.0;
    const auto size = static_cast<std::uint64_t>(256.0 * std::pow(1024.0, spread));
    const bool picture = i % 6 == 0;
    const fs::path path = root / "akta" / std::to_string(i / kSmallPerFolder) /
                          ("dokument" + std::to_string(i) + (picture ? ".jpg" : ".txt"));
    fs::create_directories(path.parent_path());
    const std::string content = picture ? random_bytes(random, size) : text.make(size);
    write_file(path, content);
    figures.bytes += content.size();
    ++figures.files;
  }
  return figures;
}

// The mixed corpus of the side-by-side comparison, about 491 MB in some 13,000 files, taken
// partly from this system's own files (so its bytes differ from machine to machine): one
// 150 MB random file, the system's documentation as one .tar.gz, a copy of /usr/include (many
// small headers, some symbolic links), 5,000 small text files and one large text file that
// brings the whole to its size.
inline constexpr std::uint64_t kMixedCorpusBytes = 491'000'000;
inline constexpr int kMixedSmallTexts = 5'000;

inline CorpusFigures make_mixed_corpus(const fs::path& root) {
  Xorshift random(0x6B6F7672615F6D69ull);
  TextMaker text(random);
  fs::create_directories(root / "teksty");
  write_file(root / "losowy.bin", random_bytes(random, 150'000'000));
  const std::string into = "'" + root.string() + "'";
  if (!shell("tar -C /usr/share -cf - doc 2>/dev/null | gzip -6 > " + into + "/dokumentacja.tar.gz") ||
      !shell("cp -a /usr/include " + into + "/include")) {
    std::fprintf(stderr, "cannot copy the system's files into %s\n", root.c_str());
    std::exit(1);
  }
  for (int i = 0; i < kMixedSmallTexts; ++i) {
    const fs::path path =
        root / "teksty" / std::to_string(i / kSmallPerFolder) / ("notatka" + std::to_string(i) + ".txt");
    fs::create_directories(path.parent_path());
    write_file(path, text.make(256 + random.next() % 16'128));
  }
  CorpusFigures figures = measure_corpus(root);
  const std::uint64_t rest = figures.bytes < kMixedCorpusBytes ? kMixedCorpusBytes - figures.bytes : 0;
  const std::uint64_t large = std::max<std::uint64_t>(rest, 16 * kMiB);
  write_file(root / "duzy-tekst.txt", text.make(large));
  figures.bytes += large;
  ++figures.files;
  return figures;
}

enum class CorpusKind : std::uint8_t { large, small, mixed };

// The folder a kind of corpus is kept in, and the least it must hold.
inline const char* corpus_folder(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::small: return "korpus-maly";
    case CorpusKind::mixed: return "korpus-mieszany";
    case CorpusKind::large: break;
  }
  return "korpus";
}

inline std::uint64_t corpus_least_bytes(CorpusKind kind) {
  return kind == CorpusKind::large ? kGiB : 400 * kMiB;
}

inline CorpusFigures make_corpus_of(CorpusKind kind, const fs::path& root) {
  switch (kind) {
    case CorpusKind::small: return make_small_corpus(root);
    case CorpusKind::mixed: return make_mixed_corpus(root);
    case CorpusKind::large: break;
  }
  return make_corpus(root);
}

// The corpus: kept in `kept`/korpus (korpus-maly, korpus-mieszany for the other kinds) when
// given (made there when missing), else made in `scratch`. Exits when it holds less than its kind should.
inline fs::path prepare_corpus(CorpusKind kind, const std::optional<fs::path>& kept, const fs::path& scratch,
                               CorpusFigures& figures) {
  const fs::path corpus = (kept ? *kept : scratch) / corpus_folder(kind);
  if (fs::exists(corpus)) {
    figures = measure_corpus(corpus);
  } else {
    std::printf("generating the corpus in %s ...\n", corpus.c_str());
    std::fflush(stdout);
    figures = make_corpus_of(kind, corpus);
  }
  if (figures.bytes < corpus_least_bytes(kind)) {
    std::fprintf(stderr, "the corpus holds less than its kind should\n");
    std::exit(1);
  }
  return corpus;
}

// ---- One run of a benchmark ----------------------------------------------------------------------

// What every whole-job benchmark takes from its command line: --corpus DIR keeps the generated
// corpus in DIR (made when missing) for the next run, --runs N measures each operation N times
// (0: once, without the warm-up), --kind small takes the corpus of small files instead, --kind
// mixed the mixed one.
struct JobOptions {
  std::optional<fs::path> kept_corpus;
  int runs = 1;
  CorpusKind kind = CorpusKind::large;
};

inline std::optional<CorpusKind> kind_named(std::string_view name) {
  if (name == "small") return CorpusKind::small;
  if (name == "mixed") return CorpusKind::mixed;
  if (name == "large") return CorpusKind::large;
  return std::nullopt;
}

// Reads the common options and hands any other one (its name and the value after it) to
// `other`, which says whether it knew it. False on an option nobody knows or a missing value.
inline bool read_job_options(int argc, char** argv, JobOptions& options,
                             const std::function<bool(std::string_view, const char*)>& other) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--corpus") {
      options.kept_corpus = fs::absolute(value);
    } else if (arg == "--runs") {
      options.runs = std::max(0, std::atoi(value));
    } else if (arg == "--kind" && kind_named(value)) {
      options.kind = *kind_named(value);
    } else if (!other(arg, value)) {
      return false;
    }
  }
  return true;
}

// The folders of one run: a fresh scratch folder under the system's temporary folder (removed
// at the end), the work folder in it, and the corpus.
struct Setup {
  fs::path scratch;
  fs::path corpus;
  fs::path work;
  int runs = 1;
  CorpusFigures figures;
};

inline Setup start_job(std::string_view name, const JobOptions& options) {
  std::array<std::byte, 8> random{};
  (void)fill_random(random);
  Setup setup;
  setup.scratch = fs::temp_directory_path() / (std::string(name) + "-" + hex_lower(bytes_text(random)));
  setup.work = setup.scratch / "praca";
  fs::create_directories(setup.work);
  setup.corpus = prepare_corpus(options.kind, options.kept_corpus, setup.scratch, setup.figures);
  setup.runs = options.runs;
  return setup;
}

// The items of a comma-separated list.
inline std::set<std::string> comma_list(const char* text) {
  std::set<std::string> items;
  std::stringstream list{std::string(text)};
  for (std::string item; std::getline(list, item, ',');) items.insert(item);
  return items;
}

// ---- Timing ----------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Every run starts with no dirty pages waiting for the device, so that one run does not pay for
// the writes of the one before it.
inline double seconds_of(const std::function<bool()>& operation) {
  ::sync();
  const auto start = Clock::now();
  if (!operation()) {
    std::fprintf(stderr, "an operation failed; stopping\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One warm-up run, then the best of `runs`; `before` and `after` (not timed) run before and
// after every run. With `runs` 0 the one run is timed and kept: for the operations that take
// minutes, where the page cache is warm from the rows before and a second pass doubles the wait.
inline double best_seconds(int runs, const std::function<void()>& before, const std::function<bool()>& operation,
                    const std::function<void()>& after) {
  if (runs == 0) {
    before();
    const double taken = seconds_of(operation);
    after();
    return taken;
  }
  double best = 0;
  for (int run = 0; run <= runs; ++run) {
    before();
    const double taken = seconds_of(operation);
    after();
    if (run == 1 || (run > 1 && taken < best)) best = taken;
  }
  return best;
}

inline void nothing() {}

// How the figures of a table were taken, for its heading.
inline const char* timing_rule(int runs) {
  return runs == 0 ? "one run each, no warm-up" : "best of the measured runs after one warm-up";
}

// The most memory the process held at once (resident, MiB) while an operation ran. Freed heap is
// handed back and the kernel's high-water mark reset first, so an earlier operation does not
// count; what the process holds anyway (the program, the corpus list) does.
class PeakMemory {
 public:
  std::function<bool()> around(const std::function<bool()>& operation) {
    return [this, operation] {
      ::malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const bool done = operation();
      mib_ = std::max(mib_, high_water_mib());
      return done;
    };
  }
  std::uint64_t mib() const { return mib_; }
  // The most this process has held since it started, or since the last operation measured.
  static std::uint64_t process_high_water_mib() { return high_water_mib(); }

 private:
  static std::uint64_t high_water_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) / 1024;
    }
    return 0;
  }

  std::uint64_t mib_ = 0;
};

// ---- Files and the shell ------------------------------------------------------------------------

inline void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }


inline std::uint64_t file_bytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace kovra::job_bench
