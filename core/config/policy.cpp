/*
 * Turns registry values into one policy record and checks pack requests against it. Raw data is
 * decoded to typed values, matched to known fields, converted, read into the record and held to
 * its upper limits; the first failure on that path makes the whole policy invalid instead of
 * dropping one value. The process-wide state is built once, on first use, from an injected source
 * or else from the registry, so a source must be injected before anything asks for the state. The
 * pack check lets everything through when no policy exists and refuses everything when the policy
 * is invalid.
 */
#include "core/config/policy.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/base/bytes.hpp"
#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {
namespace {

// These are the Windows registry's own type numbers, so they must not be renumbered.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;

// Registry data as little-endian UTF-16 units; an odd last byte is dropped.
std::u16string utf16_units(std::span<const std::byte> data) {
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Joins the bytes in a fixed order whatever the host's own: 41 00 becomes 0x0041, the letter
    // A.
    units[i] = static_cast<char16_t>(load_le<std::uint16_t>(data.subspan(2 * i)));
  }
  return units;
}

// Empty pieces are dropped, so the closing NULs of a REG_MULTI_SZ add nothing: "zip", NUL, "7z",
// NUL, NUL gives "zip" and "7z". An empty string in the middle does not end the list.
std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // When no NUL is left, find returns npos; min turns it into the text's length, so the next
    // start lies past the end and the loop stops. Adding 1 to npos itself would wrap to 0 and
    // start again.
    const auto end = std::min(text.find('\0', start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// ---- From values to fields ----

enum class PolicyField : std::uint8_t {
  AllowedFormats,
  ForbidDeleteSources,
  MinPasswordLength,
  Proxy,
  RequirePassword,
  UpdateIntervalHoursMin,
  Updates,
};

// A row's position in the table is also its slot in StoredFields. A new field needs an enumerator,
// a row, and a case in both convert_value and read_policy_record.
struct FieldName {
  PolicyField field;
  std::string_view registry_form;  // the field name without underscores, lower case
  std::string_view json_name;
};

// In ascending order of the field names, the order in which the record is read.
constexpr std::array<FieldName, 7> kFieldNames = {{
    {PolicyField::AllowedFormats, "allowedformats", "allowed_formats"},
    {PolicyField::ForbidDeleteSources, "forbiddeletesources", "forbid_delete_sources"},
    {PolicyField::MinPasswordLength, "minpasswordlength", "min_password_length"},
    {PolicyField::Proxy, "proxy", "proxy"},
    {PolicyField::RequirePassword, "requirepassword", "require_password"},
    {PolicyField::UpdateIntervalHoursMin, "updateintervalhoursmin", "update_interval_hours_min"},
    {PolicyField::Updates, "updates", "updates"},
}};

using FieldValue = std::variant<std::string, bool, std::uint32_t, std::vector<std::string>>;

// Makes " ZIP " and "zip" the same value. Only ASCII letters are lowered.
std::string normalised_text(std::string_view text) { return ascii_lower(trim_white_space(text)); }

// Checks the type alone; whether the word is a known mode is decided later in read_policy_record,
// where the error can carry its column.
std::expected<FieldValue, std::string> text_field(const PolicyValue& value) {
  const auto* text = std::get_if<PolicyValue::Text>(&value.data);
  if (text == nullptr) return std::unexpected(value.name + ": oczekiwano tekstu (REG_SZ)");
  return normalised_text(text->text);
}

std::expected<FieldValue, std::string> flag_field(const PolicyValue& value) {
  const auto* dword = std::get_if<PolicyValue::Dword>(&value.data);
  if (dword == nullptr) return std::unexpected(value.name + ": oczekiwano liczby 0 albo 1 (REG_DWORD)");
  // A number such as 2 is an error rather than another way to say yes.
  if (dword->value > 1) return std::unexpected(value.name + ": dozwolone 0 albo 1, jest " + std::to_string(dword->value));
  return dword->value == 1;
}

// Takes the full 32-bit range; policy_limit_failure applies the upper limits once the record is
// complete.
std::expected<FieldValue, std::string> number_field(const PolicyValue& value) {
  const auto* dword = std::get_if<PolicyValue::Dword>(&value.data);
  if (dword == nullptr) return std::unexpected(value.name + ": oczekiwano liczby (REG_DWORD)");
  return dword->value;
}

// Accepts one text split at commas and semicolons, or a ready list whose items are not split
// further. "ZIP, 7z;" is cut into "ZIP", " 7z" and an empty piece, and ends as "zip" and "7z".
std::expected<FieldValue, std::string> list_field(const PolicyValue& value) {
  std::vector<std::string> raw;
  if (const auto* text = std::get_if<PolicyValue::Text>(&value.data)) {
    std::size_t start = 0;
    while (start <= text->text.size()) {
      const auto end = std::min(text->text.find_first_of(",;", start), text->text.size());
      raw.push_back(text->text.substr(start, end - start));
      start = end + 1;
    }
  } else if (const auto* list = std::get_if<PolicyValue::TextList>(&value.data)) {
    raw = list->texts;
  } else {
    return std::unexpected(value.name + ": oczekiwano listy (REG_MULTI_SZ albo REG_SZ z przecinkami)");
  }
  std::vector<std::string> pieces;
  for (const auto& piece : raw) {
    auto normalised = normalised_text(piece);
    if (!normalised.empty()) pieces.push_back(std::move(normalised));
  }
  return pieces;
}

// The field alone decides which alternative of FieldValue comes back, and read_policy_record
// relies on that pairing when it calls std::get.
std::expected<FieldValue, std::string> convert_value(PolicyField field, const PolicyValue& value) {
  switch (field) {
    case PolicyField::Updates:
    case PolicyField::Proxy: return text_field(value);
    case PolicyField::RequirePassword:
    case PolicyField::ForbidDeleteSources: return flag_field(value);
    case PolicyField::UpdateIntervalHoursMin:
    case PolicyField::MinPasswordLength: return number_field(value);
    case PolicyField::AllowedFormats: return list_field(value);
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return std::unexpected(std::string("?"));
}

using StoredFields = std::array<std::optional<FieldValue>, kFieldNames.size()>;

std::expected<StoredFields, std::string> collect_fields(const std::vector<PolicyValue>& values) {
  StoredFields stored;
  for (const PolicyValue& value : values) {
    if (value.name.empty()) continue;  // the key's default value
    // "MinPasswordLength" matches in any letter case, but "min_password_length" does not, because
    // the registry form has no underscores.
    const auto lowered = ascii_lower(value.name);
    const auto named = std::find_if(kFieldNames.begin(), kFieldNames.end(),
                                    [&](const FieldName& entry) { return entry.registry_form == lowered; });
    // An unknown name is an error, so a misspelt rule is reported instead of silently not
    // applying.
    if (named == kFieldNames.end()) return std::unexpected("nieznana wartosc " + value.name);
    auto converted = convert_value(named->field, value);
    if (!converted) return std::unexpected(std::move(converted.error()));
    auto& slot = stored[static_cast<std::size_t>(named - kFieldNames.begin())];
    // Two names that differ only in letter case share a slot; neither wins over the other, the
    // policy is refused.
    if (slot) return std::unexpected("wartosc " + value.name + " wystepuje dwa razy");
    slot = std::move(*converted);
  }
  return stored;
}

// ---- From fields to the record ----
//
// The stored fields form one compact JSON object, members in ascending order of their names,
// and the record is read from it: a message about a value names the column of the JSON text at
// which the reading stopped (the last character of that value), so the administrator's report
// matches what a JSON reader would say about the same text.

class RecordText {
 public:
  // Only the text's length is ever used, for the columns, so the closing brace is not written.
  RecordText() : text_("{") {}

  void member(std::string_view name) {
    // A length of 1 means that only the opening brace is there, so the first member gets no comma.
    if (text_.size() > 1) text_.push_back(',');
    text_ += nlohmann::json(name).dump();
    text_.push_back(':');
  }
  // Appends a value and returns the column of its last character.
  std::size_t value(const nlohmann::json& value) {
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // handler would throw. The column returned is a count of bytes, so a letter of two bytes moves
    // it by two.
    text_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text_.size();
  }
  void raw(char c) { text_.push_back(c); }

 private:
  std::string text_;
};

std::string at_column(std::string message, std::size_t column) {
  return std::move(message) + " at line 1 column " + std::to_string(column);
}

// Fields that are not stored keep the defaults of Policy and leave no trace in the text, so they
// do not shift the columns of those after them.
std::expected<Policy, std::string> read_policy_record(StoredFields stored) {
  Policy policy;
  RecordText text;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (!stored[i]) continue;
    text.member(kFieldNames[i].json_name);
    FieldValue& field = *stored[i];
    switch (kFieldNames[i].field) {
      case PolicyField::AllowedFormats: {
        // The array is written piece by piece because each element needs its own column. For "zip"
        // and an unknown "foo" the text reaches {"allowed_formats":["zip","foo" and the error
        // names column 31.
        text.raw('[');
        bool first = true;
        for (const auto& element : std::get<std::vector<std::string>>(field)) {
          if (!first) text.raw(',');
          first = false;
          const auto column = text.value(element);
          auto format = read_archive_format(element);
          if (!format) return std::unexpected(at_column(std::move(format.error()), column));
          policy.allowed_formats.push_back(*format);
        }
        text.raw(']');
        break;
      }
      case PolicyField::Proxy: {
        const nlohmann::json name(std::get<std::string>(field));
        // The value is appended before it is read, so that its column is known if the reading
        // fails: {"proxy":"foo" gives column 14.
        const auto column = text.value(name);
        auto mode = read_proxy_mode(name);
        if (!mode) return std::unexpected(at_column(std::move(mode.error()), column));
        policy.proxy = *mode;
        break;
      }
      case PolicyField::Updates: {
        const nlohmann::json name(std::get<std::string>(field));
        const auto column = text.value(name);
        auto mode = read_updates_mode(name);
        if (!mode) return std::unexpected(at_column(std::move(mode.error()), column));
        policy.updates = *mode;
        break;
      }
      case PolicyField::ForbidDeleteSources:
        policy.forbid_delete_sources = std::get<bool>(field);
        // A flag or a number cannot fail here, but it is still written, or the columns reported
        // for later fields would be too small.
        text.value(policy.forbid_delete_sources);
        break;
      case PolicyField::RequirePassword:
        policy.require_password = std::get<bool>(field);
        text.value(policy.require_password);
        break;
      case PolicyField::MinPasswordLength:
        policy.min_password_length = std::get<std::uint32_t>(field);
        text.value(policy.min_password_length);
        break;
      case PolicyField::UpdateIntervalHoursMin:
        policy.update_interval_hours_min = std::get<std::uint32_t>(field);
        text.value(policy.update_interval_hours_min);
        break;
    }
  }
  return policy;
}

// Both limits are inclusive: a value equal to the maximum passes. These messages carry no column,
// since the record has been read in full by then.
std::optional<std::string> policy_limit_failure(const Policy& policy) {
  if (policy.update_interval_hours_min > kPolicyMaxUpdateIntervalHours) {
    return "update_interval_hours_min: najwyzej " + std::to_string(kPolicyMaxUpdateIntervalHours);
  }
  if (policy.min_password_length > kPolicyMaxPasswordLength) {
    return "min_password_length: najwyzej " + std::to_string(kPolicyMaxPasswordLength);
  }
  return std::nullopt;
}

// The policy member keeps its defaults, so no half-read values travel with an invalid state.
PolicyState invalid_state(std::string detail) {
  PolicyState state;
  state.status = PolicyStatus::Invalid;
  state.detail = std::move(detail);
  return state;
}

// ---- The process-wide state ----

struct PolicySource {
  // Guards both members below, which may be touched by the thread that injects a source and the
  // one that first asks for the state.
  std::mutex lock;
  std::optional<PolicyRead> injected;
  // Set once by build_policy_state and never cleared; from then on set_policy_source refuses.
  bool used = false;
};

PolicySource& policy_source() {
  static PolicySource source;
  return source;
}

PolicyState build_policy_state() {
  std::optional<PolicyRead> injected;
  {
    // The source is marked used and taken under one lock, so a set_policy_source running at the
    // same time either has its values used or returns false. The block ends before the registry is
    // read, so the lock is not held during that work.
    PolicySource& source = policy_source();
    const std::lock_guard guard(source.lock);
    source.used = true;
    injected = std::move(source.injected);
  }
  return policy_from_values(injected ? std::move(*injected) : read_policy_registry());
}

// ---- Pack checks ----

Status refuse_format(const std::vector<ArchiveFormat>& allowed) {
  std::string names;
  for (const ArchiveFormat format : allowed) {
    if (!names.empty()) names += ", ";
    names += archive_format_extension(format);
  }
  return fail(policy_refusal_error(tr_format("dozwolone formaty archiwów: {0}.", {names})));
}

}  // namespace

std::variant<PolicyValue, PolicyReadFailure> decode_policy_value(std::u16string_view name,
                                                                 std::uint32_t registry_type,
                                                                 std::span<const std::byte> data) {
  PolicyValue value;
  value.name = utf16_to_utf8_lossy(name);
  switch (registry_type) {
    case kRegSz:
    case kRegExpandSz: {
      const auto units = utf16_units(data);
      // Registry text may or may not carry its closing NUL: the text is cut at the first one, or
      // taken whole when there is none. For REG_EXPAND_SZ, variables such as %TEMP% stay as
      // written.
      const std::u16string_view text(units.data(), std::min(units.find(u'\0'), units.size()));
      value.data = PolicyValue::Text{utf16_to_utf8_lossy(text)};
      break;
    }
    case kRegMultiSz:
      value.data = PolicyValue::TextList{split_at_nul(utf16_to_utf8_lossy(utf16_units(data)))};
      break;
    case kRegDword: {
      // The size is checked before the loop below reads four bytes, so shorter data is reported
      // instead of being read past its end.
      if (data.size() != 4) {
        return PolicyReadFailure{value.name + ": uszkodzona wartosc REG_DWORD (" + std::to_string(data.size()) +
                                 " B)"};
      }
      std::uint32_t number = 0;
      // The lowest byte comes first: 10 27 00 00 gives 0x2710, which is 10,000.
      for (std::size_t i = 0; i < 4; ++i) number |= std::to_integer<std::uint32_t>(data[i]) << (8 * i);
      value.data = PolicyValue::Dword{number};
      break;
    }
    // Other types are no failure yet. The value is kept with its type number, and the field's
    // converter refuses it with a message naming the type it expected.
    default: value.data = PolicyValue::Other{registry_type}; break;
  }
  return value;
}

PolicyRead read_policy_registry() { return read_policy_registry_key(kPolicyKeyPath); }

PolicyState policy_from_values(PolicyRead read) {
  // A missing key and an empty one differ: a key without values goes through all the steps below
  // and gives a loaded policy made of defaults.
  if (std::holds_alternative<PolicyKeyAbsent>(read)) return PolicyState{};
  if (auto* failure = std::get_if<PolicyReadFailure>(&read)) return invalid_state(std::move(failure->text));

  auto stored = collect_fields(std::get<std::vector<PolicyValue>>(read));
  if (!stored) return invalid_state(std::move(stored.error()));
  auto policy = read_policy_record(std::move(*stored));
  if (!policy) return invalid_state(std::move(policy.error()));
  if (auto failure = policy_limit_failure(*policy)) return invalid_state(std::move(*failure));

  PolicyState state;
  state.status = PolicyStatus::Loaded;
  state.policy = std::move(*policy);
  return state;
}

const PolicyState& policy_state() {
  // Built by the first caller while other threads wait for it; registry changes made later are not
  // seen until the process starts again.
  static const PolicyState state = build_policy_state();
  return state;
}

// Before the first use, a later call replaces the source set by an earlier one.
bool set_policy_source(PolicyRead read) {
  PolicySource& source = policy_source();
  const std::lock_guard guard(source.lock);
  if (source.used) return false;
  source.injected = std::move(read);
  return true;
}

CoreError policy_invalid_error(std::string_view detail) {
  std::string text(tr("Zasady stanowiska są nieprawidłowe"));
  text += " (";
  text += detail;
  text += "). ";
  text += tr("Poproś administratora o jego poprawienie.");
  return CoreError::invalid_input(std::move(text));
}

// Counts code points, not bytes: "zażółć" takes 10 bytes but counts as 6. Text that is not valid
// UTF-8 is counted in bytes.
std::size_t password_length_chars(std::string_view password) {
  if (!is_valid_utf8(password)) return password.size();
  return static_cast<std::size_t>(std::count_if(password.begin(), password.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx, so each byte that is not one starts a new
    // character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first call in the process may read the registry, since it builds the shared state.
Status check_pack_policy(const PackPolicyRequest& request) { return check_pack_policy(policy_state(), request); }

Status check_pack_policy(const PolicyState& state, const PackPolicyRequest& request) {
  if (state.status == PolicyStatus::Absent) return {};
  // A policy that could not be read blocks all packing, because the rules it was meant to set are
  // unknown.
  if (state.status == PolicyStatus::Invalid) return fail(policy_invalid_error(state.detail));

  const Policy& policy = state.policy;
  const auto& allowed = policy.allowed_formats;
  // An empty list sets no limit on the format.
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), request.format) == allowed.end()) {
    return refuse_format(allowed);
  }
  // The minimum length applies to a given password even when none is required. Without a password,
  // recipients satisfy the requirement, and a minimum length alone does not demand one.
  if (!request.password.empty()) {
    if (password_length_chars(request.password) < policy.min_password_length) {
      return fail(policy_refusal_error(tr_format("hasło musi mieć co najmniej {0} znaków.",
                                                 {std::to_string(policy.min_password_length)})));
    }
  } else if (policy.require_password && !request.has_recipients) {
    return fail(policy_refusal_error(std::string(tr("archiwum musi mieć hasło."))));
  }
  if (request.delete_sources && policy.forbid_delete_sources) {
    return fail(policy_refusal_error(std::string(tr("nie wolno usuwać plików źródłowych po spakowaniu."))));
  }
  return {};
}

}  // namespace kovra
