// The user's identity as the window shows and uses it: the own identity file (settings'
// identity_path) that signs archives, the recipients' public keys chosen for the next pack, and
// the identity screen's two forms (create a new identity, or change the password and FIDO2
// protection of the own one). Everything here decides from plain inputs; the window reads the
// files and controls, calls these and applies the results.
//
//   IdentityFacts facts = read_identity_facts(path);          // none when no identity is set
//   IdentityView view = identity_view(change_form, path, facts);
//   set_control_text(app, ctl::identity::current, view.description);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/pubkey.hpp"
#include "gui/base/control_lists.hpp"

namespace kovra::gui {

inline constexpr std::size_t kMaxRecipients = 32;

// The identity choices that live beside the screen state: the recipients of the next pack (no
// two with the same fingerprint), the identity chosen for one opening, and where "Zamknij"
// returns to.
struct IdentityChoices {
  std::vector<PublicKey> recipients;
  std::optional<std::filesystem::path> open_identity;
  Screen return_screen = Screen::Home;
};

enum class RecipientAdded : std::uint8_t { Added, Duplicate, ListFull };
// Appends the key unless the list is full or holds a key with the same fingerprint (the name is
// part of it, so the same keys under another name are another recipient).
RecipientAdded add_recipient(std::vector<PublicKey>& recipients, PublicKey key);
// A recipient's `.kvpub` file: refused above 16 KiB before it is read; an identity file is not
// a public-key file here.
Result<PublicKey> read_recipient_key(const std::filesystem::path& path);

// The panel's summary line: the recipients (or the note that the password protects the
// archive), and the signer's name when signing is on and the own identity could be read.
std::string recipients_summary_text(const std::vector<PublicKey>& recipients,
                                    const std::optional<std::string>& signer_name);

// The identity that opens an archive made for recipients: the one chosen on the open prompt,
// else the own identity, else none.
std::optional<std::filesystem::path> identity_for_opening(const IdentityChoices& choices,
                                                          std::string_view identity_path);

// Why a pack that should be signed cannot be: none while signing is off or can go ahead.
std::optional<std::string> identity_missing_text(bool sign, bool identity_path_set, bool password_empty);

// What the signature toggle does when pressed.
enum class SignToggle : std::uint8_t { TurnOff, TurnOn, NeedIdentity };
SignToggle sign_toggle(bool sign_on, bool identity_path_set);

// The protection an identity file gives, as read without unlocking it.
struct IdentityProtection {
  std::size_t fido2_keys = 0;
  bool strong = false;  // Argon2id memory of at least 1 GiB
};
// What can be read of the own identity without its password: its public key always (from an
// identity or a public-key file), its protection only from an identity file that parses.
struct IdentityFacts {
  PublicKey key;
  std::optional<IdentityProtection> protection;
};
// Reads the file the settings name; the error text is shown in the description.
Result<IdentityFacts> read_identity_facts(const std::filesystem::path& path);

// The identity screen's variable texts and states for one form.
struct IdentityView {
  std::string description;     // ctl::identity::current
  bool export_enabled = false;  // ctl::identity::export_public_key
  std::string heading;         // ctl::identity::form_heading
  std::string password_label;  // ctl::identity::password_label
  std::string action;          // ctl::identity::create
  std::string fido2_toggle;    // ctl::identity::fido2
  std::string advice;          // ctl::identity::hint
  std::uint32_t fido2_keys = 0;
};
// `facts` is none exactly when no identity is set (empty path).
IdentityView identity_view(bool change_form, std::string_view identity_path,
                           const std::optional<Result<IdentityFacts>>& facts);

// The two FIDO2 toggles exclude each other: setting one clears the other.
void toggle_add_fido2(ScreenState& state);
void toggle_remove_fido2(ScreenState& state);

// The form's password rule: at least 12 characters, then the repeat byte for byte.
std::optional<std::string> check_identity_password(std::string_view password, std::string_view repeat);
// The create form's name, trimmed; a message when nothing is left.
struct IdentityName {
  std::string name;
  std::optional<std::string> message;
};
IdentityName identity_name(std::string_view typed);

// A file name proposed from a display name: characters no file name may hold become "_",
// white space at the ends and trailing dots go, and nothing left becomes "tozsamosc".
std::string sanitize_file_name(std::string_view name);

// The outcome of the identity task as the user is told it.
struct IdentityOutcome {
  bool created = false;
  std::string name;
  std::string fingerprint;
  std::size_t fido2_keys = 0;
};
std::string identity_outcome_message(const IdentityOutcome& outcome);
// The form's message for a failed identity task.
std::string identity_error_text(const CoreError& error);

}  // namespace kovra::gui
