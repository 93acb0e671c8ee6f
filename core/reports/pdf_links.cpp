/*
 * Walks PDF objects and adds the links and notes it finds to a Report. inspect_pdf_object and
 * inspect_dictionary call each other, with the depth rising at each container until the limit ends
 * the branch. A dictionary is looked at twice: as a possible action, through its /S name, and then
 * entry by entry. The walk itself passes over references, but the helpers that read targets and
 * names resolve them.
 */
#include "core/reports/pdf_links.hpp"

#include <array>
#include <string_view>

#include "core/base/white_space.hpp"
#include "core/pdf/pdf_text_string.hpp"
#include "core/reports/link_scan.hpp"

namespace kovra {
namespace {

// Chooses which of two notes describe_action adds to the report.
enum class ActionNote { Active, DataOrEmbedded };

struct ActionKind {
  std::string_view name;  // the /S value, compared exactly
  ActionNote note;
  std::string_view source;  // empty: the action names no target of its own
};

// An action without a source adds only its note. URI actions are absent because inspect_dictionary
// lists the URI entry itself.
constexpr std::array<ActionKind, 8> kActions{{
    {"GoToR", ActionNote::Active, kLinkSourcePdfGoToR},
    {"GoToE", ActionNote::DataOrEmbedded, kLinkSourcePdfGoToE},
    {"Launch", ActionNote::Active, kLinkSourcePdfLaunch},
    {"ImportData", ActionNote::DataOrEmbedded, kLinkSourcePdfImportData},
    {"SubmitForm", ActionNote::DataOrEmbedded, kLinkSourcePdfSubmitForm},
    {"JavaScript", ActionNote::Active, {}},
    {"Rendition", ActionNote::DataOrEmbedded, {}},
    {"RichMedia", ActionNote::DataOrEmbedded, {}},
}};

// Null when /S is missing, is not a name in place, or names something outside the table; /S also
// occurs in dictionaries that are not actions, so this is an ordinary result.
const ActionKind* action_of(const PdfDictionary& dictionary) {
  const PdfObject* type = dictionary.find("S");
  const auto* name = type != nullptr ? std::get_if<PdfName>(&type->value) : nullptr;
  if (name == nullptr) return nullptr;
  for (const ActionKind& action : kActions) {
    if (action.name == name->text) return &action;
  }
  return nullptr;
}

// The platform-specific launch parameters: each file name with its parameters after a blank.
std::vector<std::string> launch_targets(const PdfFile& file, const PdfObject& entry) {
  // An entry that is not a dictionary is read as a plain file reference, without parameters.
  const PdfObject& resolved = file.resolve(entry);
  const auto* dictionary = std::get_if<PdfDictionary>(&resolved.value);
  if (dictionary == nullptr) return pdf_file_spec_names(file, resolved);
  std::string parameters;
  if (const PdfObject* p = dictionary->find("P")) {
    parameters = std::string(trim_white_space(pdf_text_of_object(file, *p).value_or("")));
  }
  std::vector<std::string> targets;
  const PdfObject* names = dictionary->find("F");
  for (std::string& name : names != nullptr ? pdf_file_spec_names(file, *names) : std::vector<std::string>{}) {
    // /F "app.exe" with /P "-q" gives "app.exe -q"; the name is moved only when there is nothing
    // to append.
    targets.push_back(parameters.empty() ? std::move(name) : name + " " + parameters);
  }
  return targets;
}

// The general /F and each platform entry are read independently, so one action can add several
// targets under the same source.
void add_action_targets(Report& report, const PdfFile& file, const PdfDictionary& action, std::string_view source) {
  if (const PdfObject* names = action.find("F")) {
    for (const std::string& name : pdf_file_spec_names(file, *names)) report_add_link(report, name, source);
  }
  for (const std::string_view key : {"Win", "Unix", "Mac"}) {
    const PdfObject* entry = action.find(key);
    if (entry == nullptr) continue;
    for (const std::string& target : launch_targets(file, *entry)) report_add_link(report, target, source);
  }
}

void describe_action(Report& report, const PdfFile& file, const PdfDictionary& dictionary) {
  const ActionKind* action = action_of(dictionary);
  if (action == nullptr) return;
  report_add_note(report, action->note == ActionNote::Active ? kNotePdfActiveContent : kNotePdfDataOrEmbedded);
  if (!action->source.empty()) add_action_targets(report, file, dictionary, action->source);
}

// Does not check the depth itself; callers must have done so.
void inspect_dictionary(Report& report, const PdfFile& file, const PdfDictionary& dictionary, std::size_t depth) {
  describe_action(report, file, dictionary);
  for (const PdfDictionaryEntry& entry : dictionary.entries) {
    if (entry.key == "URI") {
      // The address is listed as it stands. The same value is then walked like the others, so its
      // text is also scanned as an ordinary string.
      if (const auto uri = pdf_text_of_object(file, entry.value)) report_add_link(report, *uri, kLinkSourcePdfUri);
    }
    inspect_pdf_object(report, file, entry.value, depth + 1);
  }
}

}  // namespace

// The check comes before any reading, so starting from 0 the levels 0 to 48 are examined and level
// 49 only leaves the note. Numbers, names and references match no branch and end the walk there; a
// string that cannot be decoded is skipped.
void inspect_pdf_object(Report& report, const PdfFile& file, const PdfObject& object, std::size_t depth) {
  if (depth >= kPdfLinkMaxDepth) {
    report_add_note(report, kNotePdfNesting);
    return;
  }
  if (const std::string* bytes = pdf_string_bytes(object)) {
    if (const auto text = decode_pdf_text_string(*bytes)) {
      scan_text_for_links(report, *text, kLinkSourcePdfObject, kAllLinkPrefixes);
    }
  } else if (const auto* array = std::get_if<PdfArray>(&object.value)) {
    for (const PdfObject& item : array->items) inspect_pdf_object(report, file, item, depth + 1);
  } else if (const auto* dictionary = std::get_if<PdfDictionary>(&object.value)) {
    inspect_dictionary(report, file, *dictionary, depth);
  }
}

void inspect_pdf_object(Report& report, const PdfFile& file, const PdfIndirect& object, std::size_t depth) {
  if (const auto* direct = std::get_if<PdfObject>(&object)) {
    // The depth is checked for the stream's dictionary here, as inspect_dictionary would not do
    // it: a stream met at depth 48 adds the note instead.
    inspect_pdf_object(report, file, *direct, depth);
  } else if (depth + 1 >= kPdfLinkMaxDepth) {
    report_add_note(report, kNotePdfNesting);
  } else {
    inspect_dictionary(report, file, std::get<PdfStream>(object).dictionary, depth + 1);
  }
}

// No value also when the bytes of a string cannot be decoded, so callers cannot tell that from a
// wrong type.
std::optional<std::string> pdf_text_of_object(const PdfFile& file, const PdfObject& object) {
  const std::string* bytes = pdf_string_bytes(file.resolve(object));
  if (bytes == nullptr) return std::nullopt;
  return decode_pdf_text_string(*bytes);
}

// Equal names under different keys are all returned; nothing is removed as a duplicate.
std::vector<std::string> pdf_file_spec_names(const PdfFile& file, const PdfObject& object) {
  const PdfObject& resolved = file.resolve(object);
  if (const auto text = pdf_text_of_object(file, resolved)) return {*text};
  std::vector<std::string> names;
  const auto* dictionary = std::get_if<PdfDictionary>(&resolved.value);
  if (dictionary == nullptr) return names;
  for (const std::string_view key : {"UF", "F", "DOS", "Unix", "Mac"}) {
    const PdfObject* entry = dictionary->find(key);
    if (entry == nullptr) continue;
    if (auto text = pdf_text_of_object(file, *entry)) names.push_back(std::move(*text));
  }
  return names;
}

std::uint64_t count_unread_pdf_objects(const PdfFile& file) {
  if (file.objects().empty()) return 0;
  // Only a referenced encryption dictionary has an object number to leave out; one written
  // directly in the trailer is not a listed object.
  const PdfObject* encrypt = file.encrypted() ? file.trailer().find("Encrypt") : nullptr;
  const auto* encrypt_reference = encrypt != nullptr ? std::get_if<PdfReference>(&encrypt->value) : nullptr;
  std::uint64_t unread = 0;
  for (const std::uint32_t number : file.listed_in_use()) {
    if (encrypt_reference != nullptr && encrypt_reference->number == number) continue;
    // Relies on the objects being sorted by number and then generation: the search from generation
    // 0 finds object 7 even if it was loaded as generation 2. A hit with another number means that
    // 7 is not there.
    const auto loaded = file.objects().lower_bound(PdfReference{number, 0});
    if (loaded == file.objects().end() || loaded->first.number != number) ++unread;
  }
  return unread;
}

}  // namespace kovra
