// The whole job, measured beside the tools people compare us with: pack, test and extract a
// generated corpus of more than 1 GiB (text, already-compressed files, random data and 20,000
// small files) into an own archive at levels fast and normal with suites aes256 and cascade3,
// and the same corpus with `tar -cf - | zstd -T0` at the matching zstd level (1, 6) and with
// `7z a -mhe=on -p…` (-mx=1, -mx=5), in one run on one machine; and the extraction of the corpus
// as .tar.zst and .tar.gz by Kovra's TAR reader beside `zstd -dc | tar -x`, `tar -xzf` and
// `pigz -dc | tar -x` (--only tar-read for these rows alone); ZIP (--only zip): `pack --format
// zip` plain and with AES-256 at levels fast and normal, tested and extracted by Kovra's reader,
// beside `7z a -tzip -mmt` (-mx=1, -mx=5; -mem=AES256 -p…) with `7z t` and `7z x`;
// and the test and extraction of the corpus as a solid 7z, as a 7z of 16 MiB blocks, through
// BCJ2 and as PPMd by Kovra's 7z reader beside `7z t` and `7z x` (--only sevenz-read, or one of
// them by its level: --only 7z-ppmd); and `pack --format 7z` at levels
// fast, normal and max, plain and with a password and hidden names, beside `7z a -t7z -mmt=on`
// (-mx=1, -mx=5, -mx=9; -mhe=on -p…) (--only sevenz-write).
//
// Every operation runs once to warm the page cache and the allocator (its time is dropped), then
// --runs times; the best of those is reported, so what another process on the machine does
// during one run counts as little as possible. Before every run the dirty pages of earlier runs
// are written out (sync) and the archive a pack is about to write is deleted, neither timed, so
// that no run pays for its predecessor. Everything reads from and writes to the page cache of the
// same file system; the own pack includes its flush of the archive to the device,
// as every pack job does. Argon2id runs at its smallest (8 KiB, 1 pass, 1 lane), so that key
// derivation is not what is measured: the figures are the data path's. The row "kovra aes256
// argon2" is the whole command a person runs instead: level fast with the default Argon2id
// (256 MiB, 3 passes, 4 lanes), which each of its operations derives once (--only kovra-argon2 for
// this row alone). For the own rows the
// most memory the process held at once during each operation is given as well.
//
//   kovra_whole_job [--corpus DIR] [--runs N] [--kind small] [--only kovra,zstd,7z,tar-read,zip,sevenz-read,sevenz-write,7z-ppmd,...]
//                   [--levels fast,normal,max]
//
// --corpus keeps the generated corpus in DIR (made when missing) for the next run; without it
// the corpus lives in a temporary folder that is removed at the end. --kind small measures the
// corpus of 13,020 files of up to 256 KiB (about 489 MB) instead. --levels limits the ZIP
// and 7z writer groups to those levels.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/job_corpus.hpp"
#include "core/base/text.hpp"
#include "core/jobs/listing.hpp"
#include "core/jobs/pack.hpp"
#include "core/kvip/extract.hpp"
#include "core/system/memory.hpp"

namespace kovra {
namespace {

using namespace job_bench;

constexpr std::string_view kPassword = "haslo do pomiaru";

// ---- The contenders ----------------------------------------------------------------------------

struct Row {
  Row(std::string tool_name, std::string level_name) : tool(std::move(tool_name)), level(std::move(level_name)) {}
  std::string tool;
  std::string level;  // "fast" or "normal", the level the comparison is made at
  double pack = 0, test = 0, extract = 0;
  std::uint64_t archive_bytes = 0;
  std::string detail;  // where the own pack's time went, in its best run
  PeakMemory pack_memory, test_memory, extract_memory;  // Kovra's readers and writers of other formats
  std::optional<std::array<std::uint64_t, 3>> own_memory;  // the own format's, each operation alone
};

SecretBuffer password() { return secret_from_slice(std::as_bytes(std::span(kPassword))); }

std::string kovra_name(CompressionLevel level, CipherSuite suite) {
  return "kovra-" + std::string(compression_level_name(level)) + "-" + std::string(cipher_suite_name(suite));
}

// The key derivation of the data path's rows, and of the whole command's.
constexpr Argon2Params kMinimalArgon2{8, 1, 1};

PackOptions kovra_pack_options(CompressionLevel level, CipherSuite suite, const Argon2Params& kdf) {
  PackOptions options;
  options.level = level;
  options.suite = suite;
  options.password = password();
  options.kdf = kdf;
  options.overwrite = true;
  return options;
}

bool report_failure(const char* what, const CoreError& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.message().c_str());
  return false;
}

bool kovra_pack(const fs::path& corpus, const fs::path& archive, const PackOptions& options,
                const ProgressCallback& progress) {
  const CancelFlag cancel{0};
  auto packed = run_pack_job({corpus}, archive, options, progress, cancel);
  return packed ? true : report_failure("pack", packed.error());
}

// Tests the archive without a destination, else extracts it there; every file must verify.
bool kovra_extract(const fs::path& archive, const std::optional<fs::path>& into) {
  const CancelFlag cancel{0};
  auto opened = kvip_open_archive(archive, password(), {});
  if (!opened) return report_failure("open", opened.error());
  auto done = kvip_extract_parallel(*opened, into, 0, ConflictMode::rename, ignore_progress(), cancel);
  if (!done) return report_failure(into ? "extract" : "test", done.error());
  if (done->verified != done->files || !done->mismatched.empty()) {
    std::fprintf(stderr, "extraction verified %llu of %llu files\n", static_cast<unsigned long long>(done->verified),
                 static_cast<unsigned long long>(done->files));
    return false;
  }
  return true;
}

// The most memory one own operation holds, measured alone in a fresh process of this program
// (see own_memory_child): in this process, what earlier operations left in the heap would count
// as the next one's, as it would not in a kovra-cli that does one job.
std::uint64_t own_memory(const std::string& operation, CompressionLevel level, CipherSuite suite, bool default_kdf,
                         const fs::path& corpus, const fs::path& archive, const fs::path& destination) {
  const std::string command = quoted(fs::read_symlink("/proc/self/exe")) + " --own-memory " + operation + " " +
                              std::string(compression_level_name(level)) + " " +
                              std::string(cipher_suite_name(suite)) + " " + (default_kdf ? "argon2" : "minimal") +
                              " " + quoted(corpus) + " " + quoted(archive) + " " + quoted(destination);
  std::FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return 0;
  unsigned long long mib = 0;
  if (std::fscanf(child, "%llu", &mib) != 1) mib = 0;
  return ::pclose(child) == 0 ? mib : 0;
}

// --own-memory OPERATION LEVEL SUITE KDF CORPUS ARCHIVE DESTINATION (KDF: minimal or argon2): packs the corpus into the
// archive, tests the archive or extracts it into the destination, and prints the process's peak
// resident MiB.
int own_memory_child(char** argv) {
  const std::string_view operation = argv[2];
  const auto level = parse_level_name(argv[3]);
  const auto suite = cipher_suite_from_name(argv[4]);
  if (!level || !suite) return 2;
  const Argon2Params kdf = std::string_view(argv[5]) == "argon2" ? kDefaultPackArgon2 : kMinimalArgon2;
  const fs::path corpus = argv[6], archive = argv[7], destination = argv[8];
  bool done = false;
  if (operation == "pack") {
    done = kovra_pack(corpus, archive, kovra_pack_options(*level, *suite, kdf), ignore_progress());
  } else if (operation == "test") {
    done = kovra_extract(archive, std::nullopt);
  } else if (operation == "extract") {
    done = kovra_extract(archive, destination);
  }
  if (!done) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(PeakMemory::process_high_water_mib()));
  return 0;
}

Row measure_kovra(const Setup& setup, CompressionLevel level, CipherSuite suite, bool default_kdf) {
  Row row("kovra " + std::string(cipher_suite_name(suite)) + (default_kdf ? " argon2" : ""),
          std::string(compression_level_name(level)));
  const fs::path archive = setup.work / "korpus.kvip";
  const fs::path destination = setup.work / "kovra-out";
  const PackOptions options = kovra_pack_options(level, suite, default_kdf ? kDefaultPackArgon2 : kMinimalArgon2);
  // Where the time of a pack goes: collecting and keys, the data frames, then the manifest, the
  // flush to the device and the commit.
  Clock::time_point first_frame, finishing;
  auto phases = [&](const Progress& progress) {
    if (progress.phase == ProgressPhase::Packing && first_frame == Clock::time_point{}) first_frame = Clock::now();
    if (progress.phase == ProgressPhase::Finishing) finishing = Clock::now();
  };
  double best = -1;
  row.pack = best_seconds(setup.runs, [&] { remove_tree(archive); }, [&] {
    first_frame = {};
    const auto start = Clock::now();
    if (!kovra_pack(setup.corpus, archive, options, phases)) return false;
    const auto end = Clock::now();
    const double taken = std::chrono::duration<double>(end - start).count();
    if (best < 0 || taken < best) {
      best = taken;
      char text[128];
      std::snprintf(text, sizeof text, "setup %.2f s, frames %.2f s, manifest+flush+commit %.2f s",
                    std::chrono::duration<double>(first_frame - start).count(),
                    std::chrono::duration<double>(finishing - first_frame).count(),
                    std::chrono::duration<double>(end - finishing).count());
      row.detail = text;
    }
    return true;
  }, nothing);
  row.archive_bytes = file_bytes(archive);
  row.test = best_seconds(setup.runs, nothing, [&] { return kovra_extract(archive, std::nullopt); }, nothing);
  row.extract = best_seconds(setup.runs, nothing, [&] { return kovra_extract(archive, destination); },
                             [&] { remove_tree(destination); });
  const fs::path memory_archive = setup.work / "korpus-pamiec.kvip";
  row.own_memory = {own_memory("pack", level, suite, default_kdf, setup.corpus, memory_archive, destination),
                    own_memory("test", level, suite, default_kdf, setup.corpus, archive, destination),
                    own_memory("extract", level, suite, default_kdf, setup.corpus, archive, destination)};
  remove_tree(memory_archive);
  remove_tree(destination);
  remove_tree(archive);
  return row;
}

// The shell commands that pack the corpus into `archive`, test it and extract it into
// `destination`, for a tool measured beside ours.
struct ToolCommands {
  std::string pack, test, extract;
};

Row measure_tool(const Setup& setup, Row row, const fs::path& archive, const fs::path& destination,
                 const ToolCommands& commands) {
  row.pack = best_seconds(setup.runs, [&] { remove_tree(archive); }, [&] { return shell(commands.pack); }, nothing);
  row.archive_bytes = file_bytes(archive);
  row.test = best_seconds(setup.runs, nothing, [&] { return shell(commands.test); }, nothing);
  row.extract = best_seconds(setup.runs, nothing, [&] { return shell(commands.extract); },
                             [&] { remove_tree(destination); });
  remove_tree(archive);
  return row;
}

Row measure_tar_zstd(const Setup& setup, int zstd_level, std::string level_name) {
  const fs::path archive = setup.work / "korpus.tar.zst";
  const fs::path destination = setup.work / "zstd-out";
  const std::string source = "-C " + quoted(setup.corpus.parent_path()) + " " + quoted(setup.corpus.filename());
  const std::string level = std::to_string(zstd_level);
  return measure_tool(setup, Row("tar | zstd -T0 -" + level, std::move(level_name)), archive, destination,
                      {"tar -cf - " + source + " | zstd -q -f -T0 -" + level + " -o " + quoted(archive),
                       "zstd -q -dc " + quoted(archive) + " | tar -tf - >/dev/null",
                       "mkdir -p " + quoted(destination) + " && zstd -q -dc " + quoted(archive) + " | tar -xf - -C " +
                           quoted(destination)});
}

Row measure_7z(const Setup& setup, int mx, std::string level_name) {
  const fs::path archive = setup.work / "korpus.7z";
  const fs::path destination = setup.work / "7z-out";
  const std::string quiet = " -bd -bso0 -bsp0 -p'" + std::string(kPassword) + "'";
  const std::string level = std::to_string(mx);
  return measure_tool(setup, Row("7z -mhe=on -p -mx=" + level, std::move(level_name)), archive, destination,
                      {"cd " + quoted(setup.corpus.parent_path()) + " && 7z a" + quiet + " -mhe=on -mx=" + level + " " +
                           quoted(archive) + " " + quoted(setup.corpus.filename()),
                       "7z t" + quiet + " " + quoted(archive),
                       "7z x" + quiet + " -y -o" + quoted(destination) + " " + quoted(archive)});
}

// Opens an archive of another format as the command line does for unpack and verify, then
// extracts it through the extraction driver (tests it without a destination); false after
// printing the error.
bool open_and_extract(const fs::path& archive, const OpenSecrets& secrets, const std::optional<fs::path>& into,
                      const CancelFlag& cancel) {
  const auto opened = open_archive_for_extraction(archive, secrets);
  if (!opened) return std::fprintf(stderr, "open: %s\n", opened.error().message().c_str()) < 0;
  const auto done = extract_any_archive(*opened, into, {}, ignore_progress(), cancel);
  if (!done) return std::fprintf(stderr, "extract: %s\n", done.error().message().c_str()) < 0;
  return true;
}

// Extraction of a .tar.zst and a .tar.gz made by the tools: Kovra's TAR reader (opened as the
// command line opens it for unpack and verify, then the extraction driver through the sink, every
// file hashed, the stream decoded once) beside `zstd -dc | tar -x`, `tar -xzf`
// and, where installed, `pigz -dc | tar -x`. The level column names the archive; the tools' rows
// named "tar ..." are the base of the comparison.
Row measure_kovra_reader(const Setup& setup, const fs::path& archive, std::string level_name, double pack_seconds,
                         const std::string& reader) {
  Row row("kovra (" + reader + ")", std::move(level_name));
  row.pack = pack_seconds;
  row.archive_bytes = file_bytes(archive);
  const fs::path destination = setup.work / "kovra-tar-out";
  const CancelFlag cancel{0};
  auto extract = [&](const std::optional<fs::path>& into) { return open_and_extract(archive, {}, into, cancel); };
  row.test = best_seconds(setup.runs, nothing, row.test_memory.around([&] { return extract(std::nullopt); }), nothing);
  row.extract = best_seconds(setup.runs, nothing, row.extract_memory.around([&] { return extract(destination); }),
                             [&] { remove_tree(destination); });
  row.detail = reader;
  return row;
}

std::vector<Row> measure_tar_reading(const Setup& setup) {
  std::vector<Row> rows;
  const std::string source = "-C " + quoted(setup.corpus.parent_path()) + " " + quoted(setup.corpus.filename());
  const fs::path destination = setup.work / "tar-out";
  const std::string into = "mkdir -p " + quoted(destination) + " && ";
  const fs::path zst = setup.work / "korpus.tar.zst";
  const fs::path gz = setup.work / "korpus.tar.gz";
  const bool pigz = shell("command -v pigz >/dev/null");
  Row zstd_row("tar -x (zstd -dc)", "tar.zst");
  zstd_row.pack = best_seconds(1, nothing, [&] {
    return shell("tar -cf - " + source + " | zstd -q -f -T0 -1 -o " + quoted(zst));
  }, nothing);
  zstd_row.archive_bytes = file_bytes(zst);
  zstd_row.test = best_seconds(setup.runs, nothing, [&] { return shell("zstd -q -dc " + quoted(zst) + " | tar -tf - >/dev/null"); }, nothing);
  zstd_row.extract = best_seconds(setup.runs, nothing, [&] {
    return shell(into + "zstd -q -dc " + quoted(zst) + " | tar -xf - -C " + quoted(destination));
  }, [&] { remove_tree(destination); });
  rows.push_back(zstd_row);
  rows.push_back(measure_kovra_reader(setup, zst, "tar.zst", zstd_row.pack, "TAR reader"));
  Row gzip_row("tar -xzf", "tar.gz");
  gzip_row.pack = best_seconds(1, nothing, [&] {
    return shell("tar -cf - " + source + " | " + (pigz ? "pigz -1" : "gzip -1") + " > " + quoted(gz));
  }, nothing);
  gzip_row.archive_bytes = file_bytes(gz);
  gzip_row.test = best_seconds(setup.runs, nothing, [&] { return shell("tar -tzf " + quoted(gz) + " >/dev/null"); }, nothing);
  gzip_row.extract = best_seconds(setup.runs, nothing, [&] { return shell(into + "tar -xzf " + quoted(gz) + " -C " + quoted(destination)); },
                                  [&] { remove_tree(destination); });
  rows.push_back(gzip_row);
  if (pigz) {
    Row pigz_row("pigz -dc | tar -x", "tar.gz");
    pigz_row.pack = gzip_row.pack;
    pigz_row.archive_bytes = gzip_row.archive_bytes;
    pigz_row.test = best_seconds(setup.runs, nothing, [&] { return shell("pigz -dc " + quoted(gz) + " | tar -tf - >/dev/null"); }, nothing);
    pigz_row.extract = best_seconds(setup.runs, nothing, [&] {
      return shell(into + "pigz -dc " + quoted(gz) + " | tar -xf - -C " + quoted(destination));
    }, [&] { remove_tree(destination); });
    rows.push_back(pigz_row);
  }
  rows.push_back(measure_kovra_reader(setup, gz, "tar.gz", gzip_row.pack, "TAR reader"));
  remove_tree(zst);
  remove_tree(gz);
  return rows;
}

// ZIP: the pack job's ZIP writer and the ZIP reader beside 7-Zip's ZIP, at the same level and
// with the same encryption. The level column ("zip1", "zip1-aes", ...) pairs each Kovra row with
// its 7-Zip row, the base of the comparison.
// The pack job writing `format` and Kovra's reader testing and extracting it.
Row measure_kovra_written(const Setup& setup, ArchiveFormat format, CompressionLevel level, bool aes, Row row,
                          const char* detail) {
  const std::string extension = format == ArchiveFormat::Zip ? ".zip" : ".7z";
  const fs::path archive = setup.work / ("korpus" + extension);
  const fs::path destination = setup.work / "kovra-written-out";
  const CancelFlag cancel{0};
  PackOptions options;
  options.format = format;
  options.level = level;
  if (aes) options.password = password();
  options.hide_names = aes && format == ArchiveFormat::SevenZ;
  options.overwrite = true;
  row.pack = best_seconds(setup.runs, [&] { remove_tree(archive); }, row.pack_memory.around([&] {
    auto packed = run_pack_job({setup.corpus}, archive, options, ignore_progress(), cancel);
    if (!packed) return std::fprintf(stderr, "pack: %s\n", packed.error().message().c_str()) < 0;
    return true;
  }), nothing);
  row.archive_bytes = file_bytes(archive);
  OpenSecrets secrets;
  if (aes) secrets.password = password();
  auto extract = [&](const std::optional<fs::path>& into) { return open_and_extract(archive, secrets, into, cancel); };
  row.test = best_seconds(setup.runs, nothing, row.test_memory.around([&] { return extract(std::nullopt); }), nothing);
  row.extract = best_seconds(setup.runs, nothing, row.extract_memory.around([&] { return extract(destination); }),
                             [&] { remove_tree(destination); });
  row.detail = detail;
  remove_tree(archive);
  return row;
}

Row measure_kovra_zip(const Setup& setup, CompressionLevel level, bool aes, std::string level_name) {
  return measure_kovra_written(setup, ArchiveFormat::Zip, level, aes, Row("kovra zip", std::move(level_name)),
                               aes ? "ZIP AES-256" : "ZIP");
}

Row measure_7z_zip(const Setup& setup, int mx, bool aes, std::string level_name) {
  const fs::path archive = setup.work / "korpus-7z.zip";
  const fs::path destination = setup.work / "7z-zip-out";
  const std::string level = std::to_string(mx);
  const std::string secret = aes ? " -mem=AES256 -p'" + std::string(kPassword) + "'" : "";
  const std::string quiet = " -bd -bso0 -bsp0";
  return measure_tool(setup, Row("7z a -tzip -mmt -mx=" + level + (aes ? " AES" : ""), std::move(level_name)), archive,
                      destination,
                      {"cd " + quoted(setup.corpus.parent_path()) + " && 7z a" + quiet + " -tzip -mmt -mx=" + level + secret +
                           " " + quoted(archive) + " " + quoted(setup.corpus.filename()),
                       "7z t" + quiet + secret + " " + quoted(archive),
                       "7z x" + quiet + secret + " -y -o" + quoted(destination) + " " + quoted(archive)});
}

bool level_wanted(const std::set<std::string>& levels, CompressionLevel level) {
  return levels.contains(std::string(compression_level_name(level)));
}

std::vector<Row> measure_zip(const Setup& setup, const std::set<std::string>& levels) {
  std::vector<Row> rows;
  for (const auto& [level, mx] : {std::pair{CompressionLevel::Fast, 1}, std::pair{CompressionLevel::Normal, 5}}) {
    if (!level_wanted(levels, level)) continue;
    for (const bool aes : {false, true}) {
      const std::string name = "zip" + std::to_string(mx) + (aes ? "-aes" : "");
      rows.push_back(measure_7z_zip(setup, mx, aes, name));
      rows.push_back(measure_kovra_zip(setup, level, aes, name));
    }
  }
  return rows;
}

// 7z: the pack job's 7z writer beside `7z a -mmt=on` at the matching level, with a password
// both with the names hidden (-mhe=on). The level column ("7z-w1", "7z-w5-aes", ...) pairs the
// rows; 7-Zip's is the base.
Row measure_7z_written(const Setup& setup, int mx, bool aes, std::string level_name) {
  const fs::path archive = setup.work / "korpus-7z-a.7z";
  const fs::path destination = setup.work / "7z-a-out";
  const std::string level = std::to_string(mx);
  const std::string secret = aes ? " -mhe=on -p'" + std::string(kPassword) + "'" : "";
  const std::string quiet = " -bd -bso0 -bsp0";
  return measure_tool(setup, Row("7z a -t7z -mmt=on -mx=" + level + (aes ? " AES" : ""), std::move(level_name)), archive,
                      destination,
                      {"cd " + quoted(setup.corpus.parent_path()) + " && 7z a" + quiet + " -t7z -mmt=on -mx=" + level +
                           secret + " " + quoted(archive) + " " + quoted(setup.corpus.filename()),
                       "7z t" + quiet + secret + " " + quoted(archive),
                       "7z x" + quiet + secret + " -y -o" + quoted(destination) + " " + quoted(archive)});
}

std::vector<Row> measure_sevenz_writing(const Setup& setup, const std::set<std::string>& levels) {
  std::vector<Row> rows;
  for (const auto& [level, mx] : {std::pair{CompressionLevel::Fast, 1}, std::pair{CompressionLevel::Normal, 5},
                                  std::pair{CompressionLevel::Max, 9}}) {
    if (!level_wanted(levels, level)) continue;
    for (const bool aes : {false, true}) {
      const std::string name = "7z-w" + std::to_string(mx) + (aes ? "-aes" : "");
      rows.push_back(measure_7z_written(setup, mx, aes, name));
      rows.push_back(measure_kovra_written(setup, ArchiveFormat::SevenZ, level, aes, Row("kovra 7z", name),
                                           aes ? "7z AES-256 z ukrytymi nazwami" : "7z"));
    }
  }
  return rows;
}

// Test and extraction of 7z archives made by `7z a`: one solid LZMA2 block over the whole corpus,
// blocks of 16 MiB (-ms=16m), one solid block through BCJ2 (its main stream LZMA2, its call and
// jump streams LZMA), and one solid PPMd block (order 6, 16 MiB model, what -mx=5 gives PPMd),
// each by Kovra's 7z reader beside `7z t` and `7z x` of the same archive in the same run. The
// rows named "7z x" are the base of the comparison: test against `7z t`, extract against `7z x`.
constexpr std::array<std::pair<const char*, const char*>, 4> kSevenZReadRows = {{
    {"7z-solid", "-m0=LZMA2 -mx=5 -ms=on"},
    {"7z-blocks", "-m0=LZMA2 -mx=5 -ms=16m"},
    {"7z-bcj2", "-mf=BCJ2 -m0=LZMA2 -mx=5 -ms=on"},
    {"7z-ppmd", "-m0=PPMd:o=6:mem=16m -ms=on"},
}};

// `only` names "sevenz-read" for every row, or single rows by their level ("7z-ppmd").
bool sevenz_read_wanted(const std::set<std::string>& only, const char* level) {
  return only.contains("sevenz-read") || only.contains(level);
}

std::vector<Row> measure_sevenz_reading(const Setup& setup, const std::set<std::string>& only) {
  std::vector<Row> rows;
  const std::string quiet = " -bd -bso0 -bsp0";
  for (const auto& [level, switches] : kSevenZReadRows) {
    if (!sevenz_read_wanted(only, level)) continue;
    const fs::path archive = setup.work / (std::string("korpus-") + level + ".7z");
    const fs::path destination = setup.work / "7z-read-out";
    Row tool("7z x", level);
    tool.pack = best_seconds(1, nothing, [&] {
      return shell("cd " + quoted(setup.corpus.parent_path()) + " && 7z a" + quiet + " " + switches + " " +
                   quoted(archive) + " " + quoted(setup.corpus.filename()));
    }, nothing);
    tool.archive_bytes = file_bytes(archive);
    tool.test = best_seconds(setup.runs, nothing, [&] { return shell("7z t" + quiet + " " + quoted(archive)); }, nothing);
    tool.extract = best_seconds(setup.runs, nothing, [&] {
      return shell("7z x" + quiet + " -y -o" + quoted(destination) + " " + quoted(archive));
    }, [&] { remove_tree(destination); });
    rows.push_back(tool);
    rows.push_back(measure_kovra_reader(setup, archive, level, tool.pack, "7z reader"));
    remove_tree(archive);
  }
  return rows;
}

// ---- The table ---------------------------------------------------------------------------------

void print_table(const std::vector<Row>& rows, const CorpusFigures& corpus, int runs) {
  const double mib = static_cast<double>(corpus.bytes) / static_cast<double>(kMiB);
  std::printf("\ncorpus: %.1f MiB in %llu files; %s\n", mib,
              static_cast<unsigned long long>(corpus.files), timing_rule(runs));
  std::printf("%-28s %-6s %8s %8s %8s %8s %8s %8s %8s %6s  %-22s\n", "tool", "level", "pack s", "MiB/s", "test s",
              "MiB/s", "extr s", "MiB/s", "size MiB", "size", "vs tar|zstd (7z zip) pack/test/extr");
  for (const Row& row : rows) {
    const Row* base = nullptr;
    for (const Row& other : rows) {
      const bool tool_row =
          other.tool.starts_with("tar") || other.tool.starts_with("7z a -tzip") || other.tool.starts_with("7z a -t7z") ||
          other.tool == "7z x";
      if (other.level == row.level && tool_row) base = &other;
    }
    std::string versus = "-";
    if (base != nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2fx %.2fx %.2fx", row.pack / base->pack, row.test / base->test,
                    row.extract / base->extract);
      versus = text;
    }
    std::printf("%-28s %-6s %8.2f %8.0f %8.2f %8.0f %8.2f %8.0f %8.1f %5.1f%%  %-22s\n", row.tool.c_str(), row.level.c_str(),
                row.pack, mib / row.pack, row.test, mib / row.test, row.extract, mib / row.extract,
                static_cast<double>(row.archive_bytes) / static_cast<double>(kMiB),
                100.0 * static_cast<double>(row.archive_bytes) / static_cast<double>(corpus.bytes), versus.c_str());
  }
  for (const Row& row : rows) {
    if (row.detail.empty()) continue;
    const std::array<std::uint64_t, 3> memory =
        row.own_memory.value_or(std::array{row.pack_memory.mib(), row.test_memory.mib(), row.extract_memory.mib()});
    std::printf("%s %s pack: %s; peak resident MiB%s: pack %llu, test %llu, extract %llu\n", row.tool.c_str(),
                row.level.c_str(), row.detail.c_str(), row.own_memory ? " (each alone in a fresh process)" : "",
                static_cast<unsigned long long>(memory[0]), static_cast<unsigned long long>(memory[1]),
                static_cast<unsigned long long>(memory[2]));
  }
}

int run(int argc, char** argv) {
  if (argc == 9 && std::string_view(argv[1]) == "--own-memory") return own_memory_child(argv);
  JobOptions options;
  std::set<std::string> only = {"kovra", "zstd", "7z", "tar-read", "zip", "sevenz-read", "sevenz-write"};
  std::set<std::string> levels = {"fast", "normal", "max"};
  auto read_only = [&](std::string_view arg, const char* value) {
    if (arg == "--only") only = comma_list(value);
    if (arg == "--levels") levels = comma_list(value);
    return arg == "--only" || arg == "--levels";
  };
  if (!read_job_options(argc, argv, options, read_only)) {
    std::fprintf(stderr, "usage: %s [--corpus DIR] [--runs N] [--kind small] [--only kovra,zstd,7z,tar-read,zip,sevenz-read,sevenz-write,7z-ppmd,...]"
                 " [--levels fast,normal,max]\n",
                 argv[0]);
    return 2;
  }
  const Setup setup = start_job("kovra-whole-job", options);
  const CorpusFigures& corpus = setup.figures;

  // Every finished group prints the table so far: a long run cut short (a machine that gets
  // busy, a session that ends) still leaves the rows it measured.
  std::vector<Row> rows;
  auto group = [&](const char* name, const std::function<std::vector<Row>()>& measure) {
    std::printf("measuring %s ...\n", name);
    std::fflush(stdout);
    for (Row& row : measure()) rows.push_back(std::move(row));
    print_table(rows, corpus, setup.runs);
    std::fflush(stdout);
  };
  auto step = [&](const char* name, const std::function<Row()>& measure) {
    group(name, [&] { return std::vector<Row>{measure()}; });
  };
  if (only.contains("zstd")) {
    step("tar|zstd -1", [&] { return measure_tar_zstd(setup, 1, "fast"); });
    step("tar|zstd -6", [&] { return measure_tar_zstd(setup, 6, "normal"); });
  }
  {
    for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Normal}) {
      for (const CipherSuite suite : {CipherSuite::Aes256, CipherSuite::Cascade3}) {
        if (only.contains("kovra") || only.contains(kovra_name(level, suite))) {
          step("kovra", [&] { return measure_kovra(setup, level, suite, false); });
        }
      }
    }
    if (only.contains("kovra") || only.contains("kovra-argon2")) {
      step("kovra with the default Argon2id", [&] {
        return measure_kovra(setup, CompressionLevel::Fast, CipherSuite::Aes256, true);
      });
    }
  }
  if (only.contains("7z")) {
    step("7z -mx=1", [&] { return measure_7z(setup, 1, "fast"); });
    step("7z -mx=5", [&] { return measure_7z(setup, 5, "normal"); });
  }
  if (only.contains("tar-read")) group("the TAR reader", [&] { return measure_tar_reading(setup); });
  if (only.contains("zip")) group("ZIP", [&] { return measure_zip(setup, levels); });
  if (only.contains("sevenz-write")) group("the 7z writer", [&] { return measure_sevenz_writing(setup, levels); });
  if (std::ranges::any_of(kSevenZReadRows, [&](const auto& row) { return sevenz_read_wanted(only, row.first); })) {
    group("the 7z reader", [&] { return measure_sevenz_reading(setup, only); });
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.level < b.level; });
  print_table(rows, corpus, setup.runs);
  remove_tree(setup.scratch);
  return 0;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) {
  // The jobs run in this process, so they get the allocator kovra-cli gives them.
  kovra::keep_freed_memory_for_reuse();
  return kovra::run(argc, argv);
}
