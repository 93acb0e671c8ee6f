// The workstation policy: restrictions an administrator sets in the registry under
// HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Pelgrave\Kovra. The key is read once per process; a
// policy that is present but not acceptable is never ignored: it refuses every pack until the
// administrator repairs it. Builds without a registry see no key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/names.hpp"

namespace kovra {

// The key below HKEY_LOCAL_MACHINE, always read in the 64-bit view of the registry.
inline constexpr std::string_view kPolicyKeyPath = "SOFTWARE\\Policies\\Pelgrave\\Kovra";

// Limits of the key, as the reader enforces them.
inline constexpr std::size_t kPolicyMaxValues = 256;
inline constexpr std::size_t kPolicyMaxNameUnits = 255;  // UTF-16 units, terminator excluded
inline constexpr std::size_t kPolicyMaxDataBytes = 16384;
inline constexpr std::uint32_t kPolicyMaxUpdateIntervalHours = 8784;  // 366 days
inline constexpr std::uint32_t kPolicyMaxPasswordLength = 128;

struct Policy {
  UpdatesMode updates = UpdatesMode::Auto;
  std::uint32_t update_interval_hours_min = 0;
  ProxyMode proxy = ProxyMode::Auto;
  bool require_password = false;
  std::uint32_t min_password_length = 0;  // characters
  std::vector<ArchiveFormat> allowed_formats;  // empty = every format
  bool forbid_delete_sources = false;

  bool operator==(const Policy&) const = default;
};

// One registry value as read.
struct PolicyValue {
  struct Dword {
    std::uint32_t value;
    bool operator==(const Dword&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct TextList {
    std::vector<std::string> texts;
    bool operator==(const TextList&) const = default;
  };
  struct Other {
    std::uint32_t registry_type;
    bool operator==(const Other&) const = default;
  };

  std::string name;
  std::variant<Dword, Text, TextList, Other> data;

  bool operator==(const PolicyValue&) const = default;
};

// What reading the key gives: no key, its values in enumeration order, or why it failed.
struct PolicyKeyAbsent {
  bool operator==(const PolicyKeyAbsent&) const = default;
};
struct PolicyReadFailure {
  std::string text;
  bool operator==(const PolicyReadFailure&) const = default;
};
using PolicyRead = std::variant<PolicyKeyAbsent, std::vector<PolicyValue>, PolicyReadFailure>;

enum class PolicyStatus : std::uint8_t {
  Absent,   // no key: nothing is restricted
  Loaded,   // the key and all its values are valid (a key without values gives the defaults)
  Invalid,  // the key exists but cannot be read or holds a value that is not acceptable
};

struct PolicyState {
  PolicyStatus status = PolicyStatus::Absent;
  Policy policy;       // meaningful when Loaded
  std::string detail;  // why, when Invalid

  bool operator==(const PolicyState&) const = default;
};

// Reads kPolicyKeyPath.
PolicyRead read_policy_registry();
// Reads another key below HKEY_LOCAL_MACHINE by the same rules; tests use keys of their own.
PolicyRead read_policy_registry_key(std::string_view key_path);
// Whether this build reads a registry at all (natively there is none and every key is absent).
bool policy_registry_available();

// Turns one registry value's raw data into a PolicyValue: REG_SZ and REG_EXPAND_SZ become Text
// (cut at the first NUL, environment references kept), REG_MULTI_SZ a TextList without empty
// pieces, REG_DWORD a Dword (exactly 4 bytes, else a failure text), any other type Other.
// Unpaired surrogates become U+FFFD.
std::variant<PolicyValue, PolicyReadFailure> decode_policy_value(std::u16string_view name,
                                                                 std::uint32_t registry_type,
                                                                 std::span<const std::byte> data);

PolicyState policy_from_values(PolicyRead read);

// The process-wide state, built on first use from the registry (or from the values given to
// set_policy_source before that) and never refreshed.
const PolicyState& policy_state();
// Replaces the registry as the source of the process-wide state, for builds and tests that
// have no registry. Effective only before the first policy_state(); returns whether it was.
bool set_policy_source(PolicyRead read);

// InvalidInput: "Zasady stanowiska są nieprawidłowe (detail). Poproś administratora o jego
// poprawienie." with both sentences translated.
CoreError policy_invalid_error(std::string_view detail);

// What the check of a pack request reads from the pack options.
struct PackPolicyRequest {
  ArchiveFormat format = ArchiveFormat::Kovra;
  // The password exposed by its owner for the duration of the check, never copied; empty when
  // there is none (an empty password counts as none).
  std::string_view password;
  bool delete_sources = false;  // delete or wipe the sources after packing
  bool has_recipients = false;  // encrypted for at least one recipient
};

// Checks a pack request against policy_state(): an invalid policy refuses every request; a
// loaded one refuses a format that is not allowed, then a missing or short password, then the
// deletion of sources. Refusals are InvalidInput "Zasady stanowiska: ..." (translated).
Status check_pack_policy(const PackPolicyRequest& request);
Status check_pack_policy(const PolicyState& state, const PackPolicyRequest& request);

// Characters of a password: Unicode scalar values of valid UTF-8, otherwise its bytes.
std::size_t password_length_chars(std::string_view password);

}  // namespace kovra
