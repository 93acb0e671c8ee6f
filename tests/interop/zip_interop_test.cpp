// ZIP archives made by the real tools (Info-ZIP zip with and without ZipCrypto, symbolic links
// and a stub in front; 7-Zip with each AES strength and method; bsdtar plain and encrypted;
// Python's zipfile with each method and ZIP64 records) listed, tested and extracted by Kovra and
// compared with their sources byte for byte. Native only: under Wine none of the tools exists.
#include <gtest/gtest.h>

#include "core/disk/sink.hpp"
#include "core/jobs/listing.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_sources.hpp"

namespace kovra {
namespace {

using testing::run_shell;

// The tests put this into shell commands without quotes, so it must stay free of spaces and
// characters that the shell interprets.
constexpr std::string_view kPassword = "tajne-haslo";

// Each test makes its archives from the folder src in a temporary tree of its own, using real
// tools, then reads them back through the same listing and extraction calls that are checked here.
// Archive names are relative to the root of that tree.
class ZipInteropTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies need no platform check of
  // their own.
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "zip, 7z, bsdtar and Python run natively only";
    testing::make_zip_sources(tree_);
  }

  // Running in the root of the tree makes the stored names start with src/. The tool's output is
  // thrown away, so a failure shows just the command. The assertion leaves this helper, not the
  // test that called it.
  void sh(const std::string& command) {
    ASSERT_EQ(run_shell("cd " + testing::quoted(tree_.root()) + " && (" + command + ") >/dev/null 2>&1"), 0) << command;
  }

  // Returns the error instead of asserting, because several tests expect the listing itself to
  // fail and look at its kind.
  Result<ArchiveContents> list(const std::string& archive, std::optional<std::string_view> password) {
    OpenSecrets secrets;
    if (password) secrets.password = testing::test_password(*password);
    return list_archive_entries(tree_.at(archive), secrets);
  }

  void expect_same_files(const std::string& copy, bool times) { testing::expect_same_zip_sources(tree_, copy, times); }

  // Lists, tests and extracts the archive and compares what came out with the sources.
  void expect_round_trip(const std::string& archive, std::optional<std::string_view> password, bool times = true) {
    SCOPED_TRACE(archive);
    const auto listed = list(archive, password);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), ArchiveFormat::Zip);
    // Without a destination the call tests the archive; the second call below, with one, extracts
    // it. Both work from the same listing.
    const auto tested = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    // The number is the same for every archive of src, whichever tool made it, so a test may
    // rewrite a source file before its round trip but not add one.
    EXPECT_EQ(tested->verified, 4u);
    // The folder is named after the archive, so several round trips in one test don't extract over
    // each other.
    const std::string copy = "out-" + archive;
    const auto report = extract_any_archive(*listed, tree_.at(copy), {}, {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    expect_same_files(copy, times);
  }

  testing::TempTree tree_{"zip-interop"};
  // Stays zero, so no extraction here is cancelled.
  const CancelFlag cancel_{0};
};

TEST_F(ZipInteropTest, InfoZipArchivesReadByteForByte) {
  // With -X zip leaves out its extra fields with Unix times, so the comparison of times has to
  // hold with the DOS time of the header alone. The two archives below keep those fields.
  sh("zip -r -X zip-deflate.zip src");
  sh("zip -r -0 zip-store.zip src");
  sh("zip -r -P " + std::string(kPassword) + " zip-crypto.zip src");
  expect_round_trip("zip-deflate.zip", std::nullopt);
  expect_round_trip("zip-store.zip", std::nullopt);
  expect_round_trip("zip-crypto.zip", kPassword);
  // The round trip keeps its listing to itself, so the archive is listed again to see what the
  // user is told about the old encryption: its name and exactly one warning.
  const auto listed = list("zip-crypto.zip", kPassword);
  ASSERT_TRUE(listed.has_value());
  const auto& listing = std::get<ArchiveListing>(*listed);
  EXPECT_EQ(listing.protection, "ZipCrypto (przestarzałe, łamliwe)");
  ASSERT_EQ(listing.warnings.size(), 1u);
  // The wrong password is already refused by the listing, before anything is extracted.
  EXPECT_EQ(list("zip-crypto.zip", "zle-haslo").error().kind(), ErrorKind::WrongPassword);
}

TEST_F(ZipInteropTest, SymbolicLinksAreListedAndSkipped) {
  // With -y zip stores the link itself instead of the file it points to. The link is removed again
  // once the archive is written, so src is left as it was.
  sh("ln -s plain.txt src/link && zip -r -y links.zip src && rm src/link");
  const auto listed = list("links.zip", std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const auto report = extract_any_archive(*listed, tree_.at("out"), {}, {}, cancel_);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  // A skipped link is no error: the extraction succeeds and reports the name of the link.
  EXPECT_EQ(report->links_skipped, std::vector<std::string>{"src/link"});
  // symlink_status does not follow links, so even a link whose target is missing would be found
  // here.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree_.at("out/src/link"))));
}

TEST_F(ZipInteropTest, ArchivesBehindAStubReadWithAndWithoutAdjustedOffsets) {
  // The stub is 40,002 bytes long: the two letters MZ and 40,000 random bytes.
  sh("zip -r -q inner.zip src && printf MZ > stub.bin && head -c 40000 /dev/urandom >> stub.bin");
  // The offsets in this copy still count from the start of inner.zip, so each is 40,002 too small
  // for the joined file and the reader has to make up the difference. In the copy below, zip -A
  // has rewritten them to count from the start of the stub.
  sh("cat stub.bin inner.zip > stub-plain.zip");
  sh("cat stub.bin inner.zip > stub-adjusted.zip && zip -A stub-adjusted.zip");
  expect_round_trip("stub-plain.zip", std::nullopt);
  expect_round_trip("stub-adjusted.zip", std::nullopt);
}

TEST_F(ZipInteropTest, SevenZipAesOfEveryStrengthAndItsMethods) {
  // Strengths and methods are varied separately, not combined: three encrypted archives with the
  // default method, then six unencrypted ones.
  for (const std::string strength : {"AES128", "AES192", "AES256"}) {
    const std::string name = "7z-" + strength + ".zip";
    sh("7z a -tzip -mem=" + strength + " -p" + std::string(kPassword) + " " + name + " src");
    expect_round_trip(name, kPassword);
    // Dereferencing the result relies on the same archive having just been listed with this
    // password in the round trip.
    EXPECT_EQ(std::get<ArchiveListing>(*list(name, kPassword)).protection, "ZIP AES");
    EXPECT_EQ(list(name, "zle-haslo").error().kind(), ErrorKind::WrongPassword);
  }
  for (const std::string method : {"Deflate", "Deflate64", "BZip2", "LZMA", "XZ", "Copy"}) {
    const std::string name = "7z-" + method + ".zip";
    sh("7z a -tzip -mm=" + method + " " + name + " src");
    expect_round_trip(name, std::nullopt);
  }
}

// PPMd at every level (orders 4 to 16, both restoration methods), at the extremes of order and
// model size, and encrypted: byte for byte; a cut or damaged copy never passes.
TEST_F(ZipInteropTest, PpmdOfEveryLevelRoundTrips) {
  std::string text;
  for (std::uint64_t i = 0; text.size() < 3'000'000; ++i) text += "wpis " + std::to_string(i * 7919 % 100003) + " dowod\n";
  tree_.file("src/plain.txt", text);  // fills the smaller models, so they restart or cut off
  for (const std::string switches : {"-mx=1", "-mx=3", "-mx=5", "-mx=7", "-mx=9", "-mm=PPMd:o=2:mem=1m",
                                     "-mm=PPMd:o=16:mem=1m", "-mm=PPMd:o=16:mem=256m"}) {
    SCOPED_TRACE(switches);
    const std::string name = "ppmd" + switches + ".zip";
    // The -mx switches set just a level, so the method has to be named beside them; the -mm
    // switches already name PPMd together with its order and memory.
    const std::string method = switches.starts_with("-mm=") ? "" : " -mm=PPMd";
    // The name contains the switch, with its equals signs and colons, and is therefore quoted. The
    // first one, ppmd-mx=1.zip, is used again below.
    sh("7z a -tzip" + method + " " + switches + " " + testing::quoted(name) + " src");
    expect_round_trip(name, std::nullopt);
  }
  sh("7z a -tzip -mm=PPMd -mem=AES256 -p" + std::string(kPassword) + " ppmd-aes.zip src");
  expect_round_trip("ppmd-aes.zip", kPassword);
  const std::string whole = testing::contents(tree_.at("ppmd-mx=1.zip"));
  // The step is a little more than a 97th of the size, so there are at most 97 cuts, and the added
  // 1 keeps it above zero. With 970,000 bytes it is 10,001, and the cuts fall at 1, 10002, 20003
  // and so on up to 960097.
  for (std::size_t cut = 1; cut < whole.size(); cut += whole.size() / 97 + 1) {
    tree_.file("cut.zip", whole.substr(0, cut));
    const auto listed = list("cut.zip", std::nullopt);
    // A copy that can't even be listed counts as refused. One that still lists must fail when its
    // data is tested.
    if (!listed) continue;
    EXPECT_FALSE(extract_any_archive(*listed, std::nullopt, {}, {}, cancel_).has_value()) << "cut at " << cut;
  }
}

TEST_F(ZipInteropTest, BsdtarArchivesPlainAndEncrypted) {
  sh("bsdtar --format zip -cf bsdtar.zip src");
  // The passphrase on the command line keeps bsdtar from asking for it, which would stall an
  // unattended run.
  sh("bsdtar --format zip --options zip:encryption=aes256 --passphrase " + std::string(kPassword) + " -cf bsdtar-aes.zip src");
  sh("bsdtar --format zip --options zip:encryption=zipcrypt --passphrase " + std::string(kPassword) +
     " -cf bsdtar-zipcrypto.zip src");
  expect_round_trip("bsdtar.zip", std::nullopt);
  expect_round_trip("bsdtar-aes.zip", kPassword);
  expect_round_trip("bsdtar-zipcrypto.zip", kPassword);
}

TEST_F(ZipInteropTest, PythonZipfileOfEveryMethodAndZip64) {
  const std::string script = testing::quoted(tree_.at("make.py"));
  // The arguments are the output file, the method and, optionally, a third one whose text doesn't
  // matter: its presence alone makes zipfile write ZIP64 records for these small files.
  testing::write_whole_file(tree_.at("make.py"), R"(import os, sys, zipfile
method = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED,
          "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}[sys.argv[2]]
# An existing file (a marker in front) is kept and the archive written after it.
output = open(sys.argv[1], "r+b" if os.path.exists(sys.argv[1]) else "wb")
output.seek(0, os.SEEK_END)
with zipfile.ZipFile(output, "w", method) as archive:
    for root, dirs, files in os.walk("src"):
        for name in dirs:
            archive.write(os.path.join(root, name))
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as source, archive.open(path, "w", force_zip64=len(sys.argv) > 3) as entry:
                entry.write(source.read())
)");
  for (const std::string method : {"stored", "deflated", "bzip2", "lzma"}) {
    sh("/usr/bin/python3 " + script + " py-" + method + ".zip " + method);
    // Entries that the script opens by name alone don't take over the modification time of the
    // source file, so times are left out of the comparison for all archives made by it.
    expect_round_trip("py-" + method + ".zip", std::nullopt, false);
  }
  sh("/usr/bin/python3 " + script + " py-zip64.zip deflated zip64");
  expect_round_trip("py-zip64.zip", std::nullopt, false);
  // The marker of a split archive that came out whole, before the first local header: the
  // offsets count it.
  testing::write_whole_file(tree_.at("py-marker.zip"), "PK00");
  // The script finds the four marker bytes in place and appends, so the first local header starts
  // at offset 4 and the directory says 4 as well. A reader that took the marker for a stub and
  // shifted the offsets would miss it.
  sh("/usr/bin/python3 " + script + " py-marker.zip deflated");
  expect_round_trip("py-marker.zip", std::nullopt, false);
}

TEST_F(ZipInteropTest, FlippedBytesAreTamperedInAesAndACrcErrorInPlainEntries) {
  // Copy stores the file without compression, so the damage below hits file data directly and not
  // the structure of a compressed stream, which could fail in other ways.
  sh("7z a -tzip -mm=Copy -mem=AES256 -p" + std::string(kPassword) + " aes.zip src/data/binary.bin");
  sh("7z a -tzip -mm=Copy plain.zip src/data/binary.bin");
  // Inside the data of the one entry: past its local header, well before the directory.
  for (const auto& [archive, kind] : {std::pair{"aes.zip", ErrorKind::Tampered}, std::pair{"plain.zip", ErrorKind::Corrupted}}) {
    SCOPED_TRACE(archive);
    // conv=notrunc keeps the rest of the archive behind the overwritten place; without it dd would
    // cut the file there and the test would check a truncated archive instead.
    sh(std::string("printf '\\x55' | dd of=") + archive + " bs=1 seek=5000 conv=notrunc");
    const auto listed = list(archive, kPassword);
    // Listing still succeeds because the headers and the directory are intact; the damage shows
    // when the data is read.
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto report = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), kind) << report.error().message();
  }
}

TEST_F(ZipInteropTest, TheProgramAnswersAWrongPasswordWithExitCode2) {
  sh("7z a -tzip -mem=AES256 -p" + std::string(kPassword) + " aes.zip src");
  const auto dir = tree_.at("");
  // Sends the password through standard input, where the line end closes it, so it doesn't appear
  // among the arguments.
  const auto run = [&](const std::string& command, std::string_view password) {
    return testing::run_cli(dir, command + " " + testing::quoted(tree_.at("aes.zip")) + " --password-stdin", password);
  };
  // Listing must refuse the wrong password just as verifying does, with the same exit code.
  EXPECT_EQ(run("list", "zle\n").exit_code, 2);
  EXPECT_EQ(run("verify", "zle\n").exit_code, 2);
  const auto verified = run("verify", std::string(kPassword) + "\n");
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  // Unpacking needs a destination, so it can't go through the helper above.
  const auto unpacked = testing::run_cli(dir, "unpack " + testing::quoted(tree_.at("aes.zip")) + " -d " +
                                                  testing::quoted(tree_.at("cli-out")) + " --password-stdin",
                                         std::string(kPassword) + "\n");
  EXPECT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;
  expect_same_files("cli-out", true);
}

// Writes a ZIP of entries described in Python (name and data, and optionally the method with the
// packed data, flags, the creating host, extras and a local header that stores another name).
constexpr std::string_view kZipMaker = R"(import lzma, struct, subprocess, zlib
def unicode_path(header_name, name):
    data = bytes([1]) + struct.pack("<I", zlib.crc32(header_name)) + name.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data
def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
def write(path, entries):
    out, central = bytearray(), bytearray()
    for e in entries:
        plain, method = e["data"], e.get("method", 0)
        packed = e.get("packed", plain)
        crc, flags, extra = zlib.crc32(plain), e.get("flags", 0), e.get("extra", b"")
        local_name, local_extra = e.get("local_name", e["name"]), e.get("local_extra", extra)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, e.get("local_flags", flags), method, 0, 0x21, crc,
                           len(packed), len(plain), len(local_name), len(local_extra)) + local_name + local_extra + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.get("made_by", 0x031E), 63, flags, method, 0, 0x21,
                               crc, len(packed), len(plain), len(e["name"]), len(extra), 0, 0, 0, 0o100644 << 16,
                               offset) + e["name"] + extra
    directory = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), directory, 0)
    open(path, "wb").write(out)
)";

// For archives with headers that the usual tools don't write. It inherits the skip, the temporary
// tree and the helpers of the base fixture, and adds a Python step that builds the file from its
// records.
class ZipMadeInPythonTest : public ZipInteropTest {
 protected:
  // Runs `body` after the maker's functions; returns the listing of the archive it wrote.
  Result<ArchiveContents> make(const std::string& archive, const std::string& body) {
    // The body follows the maker in one script, so it can use the maker's functions and imports
    // directly. Each call replaces the script of the call before.
    testing::write_whole_file(tree_.at("make.py"), std::string(kZipMaker) + body);
    // The archive name is passed as the script's argument, but most bodies write to a name of
    // their own, which must then be the same as this one. A failing script is recorded and the
    // listing is still returned.
    EXPECT_EQ(run_shell("cd " + testing::quoted(tree_.root()) + " && /usr/bin/python3 make.py " + archive), 0);
    return list(archive, std::nullopt);
  }

  // Looks just at the files named by the caller; additional ones in the destination go unnoticed.
  void expect_extracted(const Result<ArchiveContents>& listed, const std::string& out,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto report = extract_any_archive(*listed, tree_.at(out), {}, {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    for (const auto& [name, data] : files) EXPECT_EQ(testing::contents(tree_.at(out + "/" + name)), data) << name;
  }
};

TEST_F(ZipMadeInPythonTest, XzAndZstandardEntriesRead) {
  // The maker takes the CRC and the full size from data and stores packed as it is, so method and
  // bytes must fit together: 93 is Zstandard and 95 is XZ, which is what lzma.compress writes by
  // default.
  const auto listed = make("methods.zip", R"(
data = b"zstd and xz entries " * 5000
write("methods.zip", [{"name": b"z.txt", "data": data, "method": 93, "packed": zstd(data)},
                      {"name": b"x.txt", "data": data, "method": 95, "packed": lzma.compress(data)}])
)");
  // Builds the same text as the script: 20 characters 5000 times, 100,000 bytes in all.
  const std::string data = [] {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "zstd and xz entries ";
    return text;
  }();
  expect_extracted(listed, "out", {{"z.txt", data}, {"x.txt", data}});
  // Damaged packed data in either method is an error, never a shorter file.
  const auto damaged = make("damaged.zip", R"(
data = b"zstd and xz entries " * 5000
z, x = bytearray(zstd(data)), bytearray(lzma.compress(data))
z[len(z) // 2] ^= 0x40
x[len(x) // 2] ^= 0x40
write("damaged.zip", [{"name": b"z.txt", "data": data, "method": 93, "packed": bytes(z)},
                      {"name": b"x.txt", "data": data, "method": 95, "packed": bytes(x)}])
)");
  ASSERT_TRUE(damaged.has_value());
  EXPECT_FALSE(extract_any_archive(*damaged, std::nullopt, {}, {}, cancel_).has_value());
}

// The Unicode path extra names the entry when its checksum matches the header's bytes, whatever
// the header's code page or UTF-8 flag; a local header that stores other bytes for the same
// name is no damage, one that names another file is.
TEST_F(ZipMadeInPythonTest, UnicodePathExtraNamesTheEntry) {
  // The first entry has different bytes in its two headers, but each extra matches its own header
  // and both give the same name. The second extra holds the checksum of renamed.txt, not of
  // stale.txt, so it is ignored and the header's name stays. The third wins over a header name
  // flagged as UTF-8.
  const auto listed = make("unicode.zip", R"(
name = "zażółć.txt"
dos = name.encode("cp852")
write("unicode.zip", [
    {"name": dos, "made_by": 0x0014, "extra": unicode_path(dos, name), "data": b"one",
     "local_name": b"za????.txt", "local_extra": unicode_path(b"za????.txt", name)},
    {"name": b"stale.txt", "extra": unicode_path(b"renamed.txt", "ignored.txt"), "data": b"two"},
    {"name": b"flagged.txt", "flags": 0x800, "extra": unicode_path(b"flagged.txt", "łódź.txt"), "data": b"three"},
])
)");
  expect_extracted(listed, "out", {{"zażółć.txt", "one"}, {"stale.txt", "two"}, {"łódź.txt", "three"}});
  // The directory says a.txt, while the local header says b.txt and its matching extra c.txt. As
  // nothing leads back to a.txt, the listing must already fail, which means that it looks at the
  // local headers too.
  const auto other = make("other.zip", R"(
write("other.zip", [{"name": b"a.txt", "data": b"one", "local_name": b"b.txt",
                     "local_extra": unicode_path(b"b.txt", "c.txt")}])
)");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind(), ErrorKind::Corrupted);
}

// End records that bsdtar and unzip read: one that numbers its disk (1 of 1, or 0xFFFF) with the
// whole directory on it, and padding between the last entry and the directory. An end record of
// a true part of a split archive is still refused.
TEST_F(ZipMadeInPythonTest, EndRecordsOfOneDiskAndPaddingRead) {
  // The two 16-bit fields at offset 4 of the end record are the number of this disk and of the
  // disk where the directory starts. They agree in the readable variants (1 and 1, 0xFFFF twice,
  // or 0 and 0 when padded) and differ in the refused one (1 and 2). Padding moves the directory
  // by 100 bytes, so the offset stored at byte 16 grows by 100 too.
  const std::string body = R"(
import io, zipfile
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as archive:
    archive.writestr("a.txt", "alpha")
    archive.writestr("b.txt", "beta")
data = buffer.getvalue()
end = data.rfind(b"PK\x05\x06")
directory = struct.unpack("<I", data[end + 16:end + 20])[0]
def patched(at, value):
    copy = bytearray(data)
    copy[at:at + len(value)] = value
    return bytes(copy)
variants = {
    "disk-1-of-1.zip": patched(end + 4, b"\x01\x00\x01\x00"),
    "disk-ffff.zip": patched(end + 4, b"\xff\xff\xff\xff"),
    "padded.zip": data[:directory] + bytes(100) + data[directory:end + 16] + struct.pack("<I", directory + 100)
                  + data[end + 20:],
    "part-2-of-3.zip": patched(end + 4, b"\x01\x00\x02\x00"),
}
import sys
open(sys.argv[1], "wb").write(variants[sys.argv[1]])
)";
  // The body builds all variants on each run and writes the one whose name it is given, so these
  // names must match the keys of its table.
  for (const std::string archive : {"disk-1-of-1.zip", "disk-ffff.zip", "padded.zip"}) {
    SCOPED_TRACE(archive);
    expect_extracted(make(archive, body), "out-" + archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  }
  const auto part = make("part-2-of-3.zip", body);
  ASSERT_FALSE(part.has_value());
  // The kind matters: a part of a split archive is intact but can't be read alone, so it must not
  // be reported as corrupted.
  EXPECT_EQ(part.error().kind(), ErrorKind::Unsupported);
}

}  // namespace
}  // namespace kovra
