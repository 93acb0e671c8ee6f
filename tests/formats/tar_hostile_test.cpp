// Hostile and damaged TAR-family archives made in the test: each is refused, skipped or stopped
// as the extraction sink says, nothing is written outside the destination, a file beside the
// destination stays as it was, and no damaged copy ever extracts as if it were whole.
#include <gtest/gtest.h>

#include <fstream>
#include <zstd.h>

#include "core/base/text.hpp"
#include "core/formats/detect.hpp"
#include "core/formats/stream_read.hpp"
#include "core/jobs/listing.hpp"
#include "tests/support/format_samples.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::TarBuilder;
using testing::TarHeaderBlock;
using testing::tar_header;

constexpr std::string_view kSentinelText = "the user's own file";

struct Outcome {
  Result<ExtractReport> report;
  std::vector<std::string> tree;  // everything under the scratch folder afterwards
};

class TarHostileTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.file("sentinel.txt", kSentinelText); }

  void write(const std::string& name, std::span<const unsigned char> bytes) {
    std::ofstream(tree_.root() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write(const std::string& name, const std::vector<std::byte>& bytes) {
    write(name, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }

  // Extracts on both roads: listed first, then opened as unpack and verify open it (the members
  // found while extracting, the stream decoded once). Both must end alike, the same report or an
  // error of the same kind (damage inside a member's data is named by the member on the second
  // road, by "TAR" on the first), and when both succeed leave the same tree; what is left is the
  // second road's.
  Result<ExtractReport> extract(const std::string& name, const std::optional<std::filesystem::path>& destination,
                                const ExtractOptions& options = {}) {
    const auto listed_first = extract_on_road(list_archive_entries, name, destination, options);
    const auto listed_tree = testing::tree_of(tree_.root());
    if (destination) std::filesystem::remove_all(*destination);
    auto one_pass = extract_on_road(open_archive_for_extraction, name, destination, options);
    expect_same_outcome(listed_first, one_pass);
    if (listed_first && one_pass) {
      EXPECT_EQ(listed_tree, testing::tree_of(tree_.root()));
    }
    return one_pass;
  }

  using Road = Result<ArchiveContents> (*)(const std::filesystem::path&, const OpenSecrets&);
  Result<ExtractReport> extract_on_road(Road open, const std::string& name,
                                        const std::optional<std::filesystem::path>& destination,
                                        const ExtractOptions& options) {
    const auto opened = open(tree_.root() / name, {});
    if (!opened) return fail(opened.error());
    return extract_any_archive(*opened, destination, options, {}, cancel_);
  }

  static void expect_same_outcome(const Result<ExtractReport>& a, const Result<ExtractReport>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) {
      EXPECT_EQ(a.error().kind(), b.error().kind()) << a.error().message() << " / " << b.error().message();
      return;
    }
    EXPECT_EQ(a->files, b->files);
    EXPECT_EQ(a->dirs, b->dirs);
    EXPECT_EQ(a->bytes, b->bytes);
    EXPECT_EQ(a->verified, b->verified);
    EXPECT_EQ(a->links_skipped, b->links_skipped);
    EXPECT_EQ(a->unsafe_paths, b->unsafe_paths);
    EXPECT_EQ(a->suspicious, b->suspicious);
    EXPECT_EQ(a->skipped, b->skipped);
    EXPECT_EQ(a->renamed, b->renamed);
    EXPECT_EQ(a->warnings, b->warnings);
  }

  Outcome unpack(const std::vector<std::byte>& tar, const ExtractOptions& options = {}) {
    write("hostile.tar", tar);
    auto report = extract("hostile.tar", tree_.root() / "out", options);
    EXPECT_EQ(testing::contents(tree_.root() / "sentinel.txt"), kSentinelText);
    std::filesystem::remove(tree_.root() / "hostile.tar");
    auto tree = testing::tree_of(tree_.root());
    std::filesystem::remove_all(tree_.root() / "out");
    return {std::move(report), std::move(tree)};
  }

  testing::TempTree tree_{"tar-hostile"};
  const CancelFlag cancel_{0};
};

std::vector<std::byte> with_pax_path(std::string_view path) {
  return TarBuilder().pax({{"path", std::string(path)}}).file("harmless", "x").end().bytes();
}

TarHeaderBlock prefixed(std::string_view prefix, std::string_view name) {
  return tar_header(name, kTarTypeFile, 1, 0, {}, [&](TarHeaderBlock& block) { testing::put_text(block, kTarPrefix, prefix); });
}

TEST_F(TarHostileTest, UnsafeNamesFromEveryFieldAreRefused) {
  struct Case {
    std::string what;
    std::vector<std::byte> tar;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"header name", TarBuilder().file("../evil.txt", "x").end().bytes(), "../evil.txt"},
      {"ustar prefix", TarBuilder().block(prefixed("a/../..", "evil.txt")).data("x").end().bytes(), "a/../../evil.txt"},
      {"GNU long name", TarBuilder().gnu_long(kTarTypeGnuLongName, "/tmp/evil.txt").file("x", "x").end().bytes(),
       "/tmp/evil.txt"},
      {"pax drive", with_pax_path("C:\\evil.txt"), "C:/evil.txt"},
      {"pax UNC", with_pax_path("\\\\server\\share\\evil.txt"), "//server/share/evil.txt"},
      {"pax absolute", with_pax_path("/etc/evil"), "/etc/evil"},
      {"sparse name",
       TarBuilder().pax({{"GNU.sparse.size", "1"}, {"GNU.sparse.map", "0,1"}, {"GNU.sparse.name", "../../s"}})
           .file("GNUSparseFile.0/s", "x").end().bytes(),
       "../../s"},
      {"device name", TarBuilder().file("dir/CON.txt", "x").end().bytes(), "dir/CON.txt"},
      {"device name", TarBuilder().file("aux", "x").end().bytes(), "aux"},
      {"trailing dot", TarBuilder().file("x.", "x").end().bytes(), "x."},
      {"colon stream", TarBuilder().file("a:b", "x").end().bytes(), "a:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = unpack(c.tar);
    ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
    EXPECT_EQ(outcome.report->unsafe_paths, std::vector<std::string>{c.refused});
    EXPECT_EQ(outcome.report->files, 1u);
    EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "sentinel.txt"}));
  }
}

TEST_F(TarHostileTest, LinksAndDevicesAreNeverMadeAndNothingIsWrittenThroughThem) {
  const auto tar = TarBuilder()
                       .link("up", kTarTypeSymlink, "../..")
                       .file("up/evil.txt", "through the link?")
                       .link("hard", kTarTypeHardLink, "/etc/passwd")
                       .member("tty", kTarTypeCharDevice, {})
                       .member("disk", kTarTypeBlockDevice, {})
                       .member("pipe", kTarTypeFifo, {})
                       // The same inside a folder the extraction has made already.
                       .dir("d")
                       .link("d/up", kTarTypeSymlink, "../..")
                       .file("d/up/evil.txt", "through the link?")
                       .link("d/s", kTarTypeSymlink, "../../sentinel.txt")
                       .file("d/s", "over the link?")
                       .end()
                       .bytes();
  const auto outcome = unpack(tar);
  ASSERT_TRUE(outcome.report.has_value()) << outcome.report.error().message();
  EXPECT_EQ(outcome.report->links_skipped,
            (std::vector<std::string>{"up", "hard", "tty", "disk", "pipe", "d/up", "d/s"}));
  // Each file lands in a real folder or file of that name inside the destination.
  EXPECT_EQ(outcome.tree, (std::vector<std::string>{"out/", "out/d/", "out/d/s", "out/d/up/", "out/d/up/evil.txt",
                                                    "out/up/", "out/up/evil.txt", "sentinel.txt"}));
}

TEST_F(TarHostileTest, BombsAreStoppedInTheDataStreamItself) {
  ExtractOptions tight;
  tight.limits = {.ratio = 10, .floor_bytes = 64 * 1024, .max_entries = 5, .max_bytes = 0};
  const std::string zeros(200'000, '\0');
  struct Case {
    std::string what;
    std::string name;
    testing::Bytes bytes;
  };
  const auto plain = [](const std::vector<std::byte>& tar) {
    return testing::Bytes(reinterpret_cast<const unsigned char*>(tar.data()),
                          reinterpret_cast<const unsigned char*>(tar.data()) + tar.size());
  };
  const auto zeros_tar = plain(TarBuilder().file("z", zeros).end().bytes());
  const auto sparse_tar = plain(TarBuilder()
                                    .pax({{"GNU.sparse.size", "1000000000000"}, {"GNU.sparse.map", "0,1"}})
                                    .file("GNUSparseFile.0/s", "x")
                                    .end()
                                    .bytes());
  const auto hidden_tar = plain(TarBuilder().member("label", 'V', zeros).end().bytes());
  TarBuilder many;
  for (const char* name : {"d0", "d1", "d2", "d3", "d4", "d5"}) many.dir(name);
  const std::vector<Case> cases = {
      {"declared size", "a.tar.zst", testing::zstd(zeros_tar)},
      {"sparse holes", "a.tar.zst", testing::zstd(sparse_tar)},
      {"single stream", "z.gz", testing::gzip(testing::Bytes(zeros.begin(), zeros.end()))},
      {"data nobody extracts", "a.tar.xz", testing::xz(hidden_tar)},
      {"zeros after the end", "a.tar.bz2", testing::bzip2(testing::concat(plain(TarBuilder().end().bytes()),
                                                                          testing::Bytes(zeros.begin(), zeros.end())))},
      {"entries", "a.tar", plain(many.end().bytes())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.name, c.bytes);
    for (const auto& destination : {std::optional(tree_.root() / "out"), std::optional<std::filesystem::path>()}) {
      const auto report = extract(c.name, destination, tight);
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().kind(), ErrorKind::Limit) << report.error().message();
    }
    std::filesystem::remove(tree_.root() / c.name);
    // The file being written is gone (folders made before stay); nothing outside changed.
    for (const auto& name : testing::tree_of(tree_.root())) {
      EXPECT_TRUE(name == "sentinel.txt" || name == "out/" || name.starts_with("out/d")) << name;
    }
    std::filesystem::remove_all(tree_.root() / "out");
  }
}

// 100,000 copies of one empty file's header make 51 MB of TAR in a few KiB of bzip2: no data to
// count, but a file on disk each. The headers count against the ratio on their own, so the
// extraction stops before most of them are written, on either road.
TEST_F(TarHostileTest, HeadersAloneThatAreABombStopBeforeMostFilesAreWritten) {
  constexpr std::size_t kMembers = 100'000;
  const TarHeaderBlock header = tar_header("x", kTarTypeFile, 0);
  testing::Bytes tar;
  tar.reserve((kMembers + 2) * header.size());
  const auto* first = reinterpret_cast<const unsigned char*>(header.data());
  for (std::size_t at = 0; at < kMembers; ++at) tar.insert(tar.end(), first, first + header.size());
  tar.resize(tar.size() + 2 * header.size());
  write("headers.tar.bz2", testing::bzip2(tar));
  for (const auto& road : {list_archive_entries, open_archive_for_extraction}) {
    const auto opened = road(tree_.root() / "headers.tar.bz2", {});
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const auto report = extract_any_archive(*opened, tree_.root() / "out", {}, {}, cancel_);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Limit) << report.error().message();
    EXPECT_NE(report.error().message().find("stopien kompresji"), std::string::npos) << report.error().message();
    EXPECT_LT(testing::tree_of(tree_.root() / "out").size(), kMembers / 4);
    std::filesystem::remove_all(tree_.root() / "out");
  }
}

TEST_F(TarHostileTest, SizeFieldsThatLieOrOverflowAreDamage) {
  const auto overflowing = tar_header("big", kTarTypeFile, 0, 0, {}, [](TarHeaderBlock& block) {
    const auto size = writable_tar_field(block, kTarSize);
    std::fill(size.begin(), size.end(), std::byte{0xFF});
    size[0] = std::byte{0x80};  // base-256 past 64 bits
  });
  const std::vector<std::vector<std::byte>> cases = {
      TarBuilder().block(tar_header("short", kTarTypeFile, 10'000)).data("12345").end().bytes(),  // runs out
      TarBuilder().block(tar_header("long", kTarTypeFile, 2)).data(std::string(600, 'd')).end().bytes(),  // data read as a header
      TarBuilder().block(overflowing).end().bytes(),
      TarBuilder().pax({{"size", "99999999999999999999999"}}).file("p", "").end().bytes(),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto outcome = unpack(cases[i]);
    ASSERT_FALSE(outcome.report.has_value());
    EXPECT_EQ(outcome.report.error().kind(), ErrorKind::Corrupted) << outcome.report.error().message();
  }
}

testing::Bytes bytes_of(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()};
}

// What other readers let pass and that loses nothing extracts every member on both roads, with
// the same notes; where the TAR itself is not whole the archive stays damaged.
TEST_F(TarHostileTest, LenientReadsExtractEveryMemberWithTheirNotes) {
  const auto members = TarBuilder().file("caf\xE9.txt", "one").file("caf\xE8.txt", "two");
  const auto whole = bytes_of(TarBuilder(members).end().bytes());
  const auto no_end = bytes_of(members.bytes());
  const auto garbage = testing::text_bytes("garbage after the stream\n");
  const std::string legacy = "stronie kodowej Windows-1252";
  const std::string trailing = "pominieto nieznane dane za koncem skompresowanego strumienia";
  struct Case {
    std::string name;
    testing::Bytes bytes;
    std::vector<std::string> notes;  // each found in one warning, in this order
  };
  const std::vector<Case> cases = {
      {"no-end.tar", no_end, {"brak znacznika konca", legacy}},
      {"no-end.tar.gz", testing::gzip(no_end), {"brak znacznika konca", legacy}},
      {"garbage.tgz", testing::concat(testing::gzip(whole), garbage), {trailing, legacy}},
      {"garbage.tbz", testing::concat(testing::bzip2(whole), garbage), {trailing, legacy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    const auto report = extract(c.name, tree_.root() / "out");
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->files, 2u);
    EXPECT_EQ(testing::contents(tree_.root() / "out" / path_from_utf8("caf\u00E9.txt")), "one");
    EXPECT_EQ(testing::contents(tree_.root() / "out" / path_from_utf8("caf\u00E8.txt")), "two");
    ASSERT_EQ(report->warnings.size(), c.notes.size()) << ::testing::PrintToString(report->warnings);
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_NE(report->warnings[i].find(c.notes[i]), std::string::npos) << report->warnings[i];
    }
    std::filesystem::remove_all(tree_.root() / "out");
    std::filesystem::remove(tree_.root() / c.name);
  }
  const std::vector<Case> damaged = {
      // The stream ends before the TAR's end: what follows it is no end marker.
      {"cut-then-garbage.tgz", testing::concat(testing::gzip(no_end), garbage), {}},
      // A second gzip member that is broken is damage, not trailing data.
      {"broken-member.tgz", testing::concat(testing::gzip(whole), testing::text_bytes("\x1F\x8B broken")), {}},
      // Cut inside a member's data.
      {"cut.tar", testing::Bytes(whole.begin(), whole.begin() + 512 + 2), {}},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    const auto report = extract(c.name, std::nullopt);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Corrupted) << report.error().message();
  }
}

std::vector<std::byte> decompressed(const std::filesystem::path& path) {
  auto format = detect_archive_format(path);
  auto stream = open_decompressing_reader(path, format.value());
  std::vector<std::byte> out;
  std::array<std::byte, 4096> piece{};
  for (auto got = (*stream)->read(piece); got && *got > 0; got = (*stream)->read(piece)) {
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return out;
}

testing::Bytes zstd_with_checksum(const testing::Bytes& data) {
  testing::Bytes out(ZSTD_compressBound(data.size()));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  out.resize(ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size()));
  ZSTD_freeCCtx(context);
  return out;
}

// Cuts and flipped bits all through a small compressed TAR: each copy fails to list or fails its
// test, and none crashes. A flip passes only where the format has room that changes nothing (an
// unused header bit, a Huffman code no symbol uses, padding bits): then the data must be exactly
// the original. (The gzip header's time and system bytes are checked by nothing, the tools
// included: flips start after them.)
TEST_F(TarHostileTest, DamagedCompressedCopiesNeverPass) {
  const auto tar = TarBuilder().dir("d").file("d/a.txt", "alpha beta gamma").file("b.bin", std::string(3000, 'b')).end().bytes();
  const testing::Bytes raw(reinterpret_cast<const unsigned char*>(tar.data()),
                           reinterpret_cast<const unsigned char*>(tar.data()) + tar.size());
  struct Case {
    std::string name;
    testing::Bytes bytes;
    std::size_t unchecked_head;
  };
  const std::vector<Case> cases = {
      {"a.tar.gz", testing::gzip(raw), 10},
      {"a.tar.bz2", testing::bzip2(raw), 0},
      {"a.tar.xz", testing::xz(raw), 0},
      {"a.tar.zst", zstd_with_checksum(raw), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    ASSERT_TRUE(extract(c.name, std::nullopt).has_value());
    // Steps keep the run short under Wine; the flipped bit moves with the byte.
    for (std::size_t cut = 1; cut < c.bytes.size(); cut += 7) {
      write(c.name, std::span(c.bytes).first(cut));
      const auto report = extract(c.name, std::nullopt);
      EXPECT_FALSE(report.has_value()) << "cut at " << cut;
    }
    for (std::size_t at = c.unchecked_head; at < c.bytes.size(); at += 2) {
      auto flipped = c.bytes;
      flipped[at] ^= static_cast<unsigned char>(1u << (at / 2 % 8));
      write(c.name, flipped);
      if (extract(c.name, std::nullopt)) {
        EXPECT_EQ(decompressed(tree_.root() / c.name), tar) << "flip at " << at;
      }
    }
    std::filesystem::remove(tree_.root() / c.name);
  }
}

}  // namespace
}  // namespace kovra
