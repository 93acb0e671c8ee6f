/*
 * Builds the registry tree of the Explorer menus as a flat list of values, and the lists of keys
 * for its removal. TreeWriter collects the values in call order: a cascade writes the menu's own
 * values, then one subkey with a command for each verb. Files and folders get one verb table;
 * archives get the other, through the ProgID or the extension's association key. Nothing here
 * touches the registry.
 */
#include "gui/shell/shell_registration.hpp"

#include <span>

namespace kovra::gui {
namespace {

constexpr std::string_view kClasses = "Software\\Classes\\";
constexpr std::string_view kMenuTitle = "Kovra";

// One menu row: key names its subkey, caption is the text shown, and verb is the word passed to
// the program after --ctx. With separator set, the row also gets a CommandFlags value.
struct ContextVerb {
  std::string_view key;
  std::string_view caption;
  std::string_view verb;
  bool separator;
};

// Array position sets the writing order only. By name the subkeys sort differently: 00send comes
// first and 05links last, although 05links is written first.
constexpr std::array<ContextVerb, 7> kFileVerbs = {{
    {"05links", "Sprawdź linki w pliku…", "inspect-links", false},
    {"00send", "Przygotuj do wysyłki…", "send", false},
    {"01pack", "Spakuj do archiwum .kvip", "pack", true},
    {"02packpw", "Spakuj z hasłem…", "pack-password", false},
    {"03packopt", "Spakuj tutaj…", "pack-here", false},
    {"03unpackhere", "Rozpakuj tutaj…", "unpack-here", false},
    {"04hash", "Oblicz SHA-256", "hash", true},
}};

constexpr std::array<ContextVerb, 8> kArchiveVerbs = {{
    {"08packhere", "Spakuj tutaj…", "pack-here", false},
    {"01here", "Rozpakuj tutaj…", "unpack-here", false},
    {"02folder", "Rozpakuj do osobnego folderu", "unpack-folder", false},
    {"03open", "Pokaż zawartość", "open", false},
    {"04verify", "Sprawdź integralność", "verify", true},
    {"05repair", "Napraw uszkodzone archiwum…", "repair", false},
    {"06hash", "Oblicz SHA-256 archiwum", "hash", false},
    {"07send", "Przygotuj do wysyłki…", "send", true},
}};

std::string classes_key(std::string_view rest) { return std::string(kClasses) + std::string(rest); }

// Menus under SystemFileAssociations show whichever program owns the extension, so zip or 7z files
// gain the verbs without their default program being changed.
std::string association_menu_key(std::string_view ext) {
  return classes_key(std::string("SystemFileAssociations\\.") + std::string(ext) + "\\shell\\Kovra");
}

std::string icon_reference(std::string_view program) { return std::string("\"") + std::string(program) + "\",0"; }

// For the verb hash this gives "C:\K\kovra.exe" --ctx hash "%1", where Explorer puts the chosen
// path for %1. Both quoted parts may hold spaces.
std::string verb_command(std::string_view program, std::string_view verb) {
  return std::string("\"") + std::string(program) + std::string("\" --ctx ") + std::string(verb) + " \"%1\"";
}

class TreeWriter {
 public:
  explicit TreeWriter(std::string_view program) : program_(program) {}

  void text(const std::string& key, std::string_view name, std::string_view data) {
    values_.push_back({key, std::string(name), std::string(data)});
  }

  void cascade(const std::string& key, std::span<const ContextVerb> verbs, std::string_view condition = {}) {
    text(key, "MUIVerb", kMenuTitle);
    text(key, "SubCommands", "");
    text(key, "Icon", icon_reference(program_));
    // Without a condition no AppliesTo is written and the menu is not filtered.
    if (!condition.empty()) text(key, "AppliesTo", condition);
    for (const ContextVerb& row : verbs) verb_entry(key + std::string("\\shell\\") + std::string(row.key), row);
  }

  // Moves the collected list out, so it must be the last call on the writer.
  std::vector<RegistryValue> take() { return std::move(values_); }

 private:
  void verb_entry(const std::string& key, const ContextVerb& row) {
    text(key, "MUIVerb", row.caption);
    text(key, "MultiSelectModel", "Player");
    // Pushed directly because text() stores strings only, while this value is a number.
    if (row.separator) values_.push_back({key, "CommandFlags", kSeparatorBefore});
    text(key + "\\command", "", verb_command(program_, row.verb));
  }

  std::string program_;
  std::vector<RegistryValue> values_;
};

void write_prog_id(TreeWriter& tree, std::string_view program) {
  const std::string prog_id = classes_key(kProgId);
  tree.text(prog_id, "", "Archiwum Kovra");
  tree.text(prog_id + "\\DefaultIcon", "", icon_reference(program));
  // Names the default verb, so a double click runs the open command written below rather than a
  // row of the cascade.
  tree.text(prog_id + "\\shell", "", "open");
  tree.text(prog_id + "\\shell\\open", "MUIVerb", "Otwórz w Kovra");
  tree.text(prog_id + "\\shell\\open\\command", "", verb_command(program, "open"));
  tree.cascade(prog_id + "\\shell\\Kovra", kArchiveVerbs);
}

}  // namespace

// Keeps the general file menu off files that already get the archive menu; without it they would
// show both. Terms are joined with AND because a file must match none of the extensions.
std::string applies_to_condition() {
  std::string condition;
  auto add = [&](std::string_view ext) {
    condition += (condition.empty() ? "" : " AND ") + std::string("NOT System.FileExtension:=.") + std::string(ext);
  };
  for (std::string_view ext : kOwnExtensions) add(ext);
  for (std::string_view ext : kArchiveExtensions) add(ext);
  return condition;
}

std::vector<RegistryValue> shell_integration_values(std::string_view program_path) {
  TreeWriter tree(program_path);
  tree.cascade(classes_key("*\\shell\\Kovra"), kFileVerbs, applies_to_condition());
  tree.cascade(classes_key("Directory\\shell\\Kovra"), kFileVerbs);
  // The extension keys only point to the ProgID; the menu, icon and open command are written once,
  // under the ProgID itself.
  for (const std::string& key : own_extension_keys()) {
    tree.text(key, "", kProgId);
    tree.text(key, "Content Type", "application/x-kovra");
  }
  write_prog_id(tree, program_path);
  for (std::string_view ext : kArchiveExtensions) tree.cascade(association_menu_key(ext), kArchiveVerbs);
  return tree.take();
}

// These must cover the trees written by shell_integration_values: 3 fixed ones and 18 archive
// extensions make 21. A new cascade there needs its key here, or removal leaves it behind. The own
// extension keys stay out, as their deletion depends on what they hold.
std::vector<std::string> shell_integration_keys() {
  std::vector<std::string> keys = {classes_key("*\\shell\\Kovra"), classes_key("Directory\\shell\\Kovra"),
                                   classes_key(kProgId)};
  for (std::string_view ext : kArchiveExtensions) keys.push_back(association_menu_key(ext));
  return keys;
}

std::vector<std::string> own_extension_keys() {
  std::vector<std::string> keys;
  for (std::string_view ext : kOwnExtensions) keys.push_back(classes_key(std::string(".") + std::string(ext)));
  return keys;
}

// Registry strings are usually stored with their terminating NUL, which a raw read includes in the
// length; untrimmed, it would make an equal name differ.
bool names_our_prog_id(std::string_view default_value) {
  while (!default_value.empty() && default_value.back() == '\0') default_value.remove_suffix(1);
  return default_value == kProgId;
}

}  // namespace kovra::gui
