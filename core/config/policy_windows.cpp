/*
 * Reads a registry key into a list of PolicyValue, one enumeration index at a time. The raw name,
 * type and bytes of a value go through decode_policy_value before they join the list. The first
 * failure, from Windows, from decoding or from the count limit, discards what was gathered, so the
 * caller gets the whole key or a reason, never a part of it.
 */
#include <windows.h>

#include <array>
#include <vector>

#include "core/base/text.hpp"
#include "core/config/policy.hpp"

namespace kovra {
namespace {

class OpenKey {
 public:
  explicit OpenKey(HKEY key) : key_(key) {}
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() { RegCloseKey(key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

PolicyReadFailure read_failure(std::string text) { return PolicyReadFailure{std::move(text)}; }

}  // namespace

PolicyRead read_policy_registry_key(std::string_view key_path) {
  const std::wstring wide_path = path_from_utf8(key_path).wstring();
  HKEY key = nullptr;
  const LSTATUS opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
  // Only a missing key counts as no policy; a denied access, for instance, becomes a failure.
  if (opened == ERROR_FILE_NOT_FOUND) return PolicyKeyAbsent{};
  if (opened != ERROR_SUCCESS) {
    return read_failure("nie mozna otworzyc klucza zasad (blad " + std::to_string(opened) + ")");
  }
  // Made only after a successful open; from here every return closes the key.
  const OpenKey open_key(key);

  std::vector<PolicyValue> values;
  for (DWORD index = 0;; ++index) {
    // Fresh zeroed buffers for every value, so nothing of a longer earlier value can show
    // through a shorter one.
    std::array<wchar_t, kPolicyMaxNameUnits + 1> name{};
    std::vector<std::byte> data(kPolicyMaxDataBytes);
    // Goes in as the room with the terminator, 256 units, and comes back as the length without it,
    // so it is set again each round, like data_bytes.
    DWORD name_units = static_cast<DWORD>(name.size());
    DWORD data_bytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(open_key.get(), index, name.data(), &name_units, nullptr, &type,
                                         reinterpret_cast<LPBYTE>(data.data()), &data_bytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) return read_failure("wartosc w kluczu zasad jest za dluga");
    if (status != ERROR_SUCCESS) {
      return read_failure("nie mozna odczytac klucza zasad (blad " + std::to_string(status) + ")");
    }
    const std::u16string name16(name.begin(), name.begin() + name_units);
    auto decoded = decode_policy_value(name16, type, std::span(data).first(data_bytes));
    if (auto* failure = std::get_if<PolicyReadFailure>(&decoded)) return std::move(*failure);
    values.push_back(std::move(std::get<PolicyValue>(decoded)));
    // 256 values pass; the 257th fails.
    if (values.size() > kPolicyMaxValues) return read_failure("za duzo wartosci w kluczu zasad");
  }
  return values;
}

bool policy_registry_available() { return true; }

}  // namespace kovra
