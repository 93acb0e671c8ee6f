// The independent reader tools/kovra_ref.py against archives the real kovra-cli makes: archives
// of every header version, cipher suite and protection, in numbered parts and behind an
// executable, must come out of it byte for byte, and a one-byte change must meet the same
// outcome in both readers. A disagreement is a fault in one of them or in SPEC.md, from which
// the reader was written. The reader runs natively only: the Windows build has no Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/environment.hpp"
#include "core/base/bytes.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/fido2.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/kvip.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using std::filesystem::path;
using testing::CliRun;
using testing::quoted;

constexpr std::string_view kPasswordVariable = "KOVRA_REF_TEST_PASSWORD";
constexpr std::string_view kPassword = "hasło testowe 42";
constexpr std::string_view kIdentityVariable = "KOVRA_REF_TEST_IDENTITY";
constexpr std::string_view kIdentityPassword = "haslo tozsamosci testowej";

const std::string kPasswordArgs = " --password-env " + std::string(kPasswordVariable);
const std::string kIdentityArgs = " --password-env " + std::string(kIdentityVariable);

// Which suites --encrypt names, and the header's suite byte for each.
struct Suite {
  std::string_view name;
  CipherSuite suite;
};
constexpr Suite kSuites[] = {{"aes", CipherSuite::Aes256},
                             {"cascade", CipherSuite::Cascade},
                             {"twofish", CipherSuite::Twofish},
                             {"serpent", CipherSuite::Serpent},
                             {"cascade3", CipherSuite::Cascade3}};

void PrintTo(const Suite& suite, std::ostream* out) { *out << suite.name; }

// Damage and tampering are compared as one outcome: which of the two a change shows first can
// depend on the order in which Kovra's threads meet it.
int outcome_class(int exit_code) { return exit_code == 4 ? 3 : exit_code; }

std::string random_text(std::size_t size) {
  std::string bytes(size, '\0');
  EXPECT_TRUE(fill_random(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
  return bytes;
}

// One byte to change and what it is; a reserved byte is ignored by both readers.
struct Mutation {
  std::uint64_t at;
  std::string what;
  bool ignored = false;
};

// Bytes of the header, the extension, the frames and the footer: one in each field, so that
// every check of SPEC.md meets a change. Of the frames, the first and the last data frame, the
// manifest frame and the first padding frame: the others are checked the same way.
class LayoutMutations {
 public:
  explicit LayoutMutations(const std::string& archive) : archive_(archive) {}

  std::vector<Mutation> all() {
    SpanReader reader(std::as_bytes(std::span(archive_.data(), archive_.size())));
    const auto header = kvip_read_header(reader);
    EXPECT_TRUE(header.has_value());
    if (!header) return {};
    header_fields(*header);
    frames(kvip_header_size(*header));
    footer();
    return std::move(out_);
  }

 private:
  void add(std::uint64_t at, std::string what, bool ignored = false) { out_.push_back({at, std::move(what), ignored}); }

  void header_fields(const Header& header) {
    const std::pair<std::uint64_t, const char*> fixed[] = {
        {0, "magic"},        {8, "version"},       {10, "flags"},      {11, "flags bit 8"},
        {12, "suite"},       {13, "compression"},  {14, "zstd level"}, {15, "reserved"},
        {18, "block size"},  {20, "KDF byte"},     {22, "reserved"},   {24, "Argon2 memory"},
        {28, "Argon2 passes"}, {32, "Argon2 lanes"}, {36, "salt"},     {83, "HKDF salt"}};
    for (const auto& [at, what] : fixed) add(at, what);
    if (header.has_extension()) extension_fields(header);
    const std::uint64_t tag = kvip_header_size(header) - kHeaderTagSize;
    add(tag, "tag");
    add(tag + kHeaderTagSize - 1, "tag end");
  }

  void extension_fields(const Header& header) {
    constexpr std::uint64_t first = kHeaderFixedSize + kHeaderExtensionLengthSize;
    add(kHeaderFixedSize, "extension length");
    add(first, "descriptor kind");
    add(first + 2, "descriptor length");
    if (header.version != kHeaderVersionRecipients) return;
    constexpr std::uint64_t entry = first + kDescriptorHeadSize;
    add(entry, "recipient fingerprint");
    add(entry + 40, "ephemeral X25519 key");
    add(entry + 600, "ML-KEM ciphertext");
    add(entry + 1160, "sealed master");
    add(entry + kRecipientEntrySize - 1, "sealed master tag");
  }

  struct FrameAt {
    std::uint64_t at;
    FrameHeader header;
  };

  void frames(std::uint64_t at) {
    std::vector<FrameAt> data;
    std::vector<FrameAt> others;
    const std::uint64_t footer_at = archive_.size() - kFooterSize;
    while (at + kFrameHeaderSize <= footer_at) {
      const auto bytes = std::as_bytes(std::span(archive_.data() + at, kFrameHeaderSize));
      const FrameHeader frame = kvip_parse_frame_header(bytes.first<kFrameHeaderSize>());
      (frame.kind == kFrameKindData ? data : others).push_back({at, frame});
      at += kFrameHeaderSize + frame.stored_len;
    }
    if (!data.empty()) frame_fields(data.front().at, data.front().header);
    if (data.size() > 1) frame_fields(data.back().at, data.back().header);
    for (std::size_t i = 0; i < std::min<std::size_t>(others.size(), 2); ++i) {
      frame_fields(others[i].at, others[i].header);
    }
  }

  void frame_fields(std::uint64_t at, const FrameHeader& frame) {
    const std::string name = "frame " + std::to_string(frame.index) + " ";
    add(at, name + "kind");
    add(at + 1, name + "flags");
    add(at + 2, name + "reserved", true);
    add(at + 4, name + "index");
    add(at + 12, name + "plain_len");
    add(at + 16, name + "stored_len");
    add(at + 20, name + "crc");
    if (frame.stored_len > 0) add(at + kFrameHeaderSize + frame.stored_len - 1, name + "payload end");
  }

  void footer() {
    const std::uint64_t at = archive_.size() - kFooterSize;
    add(at, "footer magic");
    add(at + 8, "manifest offset");
    add(at + 16, "total length");
    add(at + 24, "footer crc");
    add(at + 28, "footer reserved", true);
  }

  const std::string& archive_;
  std::vector<Mutation> out_;
};

class ReferenceReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(KOVRA_PYTHON).empty()) GTEST_SKIP() << "kovra_ref.py is tested in the plain native build";
    ASSERT_TRUE(set_environment_variable(kPasswordVariable, kPassword));
    ASSERT_TRUE(set_environment_variable(kIdentityVariable, kIdentityPassword));
    tree_.file("src/hello.txt", "Hello, Kovra!\n");
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Zażółć gęślą jaźń, wiersz " + std::to_string(i) + "\n";
    tree_.file("src/docs/zażółć.txt", text);
    tree_.file("src/docs/data.bin", random_text(5000));
    tree_.file("src/docs/empty.txt", "");
    tree_.folder("src/empty folder");
    tree_.file("key.bin", random_text(100));
    write_identity("jan", 1);
    write_identity("anna", 2);
  }
  void TearDown() override {
    set_environment_variable(kPasswordVariable, std::nullopt);
    set_environment_variable(kIdentityVariable, std::nullopt);
  }

  // An identity file (small Argon2id parameters) and its public key, NAME.kvid and NAME.kvpub.
  void write_identity(std::string_view name, std::uint8_t seed) {
    const UnlockedIdentity identity = testing::test_identity(name, seed);
    ASSERT_TRUE(write_password_identity(identity, tree_.at(std::string(name) + ".kvid"),
                                        testing::test_password(kIdentityPassword), testing::kTestArgon2));
    const auto image = encode_public_key_file(identity.keys.public_key);
    tree_.file(std::string(name) + ".kvpub", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  }

  path at(std::string_view relative) const { return tree_.at(relative); }

  CliRun cli(const std::string& args) { return testing::run_cli(tree_.root(), args); }
  CliRun reference(const std::string& args) {
    return testing::run_program(tree_.root(), quoted(path(KOVRA_PYTHON)) + " " + quoted(path(KOVRA_REF_PATH)), args);
  }

  // kovra-cli packs the source folder into NAME.
  path pack(std::string_view name, const std::string& options) {
    const path archive = at(name);
    const CliRun packed = cli("pack " + quoted(at("src")) + " -o " + quoted(archive) + " " + options);
    EXPECT_EQ(packed.exit_code, 0) << packed.err;
    return archive;
  }

  // The reader extracts exactly the source folder from the archive; extraction checks all that
  // verification does.
  void expect_extracted_as_packed(const path& archive, const std::string& secrets) {
    const path out = at("out-" + path_to_utf8(archive.filename()));
    const CliRun extracted = reference("extract " + quoted(archive) + " -d " + quoted(out) + secrets);
    ASSERT_EQ(extracted.exit_code, 0) << archive << ": " << extracted.err;
    expect_same_tree(out / "src", at("src"));
  }

  // Both readers refuse the archive with the same exit code.
  void expect_same_refusal(const path& archive, const std::string& secrets) {
    const CliRun kovra = cli("verify " + quoted(archive) + secrets);
    const CliRun ref = reference("verify " + quoted(archive) + secrets);
    EXPECT_NE(kovra.exit_code, 0) << archive << secrets;
    EXPECT_EQ(ref.exit_code, kovra.exit_code) << archive << secrets << "\nkovra-cli: " << kovra.err
                                               << "\nkovra_ref.py: " << ref.err;
  }

  static void expect_same_tree(const path& got, const path& expected) {
    const auto names = testing::tree_of(expected);
    EXPECT_EQ(testing::tree_of(got), names);
    for (const std::string& name : names) {
      if (name.ends_with('/')) continue;
      EXPECT_EQ(testing::contents(got / path_from_utf8(name)), testing::contents(expected / path_from_utf8(name)))
          << name;
    }
  }

  // Both readers verify every changed copy, with the same secrets given the same way. The
  // reader checks all copies in one interpreter (kovra_ref_batch.py), through its command line.
  void expect_same_outcomes(const path& archive, const std::vector<Mutation>& mutations, const std::string& secrets) {
    const std::string original = testing::read_whole_file(archive);
    std::vector<CliRun> kovra;
    std::string names;
    for (std::size_t i = 0; i < mutations.size(); ++i) {
      std::string bytes = original;
      bytes[mutations[i].at] = static_cast<char>(bytes[mutations[i].at] ^ 0x01);
      const path changed = at("changed-" + std::to_string(i) + "-" + path_to_utf8(archive.filename()));
      testing::write_whole_file(changed, bytes);
      kovra.push_back(cli("verify " + quoted(changed) + " --threads 2" + secrets));
      names += path_to_utf8(changed) + "\n";
    }
    const CliRun batch = testing::run_program(
        tree_.root(), quoted(path(KOVRA_PYTHON)) + " " + quoted(path(KOVRA_REF_BATCH_PATH)) + " " +
                          quoted(path(KOVRA_REF_PATH)),
        "verify {}" + secrets, names);
    ASSERT_EQ(batch.exit_code, 0) << batch.err;
    std::istringstream codes(batch.out);
    for (std::size_t i = 0; i < mutations.size(); ++i) {
      int ref = -1;
      codes >> ref;
      const std::string where = mutations[i].what + " (offset " + std::to_string(mutations[i].at) + ")";
      EXPECT_EQ(outcome_class(ref), outcome_class(kovra[i].exit_code)) << where << "\nkovra-cli: " << kovra[i].err;
      EXPECT_EQ(kovra[i].exit_code == 0, mutations[i].ignored) << where << ": " << kovra[i].err;
    }
  }

  testing::TempTree tree_{"ref"};
};

TEST_F(ReferenceReader, KeylessOfEveryShape) {
  const std::string shapes[] = {"--level store", "--level fast --pad",
                                "--level max --sign " + quoted(at("jan.kvid")) + " --sign-password-env " +
                                    std::string(kIdentityVariable)};
  int number = 0;
  for (const std::string& shape : shapes) {
    const path archive = pack("keyless-" + std::to_string(++number) + ".kvip", shape);
    expect_extracted_as_packed(archive, "");
  }
  const CliRun listed = reference("list " + quoted(at("keyless-3.kvip")));
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("version 3, keyless"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("signed by     jan ("), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("src/docs/zażółć.txt"), std::string::npos) << listed.out;
}

class ReferenceReaderSuite : public ReferenceReader, public ::testing::WithParamInterface<Suite> {};

// Every suite under each protection that takes one: a password (version 1), a password with a
// key file (version 2) and two recipients (version 4).
TEST_P(ReferenceReaderSuite, EveryProtectionComesOutByteForByte) {
  const std::string suite = " --encrypt " + std::string(GetParam().name);
  const std::string key_file = " --keyfile " + quoted(at("key.bin"));
  const std::string recipients = " --to " + quoted(at("anna.kvpub")) + " --to " + quoted(at("jan.kvpub"));
  const path password = pack("password.kvip", kPasswordArgs + suite);
  const path factors = pack("factors.kvip", kPasswordArgs + suite + key_file + " --level store");
  const path shared = pack("recipients.kvip", recipients + suite + " --pad");

  expect_extracted_as_packed(password, kPasswordArgs);
  expect_extracted_as_packed(factors, kPasswordArgs + key_file);
  expect_extracted_as_packed(shared, " --identity " + quoted(at("jan.kvid")) + kIdentityArgs);
  const CliRun info = reference("info " + quoted(factors));
  EXPECT_NE(info.out.find("version 2, password + key file"), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Suites, ReferenceReaderSuite, ::testing::ValuesIn(kSuites),
                         [](const ::testing::TestParamInfo<Suite>& suite) { return std::string(suite.param.name); });

TEST_F(ReferenceReader, MissingAndWrongSecretsMeetTheSameOutcome) {
  const std::string key_file = " --keyfile " + quoted(at("key.bin"));
  const path password = pack("password.kvip", kPasswordArgs + " --encrypt aes");
  const path factors = pack("factors.kvip", kPasswordArgs + key_file + " --encrypt aes");
  const path shared = pack("recipients.kvip", " --to " + quoted(at("anna.kvpub")));
  ASSERT_TRUE(set_environment_variable("KOVRA_REF_TEST_WRONG", "not the password"));
  const std::string wrong = " --password-env KOVRA_REF_TEST_WRONG";
  const std::pair<path, std::string> cases[] = {
      {password, ""},                                                  // no password
      {password, wrong},                                               // wrong password
      {factors, kPasswordArgs},                                        // no key file
      {factors, kPasswordArgs + " --keyfile " + quoted(at("src/hello.txt"))},  // another key file
      {factors, kPasswordArgs + " --keyfile " + quoted(at("src/docs/empty.txt"))},  // a key file of 0 bytes
      {shared, kIdentityArgs},                                         // no identity
      {shared, " --identity " + quoted(at("jan.kvid")) + kIdentityArgs},   // not a recipient
      {shared, " --identity " + quoted(at("anna.kvid")) + wrong},          // wrong identity password
      {at("missing.kvip"), ""},                                        // no archive
      {at("src/hello.txt"), ""},                                       // not an archive
  };
  for (const auto& [archive, secrets] : cases) expect_same_refusal(archive, secrets);
  set_environment_variable("KOVRA_REF_TEST_WRONG", std::nullopt);
}

// Split as the numbered parts of a split archive, and behind an executable as a self-extracting
// archive is: the same archive comes out.
TEST_F(ReferenceReader, NumberedPartsAndBehindAnExecutable) {
  const path archive = pack("whole.kvip", "--level store --pad");
  const std::string bytes = testing::read_whole_file(archive);
  const std::size_t third = bytes.size() / 3;
  testing::write_whole_file(at("split.kvip.001"), bytes.substr(0, third));
  testing::write_whole_file(at("split.kvip.002"), bytes.substr(third, third));
  testing::write_whole_file(at("split.kvip.003"), bytes.substr(2 * third));
  testing::write_whole_file(at("setup.exe"), "MZ" + std::string(5000, '\x90') + bytes);
  for (const path& form : {at("split.kvip.001"), at("setup.exe")}) {
    EXPECT_EQ(cli("verify " + quoted(form)).exit_code, 0) << form;
    expect_extracted_as_packed(form, "");
  }
  // A lost middle part cuts the stream short; a lost first part leaves nothing to read.
  std::filesystem::remove(at("split.kvip.002"));
  expect_same_refusal(at("split.kvip.001"), "");
  std::filesystem::remove(at("split.kvip.001"));
  expect_same_refusal(at("split.kvip.001"), "");
}

// The protections whose reading costs no Argon2id of archive strength get a change in every
// field; a password archive gets a few, each of which costs a key derivation in both readers.
TEST_F(ReferenceReader, OneByteChangesKeyless) {
  const path archive = pack("keyless.kvip", "--level fast --pad --sign " + quoted(at("jan.kvid")) +
                                                " --sign-password-env " + std::string(kIdentityVariable));
  expect_same_outcomes(archive, LayoutMutations(testing::read_whole_file(archive)).all(), "");
}

TEST_F(ReferenceReader, OneByteChangesForRecipients) {
  const path archive = pack("recipients.kvip", " --to " + quoted(at("anna.kvpub")) + " --to " +
                                                   quoted(at("jan.kvpub")) + " --encrypt cascade3 --pad");
  expect_same_outcomes(archive, LayoutMutations(testing::read_whole_file(archive)).all(),
                       " --identity " + quoted(at("anna.kvid")) + kIdentityArgs);
}

TEST_F(ReferenceReader, OneByteChangesWithPasswordAndKeyFile) {
  const std::string secrets = kPasswordArgs + " --keyfile " + quoted(at("key.bin"));
  const path archive = pack("factors.kvip", secrets + " --encrypt twofish");
  const Mutation few[] = {{8, "version"},           {36, "salt"},          {84, "extension length"},
                          {88, "descriptor kind"},  {186, "frame 0 payload"},
                          {std::filesystem::file_size(archive) - 16, "total length"}};
  expect_same_outcomes(archive, std::vector<Mutation>(std::begin(few), std::end(few)), secrets);
}

// Neither kind can be made by kovra-cli here: an unprotected archive (written by no current
// program, still read) and a FIDO2 archive (the security key is asked through Windows only).
// The format's own building blocks write them, the software authenticator stands in for the key,
// and the reader gets its hmac-secret output as an expert would.
TEST_F(ReferenceReader, UnprotectedAndFido2) {
  const std::vector<testing::ArchiveItem> items = {{.path = "src/hello.txt", .content = "Hello, Kovra!\n"},
                                                   {.path = "src/sub", .folder = true},
                                                   {.path = "src/sub/data.bin", .content = random_text(3000)}};
  const path unprotected = at("unprotected.kvip");
  testing::write_archive_file(unprotected, testing::build_test_archive(items, {.protection = testing::Protection::unprotected, .padding = true}));
  EXPECT_EQ(cli("verify " + quoted(unprotected)).exit_code, 0);
  expect_same_outcomes(unprotected, LayoutMutations(testing::read_whole_file(unprotected)).all(), "");

  auto key = std::make_shared<fido2_testing::SoftwareAuthenticator>();
  fido2_testing::install_software_authenticator(key);
  struct Unplug {
    ~Unplug() { fido2_testing::remove_software_authenticator(); }
  } unplug;
  const path fido2 = at("fido2.kvip");
  const auto bytes = testing::build_test_archive(
      items, {.protection = testing::Protection::factors, .suite = CipherSuite::Cascade3,
              .password = std::string(kPassword), .key_file = at("key.bin"), .fido2 = true});
  testing::write_archive_file(fido2, bytes);
  SpanReader reader(bytes);
  const auto header = kvip_read_header(reader);
  ASSERT_TRUE(header);
  const auto wanted = kvip_parse_header_extension(*header);
  ASSERT_TRUE(wanted && wanted->fido2);
  const CredentialId only[] = {wanted->fido2->credential_id};
  const auto answer = fido2_get_hmac_secret(nullptr, wanted->fido2->rp_id, only, wanted->fido2->hmac_salt);
  ASSERT_TRUE(answer);
  const ExposedSecret output(answer->output);
  testing::write_whole_file(at("fido2.hex"), hex_lower(bytes_text(output.bytes())));

  const std::string secrets = kPasswordArgs + " --keyfile " + quoted(at("key.bin"));
  EXPECT_EQ(reference("verify " + quoted(fido2) + secrets).exit_code, 2);
  const path out = at("out-fido2");
  const CliRun extracted =
      reference("extract " + quoted(fido2) + " -d " + quoted(out) + secrets + " --fido2-secret " + quoted(at("fido2.hex")));
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(testing::contents(out / "src" / "sub" / "data.bin"), items[2].content);
  EXPECT_EQ(testing::contents(out / "src" / "hello.txt"), items[0].content);
}

// An archive naming a path outside the destination is refused by both before anything is
// created; the reader also refuses to write through a link that the destination holds.
TEST_F(ReferenceReader, UnsafeNamesAndLinksWriteNothing) {
  const path unsafe = at("unsafe.kvip");
  testing::write_archive_file(unsafe, testing::build_test_archive({{.path = "ok.txt", .content = "ok"},
                                                                   {.path = "sub/../../escaped.txt", .content = "x"}},
                                                                  {}));
  const CliRun kovra = cli("unpack " + quoted(unsafe) + " -d " + quoted(at("out-kovra")));
  const CliRun ref = reference("extract " + quoted(unsafe) + " -d " + quoted(at("out-ref")));
  EXPECT_EQ(kovra.exit_code, 3) << kovra.err;
  EXPECT_EQ(ref.exit_code, kovra.exit_code) << ref.err;
  EXPECT_FALSE(std::filesystem::exists(at("out-kovra")));
  EXPECT_FALSE(std::filesystem::exists(at("out-ref")));
  EXPECT_FALSE(std::filesystem::exists(tree_.root().parent_path() / "escaped.txt"));

  const path linked = at("linked.kvip");
  testing::write_archive_file(linked, testing::build_test_archive({{.path = "docs/a.txt", .content = "a"}}, {}));
  tree_.folder("elsewhere");
  tree_.folder("out-linked");
  std::filesystem::create_directory_symlink(at("elsewhere"), at("out-linked/docs"));
  EXPECT_EQ(reference("extract " + quoted(linked) + " -d " + quoted(at("out-linked"))).exit_code, 3);
  EXPECT_TRUE(std::filesystem::is_empty(at("elsewhere")));
}

}  // namespace
}  // namespace kovra
