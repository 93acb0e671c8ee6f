// The one error type of the core library. Errors are values: every fallible operation
// returns Result<T>, and nothing is thrown across module boundaries.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace kovra {

// Kind numbers are relied on by callers that map kinds to exit codes: never reorder.
enum class ErrorKind : std::uint8_t {
  Io = 0,
  NotKovra = 1,
  UnsupportedVersion = 2,
  PasswordRequired = 3,
  WrongPassword = 4,
  Corrupted = 5,
  Tampered = 6,
  UnsafePath = 7,
  Cancelled = 8,
  InvalidInput = 9,
  Limit = 10,
  Unsupported = 11,
  FactorRequired = 12,
  IdentityRequired = 13,
};

class CoreError {
 public:
  static CoreError io(std::error_code code);
  // An Io error of an operation on a file or folder: the display text names it, so the user
  // learns which of the files a command touches failed.
  static CoreError io(std::error_code code, std::filesystem::path path);
  static CoreError not_kovra();
  static CoreError unsupported_version(std::uint16_t version);
  static CoreError password_required();
  static CoreError wrong_password();
  static CoreError corrupted(std::string detail);
  static CoreError tampered(std::string detail);
  static CoreError unsafe_path(std::string path);
  static CoreError cancelled();
  static CoreError invalid_input(std::string message);
  static CoreError limit(std::string detail);
  static CoreError unsupported(std::string detail);
  static CoreError factor_required(std::string detail);
  static CoreError identity_required(std::string detail);

  ErrorKind kind() const { return kind_; }
  // The text payload of the kinds that carry one (empty for the others).
  const std::string& detail() const { return detail_; }
  // The system error of an Io error.
  std::error_code io_code() const { return io_code_; }
  // The file or folder an Io error is about; empty when the operation named none.
  const std::filesystem::path& io_path() const { return io_path_; }
  std::uint16_t version() const { return version_; }

  // The Polish display text shown to the user.
  std::string message() const;

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::string detail_;
  std::error_code io_code_;
  std::filesystem::path io_path_;
  std::uint16_t version_ = 0;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

// Shorthand for returning an error from a function whose type is Result<T> or Status.
inline std::unexpected<CoreError> fail(CoreError error) { return std::unexpected(std::move(error)); }

// The marker a cancellable stream puts inside its I/O error when it stops because the
// user cancelled. Its display text is "przerwano".
const std::error_category& cancelled_io_category();
std::error_code cancelled_io_error();
bool is_cancelled_io(std::error_code code);

// Errors from the operating system. errno values natively, Win32 codes on Windows.
std::error_code last_system_error();
std::error_code system_error_code(int code);

}  // namespace kovra
