/*
 * Reads secrets from environment variables and changes variables through the wide Win32 calls,
 * converting between UTF-8 and UTF-16 on the way. Each intermediate copy of a secret sits in a
 * Wiped buffer.
 */
#include <windows.h>

#include <algorithm>

#include "cli/environment.hpp"
#include "core/base/text.hpp"

namespace kovra {

namespace {

std::wstring wide_name(std::string_view name) { return path_from_utf8(name).wstring(); }

}  // namespace

std::optional<SecretBuffer> secret_from_environment(std::string_view name) {
  const std::wstring key = wide_name(name);
  // The size asked for includes the closing NUL, so an empty variable reports 1, a missing one 0.
  const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  Wiped<std::vector<wchar_t>> wide(std::in_place, static_cast<std::size_t>(needed));
  const DWORD length = GetEnvironmentVariableW(key.c_str(), wide->data(), needed);
  // On success the length leaves out the NUL and is below the size asked for; a larger one means
  // the value grew between the two calls and was not copied.
  if (length >= needed) return std::nullopt;
  // An empty value is still a value, and WideCharToMultiByte rejects a length of zero, so it is
  // answered here.
  if (length == 0) return SecretBuffer();
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide->data(), static_cast<int>(length),
                                        nullptr, 0, nullptr, nullptr);
  // With WC_ERR_INVALID_CHARS a lone surrogate makes the conversion fail, which is reported as no
  // value.
  if (bytes <= 0) return std::nullopt;
  Wiped<std::vector<char>> utf8(std::in_place, static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide->data(), static_cast<int>(length), utf8->data(), bytes,
                      nullptr, nullptr);
  return secret_from_slice(std::as_bytes(std::span(utf8->data(), utf8->size())));
}

bool set_environment_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring key = wide_name(name);
  if (!value) return SetEnvironmentVariableW(key.c_str(), nullptr) != 0;
  const std::wstring wide_value = path_from_utf8(*value).wstring();
  return SetEnvironmentVariableW(key.c_str(), wide_value.c_str()) != 0;
}

}  // namespace kovra
