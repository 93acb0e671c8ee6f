/*
 * Builds CoreError values, turns them into the Polish text shown to the user, and defines the
 * error category that marks a cancelled stream. The factories go through the private constructor,
 * which takes only a kind and a detail text; the I/O and version factories then fill their extra
 * fields on the finished object. message() chooses by kind and reads just the fields that this
 * kind carries. The cancel marker is a plain std::error_code, so it can travel through stream
 * results until is_cancelled_io recognises it by its category.
 */
#include "core/base/error.hpp"

#include "core/base/text.hpp"

namespace kovra {

CoreError CoreError::io(std::error_code code) {
  CoreError error(ErrorKind::Io, {});
  error.io_code_ = code;
  return error;
}
CoreError CoreError::io(std::error_code code, std::filesystem::path path) {
  CoreError error = io(code);
  error.io_path_ = std::move(path);
  return error;
}
CoreError CoreError::not_kovra() { return {ErrorKind::NotKovra, {}}; }
CoreError CoreError::unsupported_version(std::uint16_t version) {
  CoreError error(ErrorKind::UnsupportedVersion, {});
  error.version_ = version;
  return error;
}
CoreError CoreError::password_required() { return {ErrorKind::PasswordRequired, {}}; }
CoreError CoreError::wrong_password() { return {ErrorKind::WrongPassword, {}}; }
CoreError CoreError::corrupted(std::string detail) { return {ErrorKind::Corrupted, std::move(detail)}; }
CoreError CoreError::tampered(std::string detail) { return {ErrorKind::Tampered, std::move(detail)}; }
CoreError CoreError::unsafe_path(std::string path) { return {ErrorKind::UnsafePath, std::move(path)}; }
CoreError CoreError::cancelled() { return {ErrorKind::Cancelled, {}}; }
CoreError CoreError::invalid_input(std::string message) {
  return {ErrorKind::InvalidInput, std::move(message)};
}
CoreError CoreError::limit(std::string detail) { return {ErrorKind::Limit, std::move(detail)}; }
CoreError CoreError::unsupported(std::string detail) { return {ErrorKind::Unsupported, std::move(detail)}; }
CoreError CoreError::factor_required(std::string detail) {
  return {ErrorKind::FactorRequired, std::move(detail)};
}
CoreError CoreError::identity_required(std::string detail) {
  return {ErrorKind::IdentityRequired, std::move(detail)};
}

std::string CoreError::message() const {
  switch (kind_) {
    // The path is put in front of the system's own text only when one was given: "Błąd
    // odczytu/zapisu: a.txt: " and then the system message, or the system message directly after
    // the prefix.
    case ErrorKind::Io: {
      const std::string path = io_path_.empty() ? std::string() : path_to_utf8(io_path_) + ": ";
      return "Błąd odczytu/zapisu: " + path + io_code_.message();
    }
    case ErrorKind::NotKovra: return "To nie jest archiwum Kovra.";
    case ErrorKind::UnsupportedVersion:
      return "Archiwum ma wersję formatu " + std::to_string(version_) +
             ", nowszą niż obsługiwana. Zaktualizuj Kovra.";
    case ErrorKind::PasswordRequired: return "Archiwum jest zaszyfrowane. Podaj hasło.";
    case ErrorKind::WrongPassword: return "Nieprawidłowe hasło.";
    case ErrorKind::Corrupted: return "Archiwum jest uszkodzone: " + detail_;
    case ErrorKind::Tampered: return "Naruszona integralność archiwum: " + detail_;
    case ErrorKind::UnsafePath: return "Niebezpieczna ścieżka w archiwum: " + detail_;
    case ErrorKind::Cancelled: return "Przerwano.";
    // The detail is the whole message here, without a prefix, so whoever creates the error must
    // pass a complete text.
    case ErrorKind::InvalidInput: return detail_;
    case ErrorKind::Limit: return "Przerwano ze względów bezpieczeństwa: " + detail_;
    case ErrorKind::Unsupported: return "Nieobsługiwane: " + detail_;
    case ErrorKind::FactorRequired: return "Archiwum wymaga drugiego składnika: " + detail_;
    case ErrorKind::IdentityRequired: return "Archiwum zaszyfrowane dla odbiorców: " + detail_;
  }
  // Reached only if kind_ holds a number outside the enumerators; the switch has no default, so a
  // compiler can warn about a newly added kind.
  return detail_;
}

namespace {

class CancelledIoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "CancelledIo"; }
  std::string message(int) const override { return "przerwano"; }
};

}  // namespace

// Error categories compare by address, so the one static object is what makes the comparison in
// is_cancelled_io work.
const std::error_category& cancelled_io_category() {
  static const CancelledIoCategory category;
  return category;
}

// The value must not be 0: an error_code with value 0 tests as "no error" whatever its category.
std::error_code cancelled_io_error() { return {1, cancelled_io_category()}; }

bool is_cancelled_io(std::error_code code) { return code.category() == cancelled_io_category(); }

}  // namespace kovra
