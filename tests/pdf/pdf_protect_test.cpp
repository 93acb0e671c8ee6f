// PDF password protection: each refusal with its exact message, the signature rule, the
// version and identifier the copy gets, SASLprep of passwords, and the post-check's matching
// rules. Real readers open the copies in tests/interop/pdf_lock_interop_test.cpp.
#include "core/pdf/pdf_protect.hpp"

#include <gtest/gtest.h>

#include "core/pdf/pdf_reader.hpp"
#include "core/pdf/saslprep.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_hostile.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::read_whole_file;
using testing::sample_pdf;
using testing::write_whole_file;

// Twelve characters but 19 bytes in UTF-8, as seven of the Polish letters take two bytes each.
// Tests that use it therefore also show that non-ASCII passwords work from locking through to
// opening.
constexpr std::string_view kPassword = "Zażółć-gęślą";

SecretBuffer secret_of(std::string_view text) { return secret_from_slice(std::as_bytes(std::span(text.data(), text.size()))); }

// Gives a view and copies nothing, so the text must outlive the call that uses it. Here that holds
// because it is passed string literals and kPassword, which live as long as the program.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

// Source and copy share one scratch directory under fixed names, so a test can hold only one
// source and one default copy at a time. A later call to source() replaces the bytes behind any
// path returned earlier.
class PdfProtectTest : public ::testing::Test {
 protected:
  std::filesystem::path source(std::string_view bytes) {
    write_whole_file(scratch_.path() / "source.pdf", bytes);
    return scratch_.path() / "source.pdf";
  }
  // The output is copy.pdf whatever the input. Tests that need another target, such as the
  // source's own path, call protect_pdf directly. The loops below call this repeatedly, so an
  // existing copy.pdf must not stop a new one from being written.
  Result<PdfLockResult> protect(const std::filesystem::path& input, std::string_view password = kPassword) {
    return protect_pdf({input, scratch_.path() / "copy.pdf", secret_of(password)});
  }

  testing::ScratchDir scratch_;
};

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(PdfProtectTest, RefusesBadPasswordsWithTheirMessages) {
  const auto input = source(sample_pdf({}));
  // "invisible" is a marker for the long message checked in the loop. The bytes in order: FF,
  // which can never occur in UTF-8; a no-break space; a zero-width space; a soft hyphen; a
  // ligature. Some literals are split after an escape because a hex escape takes in every hex
  // digit that follows: without the split, the d, e and f of "defgh" would belong to \xFF. The
  // last two rows sit just outside the length range: 7 characters against 8, and 64 letters of 2
  // bytes = 128 bytes against 127.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc\xFF" "defgh", "Hasło zawiera niedozwolone znaki."},
      {"tajne\xC2\xA0haslo", "invisible"},
      {"tajne\xE2\x80\x8Bhaslo", "invisible"},
      {"tajne\xC2\xAD" "haslo", "invisible"},
      {"\xEF\xAC\x81" "nalnehaslo", "invisible"},  // the fi ligature, which NFKC changes
      {"1234567", "Hasło PDF musi mieć co najmniej 8 znaków."},
      {repeated("ż", 64), "Hasło PDF jest za długie - najwyżej 127 bajtów UTF-8 (polska litera zajmuje 2 bajty)."},
  };
  for (const auto& [password, message] : cases) {
    SCOPED_TRACE(password);
    const auto result = protect(input, password);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
    if (message == "invisible") {
      EXPECT_EQ(result.error().detail(),
                "Hasło zawiera niewidoczne znaki albo niestandardowe spacje (np. twardą spację z edytora tekstu). Wpisz je "
                "ponownie zwykłymi znakami.");
    } else {
      EXPECT_EQ(result.error().detail(), message);
    }
  }
  // 63 letters of 2 bytes make 126 bytes, the longest run of this letter that fits in 127.
  // Together with the 64-letter row it shows that the limit counts bytes, not characters.
  EXPECT_TRUE(protect(input, repeated("ż", 63)));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "nothing.pdf"));
}

TEST_F(PdfProtectTest, RefusesFilesWithTheirMessages) {
  std::string junk_then_pdf = std::string(100, 'x') + sample_pdf({});
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    std::string message;
  };
  const std::string signed_pdf = sample_pdf({.signature_field = true});
  // The text row is 2,000 bytes long, so its size alone would permit a late header, but it has
  // none. The late-header row is 4 + 9 + 900 = 913 bytes, under the 1,024 from which junk before
  // the header is accepted. An empty message means that only the error kind is compared in the
  // loop.
  const std::vector<Case> cases = {
      {"empty", "", ErrorKind::InvalidInput, "To nie jest plik PDF."},
      {"short header", "%PDF", ErrorKind::InvalidInput, "To nie jest plik PDF."},
      {"text", repeated("not a pdf ", 200), ErrorKind::InvalidInput, "To nie jest plik PDF."},
      {"header late in a short file", "junk" + std::string("%PDF-1.4\n") + std::string(900, ' '), ErrorKind::InvalidInput,
       "To nie jest plik PDF."},
      {"signed", signed_pdf, ErrorKind::InvalidInput,
       "Ten PDF jest podpisany elektronicznie - zaszyfrowanie unieważniłoby podpis. Spakuj go do archiwum z hasłem."},
      {"timestamped", testing::with_update(sample_pdf({}), 6, "<< /Type /DocTimeStamp >>"), ErrorKind::InvalidInput,
       "Ten PDF jest podpisany elektronicznie - zaszyfrowanie unieważniłoby podpis. Spakuj go do archiwum z hasłem."},
      {"unreadable", "%PDF-1.7\nnothing here at all", ErrorKind::Corrupted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = protect(source(c.bytes));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().detail(), c.message);
    }
  }
  // The reader's own reason stands between the fixed start and the fixed end, so only those two
  // are compared and the reason may change freely.
  const auto unreadable = protect(source("%PDF-1.7\nnothing here at all"));
  EXPECT_TRUE(unreadable.error().detail().starts_with("nie można odczytać pliku PDF: "));
  EXPECT_TRUE(unreadable.error().detail().ends_with(". Spakuj go do archiwum z hasłem."));
  // copy.pdf is the target of each call so far, so its absence shows that none of these refusals
  // left a file behind.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "copy.pdf"));
  // A file past the reader's memory budget is not called damaged: the refusal names the limit.
  const std::string beyond = testing::integer_object_stream_file(4'000'000);
  const auto refused = protect(source(beyond));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
  // message() is read here instead of detail() because the safety prefix is part of the expected
  // text.
  const std::string message = refused.error().message();
  EXPECT_TRUE(message.starts_with("Przerwano ze względów bezpieczeństwa: nie można odczytać pliku PDF: ")) << message;
  // The expected number is computed from this file's size, since the budget depends on it.
  // Shifting right by 20 turns bytes into MiB.
  EXPECT_NE(message.find(std::to_string(pdf_memory_budget(beyond.size()) >> 20) + " MiB"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "copy.pdf"));

  // A header after junk counts in a file of at least 1024 bytes.
  junk_then_pdf.resize(std::max<std::size_t>(junk_then_pdf.size(), 2000), '\n');
  // The sample sits behind 100 junk bytes. The padding goes to the larger of the current size and
  // 2,000, so resize can only lengthen the file and never cuts off its end.
  EXPECT_TRUE(protect(source(junk_then_pdf)));
}

TEST_F(PdfProtectTest, RefusesEncryptedLargeAndSamePathSources) {
  const auto input = source(sample_pdf({.form_field = true}));
  // This has to succeed first, because the copy it writes is the already encrypted input of the
  // next call.
  ASSERT_TRUE(protect(input));
  const auto again = protect_pdf({scratch_.path() / "copy.pdf", scratch_.path() / "again.pdf", secret_of(kPassword)});
  EXPECT_EQ(again.error().detail(), "Ten PDF ma już hasło.");

  // The "." makes the two paths differ as text while they name the same file, so a plain
  // comparison of the strings would let the source be overwritten.
  const auto same = protect_pdf({input, scratch_.path() / "." / "source.pdf", secret_of(kPassword)});
  EXPECT_EQ(same.error().detail(), "Zapisz zaszyfrowaną kopię pod inną nazwą niż oryginał.");
  // The file does not exist, yet the refusal is about the name. The paths must therefore be
  // compared before the source is read, otherwise this would end as an Io error like the missing
  // file below.
  const auto same_missing = protect_pdf({scratch_.path() / "gone.pdf", scratch_.path() / "gone.pdf", secret_of(kPassword)});
  EXPECT_EQ(same_missing.error().detail(), "Zapisz zaszyfrowaną kopię pod inną nazwą niż oryginał.");

  // One byte over the limit is enough. This step comes late because it spoils the input for any
  // further use.
  std::filesystem::resize_file(input, kPdfLockMaxSourceSize + 1);
  EXPECT_EQ(protect(input).error().detail(), "Plik PDF jest za duży (najwyżej 512 MB).");
  EXPECT_EQ(protect(scratch_.path() / "missing.pdf").error().kind(), ErrorKind::Io);
}

TEST_F(PdfProtectTest, CopyOpensOnlyWithThePasswordAndMatchesTheSource) {
  // The version is raised where it is too low and otherwise kept: 1.4 becomes 1.7, while 1.7 and
  // 2.0 stay as they are.
  struct Case {
    std::string version;
    std::string expected;
  };
  for (const Case& c : {Case{"1.4", "1.7"}, Case{"1.7", "1.7"}, Case{"2.0", "2.0"}}) {
    SCOPED_TRACE(c.version);
    const std::string original = sample_pdf({.version = c.version, .form_field = true});
    const auto result = protect(source(original));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->pages, 1u);
    const std::string written = read_whole_file(result->output);
    EXPECT_EQ(result->size, written.size());
    EXPECT_TRUE(written.starts_with("%PDF-" + c.expected + "\n"));
    // Locking must leave the source byte for byte as it was, which is why the original string is
    // kept for comparison.
    EXPECT_EQ(read_whole_file(scratch_.path() / "source.pdf"), original);
    // Both searches run over the raw bytes of the copy. A hit would mean that page text or a field
    // value was written outside the encryption.
    EXPECT_EQ(written.find("Hello Kovra"), std::string::npos);
    EXPECT_EQ(written.find("Jan Kowalski"), std::string::npos);

    // Opening without a password still succeeds, and the trailer and the Encrypt dictionary can be
    // read. That is enough to inspect how the file is locked without unlocking it.
    auto locked = PdfFile::open(written);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->encrypted());
    EXPECT_NE(locked->trailer().find("ID"), nullptr);
    const PdfDictionary* encrypt = locked->resolve_dictionary(locked->trailer().find("Encrypt"));
    ASSERT_NE(encrypt, nullptr);
    // V 5 with R 6 is the AES-256 scheme of PDF 2.0, and Length gives the key size in bits. These
    // values are the same for all three source versions, even where the header says 1.7.
    EXPECT_EQ(std::get<std::int64_t>(encrypt->find("V")->value), 5);
    EXPECT_EQ(std::get<std::int64_t>(encrypt->find("R")->value), 6);
    EXPECT_EQ(std::get<std::int64_t>(encrypt->find("Length")->value), 256);
    EXPECT_TRUE(std::holds_alternative<PdfHexString>(encrypt->find("Perms")->value));
    EXPECT_EQ(PdfFile::open(written, bytes_of("wrong password")).error().kind(), ErrorKind::WrongPassword);
    auto opened = PdfFile::open(written, bytes_of(kPassword));
    ASSERT_TRUE(opened) << opened.error().message();
    // Compares the reopened original with the written bytes, so the copy must hold the same
    // objects after decryption, not merely open.
    EXPECT_TRUE(verify_encrypted_pdf(*PdfFile::open(original), written, bytes_of(kPassword)));
  }
}

TEST_F(PdfProtectTest, PostCheckNamesTheObjectThatDiffers) {
  const std::string original = sample_pdf({});
  ASSERT_TRUE(protect(source(original)));
  const std::string written = read_whole_file(scratch_.path() / "copy.pdf");
  auto changed = PdfFile::open(original);
  // The source side is altered while the written copy stays fixed, which gives the check the same
  // mismatch as a damaged copy would. The new dictionary has no Type, so the message calls it by
  // its plain kind, Dictionary.
  std::get<PdfObject>(changed->objects().at({6})) = PdfObject(PdfDictionary{{"Title", PdfLiteralString{"inny"}}});
  EXPECT_EQ(verify_encrypted_pdf(*changed, written, bytes_of(kPassword)).error().detail(),
            "kontrola zaszyfrowanego PDF nie przeszła: obiekt 6 0 (Dictionary) - inna treść");
  auto extended = PdfFile::open(original);
  // Object 40 exists only on the source side, so it is reported as absent from the copy instead of
  // different.
  extended->objects().emplace(PdfReference{40, 0}, PdfIndirect{PdfObject(7)});
  EXPECT_EQ(verify_encrypted_pdf(*extended, written, bytes_of(kPassword)).error().detail(),
            "kontrola zaszyfrowanego PDF nie przeszła: obiekt 40 0 (Integer) - brak");
  // The plain original stands in the copy's place. It lacks object 40 as well, but the missing
  // encryption is reported first.
  EXPECT_EQ(verify_encrypted_pdf(*extended, original, bytes_of(kPassword)).error().detail(),
            "kontrola zaszyfrowanego PDF nie przeszła: brak szyfrowania");
}

TEST(PdfObjectsMatchTest, FollowsTheMatchingRules) {
  // Integers and reals match when their values are equal, in either order of the arguments: 3 and
  // 3.0 do, 3 and 3.5 do not.
  EXPECT_TRUE(pdf_objects_match(PdfObject(3), PdfObject(3.0f)));
  EXPECT_TRUE(pdf_objects_match(PdfObject(3.0f), PdfObject(3)));
  EXPECT_FALSE(pdf_objects_match(PdfObject(3), PdfObject(3.5f)));
  // The two strings hold the same byte, but the literal and hex forms are different types and do
  // not match.
  EXPECT_FALSE(pdf_objects_match(PdfObject(PdfLiteralString{"a"}), PdfObject(PdfHexString{"a"})));
  // Key order does not matter in a dictionary, and the number rule applies to its values too, so 1
  // matches 1.0 inside it.
  EXPECT_TRUE(pdf_objects_match(PdfObject(PdfDictionary{{"A", 1}, {"B", PdfName{"x"}}}),
                                PdfObject(PdfDictionary{{"B", PdfName{"x"}}, {"A", 1.0f}})));
  EXPECT_FALSE(pdf_objects_match(PdfObject(PdfDictionary{{"A", 1}}), PdfObject(PdfDictionary{{"A", 1}, {"B", 2}})));
  // Arrays hold the same items here, but unlike dictionary keys their order counts.
  EXPECT_FALSE(pdf_objects_match(PdfObject(PdfArray{{1, 2}}), PdfObject(PdfArray{{2, 1}})));
  // Same object number, different generation: both parts of a reference must agree.
  EXPECT_FALSE(pdf_objects_match(PdfObject(PdfReference{1, 0}), PdfObject(PdfReference{1, 1})));
  EXPECT_FALSE(pdf_objects_match(PdfIndirect{PdfStream{{}, "a"}}, PdfIndirect{PdfStream{{}, "b"}}));
  EXPECT_EQ(pdf_object_kind_text(PdfIndirect{PdfObject(PdfNull{})}), "Null");
  EXPECT_EQ(pdf_object_kind_text(PdfIndirect{PdfStream{}}), "Stream");
  // A Type entry gives a dictionary its name in messages. Without one the plain kind is used, as
  // with object 6 in the post-check test.
  EXPECT_EQ(pdf_object_kind_text(PdfIndirect{PdfObject(PdfDictionary{{"Type", PdfName{"Page"}}})}), "Page");
}

TEST(SaslprepTest, MapsNormalisesAndRefuses) {
  // The soft hyphen is mapped to nothing. The next mappings come from NFKC: the feminine ordinal
  // sign becomes "a" and the single character for Roman nine becomes the two letters "IX".
  EXPECT_EQ(saslprep("I\xC2\xAD" "X"), "IX");
  EXPECT_EQ(saslprep("user"), "user");
  EXPECT_EQ(saslprep("\xC2\xAA"), "a");
  EXPECT_EQ(saslprep("\xE2\x85\xA8"), "IX");
  // The no-break space turns into an ordinary space here, while protect_pdf refuses a password
  // that contains one. The literal is split because "b" is a hex digit and would join the escape.
  EXPECT_EQ(saslprep("a\xC2\xA0" "b"), "a b");
  EXPECT_EQ(saslprep("\x07"), std::nullopt);
  // Text with a right-to-left letter must begin and end with one. An Arabic letter followed by "1"
  // ends in a digit and is refused; with a second Arabic letter after the digit it passes
  // unchanged.
  EXPECT_EQ(saslprep("\xD8\xA7" "1"), std::nullopt);
  EXPECT_EQ(saslprep("\xD8\xA7" "1\xD8\xA8"), "\xD8\xA7" "1\xD8\xA8");
  EXPECT_EQ(saslprep("Zażółć gęślą jaźń"), "Zażółć gęślą jaźń");
  // These four bytes encode U+F0000, a private-use character, which the profile prohibits.
  EXPECT_EQ(saslprep("\xF3\xB0\x80\x80"), std::nullopt);
}

}  // namespace
}  // namespace kovra
