// pdf-lock: a password-protected copy of one PDF file beside it (or at -o), through the core's
// protect_pdf; the input is never changed.
#include <string>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/secrets.hpp"
#include "core/base/text.hpp"
#include "core/pdf/pdf_protect.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

// Used only when no password option was given; --password-prompt shows the general archive prompt
// from password_from_sources instead.
constexpr std::string_view kPdfPasswordPrompt = "Haslo PDF: ";

// "report (hasło).pdf", then "report (hasło 2).pdf" and so on: the first name not in use.
std::filesystem::path default_output(const std::filesystem::path& input) {
  // A bare "report.pdf" has no parent path, so the current folder is named explicitly.
  const std::filesystem::path folder = input.has_parent_path() ? input.parent_path() : std::filesystem::path(".");
  const std::string stem = input.has_stem() ? path_to_utf8(input.stem()) : "dokument";
  std::filesystem::path candidate = folder / path_from_utf8(stem + " (hasło).pdf");
  // Counting starts at 2 because the plain name is the first. If "report (hasło).pdf" exists,
  // "report (hasło 2).pdf" is tried next. The upper bound keeps the counter from overflowing.
  for (std::int32_t counter = 2; exists_on_disk(candidate) && counter < INT32_MAX; ++counter) {
    candidate = folder / path_from_utf8(stem + " (hasło " + std::to_string(counter) + ").pdf");
  }
  return candidate;
}

Result<SecretBuffer> pdf_password(const CliOptions& options) {
  // An empty optional here means that no source was named, not that reading failed; only then is
  // the user asked, and always twice, since a typo would lock the copy.
  auto chosen = password_from_sources(options, true);
  if (!chosen) return std::unexpected(chosen.error());
  if (*chosen) return std::move(**chosen);
  return ask_twice(console_prompt(options), kPdfPasswordPrompt);
}

}  // namespace

CommandResult pdf_lock_command(CliOptions& options, CliOutput& output) {
  if (auto one = require_one_path(options, "Podaj plik PDF.", "Podaj dokladnie jeden plik PDF."); !one) {
    return std::unexpected(one.error());
  }
  const std::filesystem::path& input = options.paths.front();
  const std::filesystem::path target = options.output ? *options.output : default_output(input);
  // Checked before the password is asked for, so a taken name costs no typing. The default name
  // was picked as free, so this mainly concerns a name given with -o.
  if (exists_on_disk(target) && !options.overwrite) {
    return fail(CoreError::invalid_input("Plik " + path_to_utf8(target) + " juz istnieje."));
  }
  auto password = pdf_password(options);
  if (!password) return std::unexpected(password.error());
  // The password is moved into the request and must not be used afterwards.
  auto result = protect_pdf({input, target, std::move(*password)});
  if (!result) return std::unexpected(result.error());
  if (output.json) {
    emit_json_line(output, CliEvent{{"command", "pdf-lock"},
                                    {"event", "result"},
                                    {"ok", true},
                                    {"output", path_to_utf8(result->output)},
                                    {"pages", result->pages},
                                    {"size", result->size}});
  } else {
    output.out.write("Zapisano kopie z haslem: " + terminal_text(path_to_utf8(result->output)) + " (" +
                     std::to_string(result->pages) + " stron, " + std::to_string(result->size) +
                     " B). Oryginal bez zmian.\n");
  }
  return 0;
}

}  // namespace kovra
