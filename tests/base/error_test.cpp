/*
 * Pins what callers can see of CoreError: the Polish sentence built by each factory used here,
 * three of the numbers behind kind(), and the error code that marks a cancelled read or write. The
 * first test walks a table of errors and compares whole messages, so even a changed comma fails
 * it.
 */
#include "core/base/error.hpp"

#include <gtest/gtest.h>

#include "core/base/text.hpp"

namespace kovra {
namespace {

TEST(CoreErrorTest, DisplayTextsOfEveryKind) {
  struct Case {
    CoreError error;
    std::string text;
  };
  // The detail goes in unchanged after a fixed opening, except that invalid_input shows its detail
  // alone, so an empty detail gives an empty message. When io also gets a path, the path stands
  // between the opening and the reason.
  const Case cases[] = {
      {CoreError::not_kovra(), "To nie jest archiwum Kovra."},
      {CoreError::unsupported_version(3),
       "Archiwum ma wersję formatu 3, nowszą niż obsługiwana. Zaktualizuj Kovra."},
      {CoreError::unsupported_version(65535),
       "Archiwum ma wersję formatu 65535, nowszą niż obsługiwana. Zaktualizuj Kovra."},
      {CoreError::password_required(), "Archiwum jest zaszyfrowane. Podaj hasło."},
      {CoreError::wrong_password(), "Nieprawidłowe hasło."},
      {CoreError::corrupted("x"), "Archiwum jest uszkodzone: x"},
      {CoreError::tampered("x"), "Naruszona integralność archiwum: x"},
      {CoreError::unsafe_path("../a"), "Niebezpieczna ścieżka w archiwum: ../a"},
      {CoreError::cancelled(), "Przerwano."},
      {CoreError::invalid_input(""), ""},
      {CoreError::invalid_input("Zdanie."), "Zdanie."},
      {CoreError::limit("x"), "Przerwano ze względów bezpieczeństwa: x"},
      {CoreError::unsupported("x"), "Nieobsługiwane: x"},
      {CoreError::factor_required("x"), "Archiwum wymaga drugiego składnika: x"},
      {CoreError::identity_required("x"), "Archiwum zaszyfrowane dla odbiorców: x"},
      {CoreError::io(cancelled_io_error()), "Błąd odczytu/zapisu: przerwano"},
      {CoreError::io(cancelled_io_error(), path_from_utf8("dane/zeszyt ż.kvip")), "Błąd odczytu/zapisu: dane/zeszyt ż.kvip: przerwano"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// Renumbering one of these three kinds fails here. The 0 holds even for an io error built from a
// default code.
TEST(CoreErrorTest, KindNumbersAreStable) {
  EXPECT_EQ(static_cast<int>(CoreError::io({}).kind()), 0);
  EXPECT_EQ(static_cast<int>(CoreError::cancelled().kind()), 8);
  EXPECT_EQ(static_cast<int>(CoreError::identity_required("").kind()), 13);
}

TEST(CoreErrorTest, CancelledIoMarker) {
  const auto code = cancelled_io_error();
  EXPECT_TRUE(is_cancelled_io(code));
  EXPECT_EQ(code.message(), "przerwano");
  EXPECT_STREQ(code.category().name(), "CancelledIo");
  // The standard "interrupted" code is a different condition and must not pass for a cancellation.
  EXPECT_FALSE(is_cancelled_io(std::make_error_code(std::errc::interrupted)));
}

}  // namespace
}  // namespace kovra
