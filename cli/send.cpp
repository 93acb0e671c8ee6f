// The send command: a parcel for one recipient from the paths on the command line, made by the
// core's prepare_parcel after the workstation policy has accepted its password choice.
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/pack.hpp"
#include "cli/secrets.hpp"
#include "core/base/text.hpp"
#include "core/reports/parcel.hpp"
#include "core/reports/report_fonts.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::size_t kGeneratedPasswordWords = 6;

// Shown once, on the error stream only: the sender copies it and gives it to the recipient
// another way. It is never part of the parcel or of the result.
Result<SecretBuffer> generated_password(CliOutput& output) {
  // The buffer shown to the user is the very one returned, so the password on the screen is the
  // one the parcel gets.
  auto phrase = generate_passphrase_words(kGeneratedPasswordWords);
  if (!phrase) return fail(phrase.error());
  output.err.write("Wygenerowane haslo (zapisz je teraz): ");
  {
    // The phrase is written on its own, between the label and the line end, so no joined
    // std::string with the password is built here. The block ends the exposure before the buffer
    // is returned.
    const ExposedSecret plain(*phrase);
    output.err.write(std::string_view(reinterpret_cast<const char*>(plain.bytes().data()), plain.bytes().size()));
  }
  output.err.write("\n");
  return phrase;
}

// Picks the password in a fixed order: --no-password, then a generated one, then
// password_from_sources. The outer Result carries a failure and the inner optional an absence, so
// an empty optional leaves here only for --no-password.
Result<std::optional<SecretBuffer>> parcel_password(const CliOptions& options, CliOutput& output) {
  if (options.no_password) return std::optional<SecretBuffer>();
  if (options.generated_password) {
    auto phrase = generated_password(output);
    if (!phrase) return std::unexpected(phrase.error());
    return std::optional<SecretBuffer>(std::move(*phrase));
  }
  // True asks for a typed password twice; a typing mistake would otherwise lock the parcel under a
  // password nobody knows.
  auto password = password_from_sources(options, true);
  // A failed Result skips this branch and is returned below with its own error. A Result holding
  // an empty optional means no source was named, and a parcel without a password has to be asked
  // for with --no-password.
  if (password && !*password) {
    return fail(CoreError::invalid_input(
        "Podaj zrodlo hasla (--password-stdin/-env/-prompt, --generate-password) albo --no-password."));
  }
  return password;
}

// Turns the options into the core's request. A missing --channel or -o is refused first, so nobody
// types or is shown a password for a command that cannot run.
Result<ParcelRequest> parcel_request(CliOptions& options, CliOutput& output) {
  if (!options.channel) return fail(CoreError::invalid_input("Podaj sposob wysylki: --channel mail|cloud|media."));
  if (!options.output) return fail(CoreError::invalid_input("Podaj folder na wynik: -o <folder>."));
  // The sender's report is the parcel's last step: a machine that cannot write it says so before a
  // password is shown for a parcel that would never exist.
  if (auto fonts = load_report_fonts(); !fonts) return fail(fonts.error());
  auto password = parcel_password(options, output);
  if (!password) return fail(password.error());
  ParcelRequest request;
  request.sources = options.paths;
  request.output_folder = *options.output;
  request.name = options.name.value_or("Przesylka_" + today_date());
  request.case_reference = options.case_id;
  request.sender = options.sender;
  request.recipient = options.recipient;
  request.password = std::move(*password);
  request.channel = *options.channel;
  request.threads = options.threads;
  request.kdf = kDefaultPackArgon2;
  return request;
}

CliEvent send_result_json(const ParcelOutcome& outcome, const CliOutput& output) {
  // Started as an explicit array, so an outcome without parts gives an empty list and not a null
  // field.
  CliEvent parts = CliEvent::array();
  for (const ParcelFileDigest& part : outcome.parts) {
    parts.push_back({{"path", path_to_utf8(part.path)}, {"sha256", part.sha256}, {"size", part.size}});
  }
  return CliEvent{
      {"archive_id", outcome.archive_id},
      {"archive_sha256", outcome.archive_sha256},
      {"bytes_in", outcome.bytes_in},
      {"bytes_out", outcome.bytes_out},
      {"encryption", outcome.encryption},
      {"files", outcome.files},
      {"folder", path_to_utf8(outcome.folder)},
      {"parts", std::move(parts)},
      {"receipt", path_to_utf8(outcome.receipt)},
      {"seconds", json_seconds(outcome.seconds)},
      {"short_sum", outcome.short_sum},
      {"skipped", outcome.skipped},
      {"to_send", path_texts(outcome.to_send)},
      {"warnings", result_warnings(outcome.warnings, output)},
  };
}

// Paths, file names and warnings pass through terminal_text before they join the output; the
// checksums are added as they are.
std::string send_result_text(const ParcelOutcome& outcome) {
  std::string text = "Przesylka gotowa i sprawdzona: " + terminal_text(path_to_utf8(outcome.folder)) + "\n";
  text += "Do wyslania (" + std::string(kParcelSendFolder) + "):\n";
  for (const std::string& name : parcel_file_names(outcome.to_send)) text += "   " + terminal_text(name) + "\n";
  text += "Suma przesylki (SHA-256): " + outcome.archive_sha256 + "\n";
  text += "Do podania odbiorcy:      " + outcome.short_sum + "\n";
  text += "Potwierdzenie (zostaje u Ciebie): " + terminal_text(path_to_utf8(outcome.receipt)) + "\n";
  for (const std::string& warning : outcome.warnings) text += "UWAGA: " + terminal_text(warning) + "\n";
  return text;
}

}  // namespace

CommandResult send_command(CliOptions& options, CliOutput& output) {
  // Has to run before parcel_request, which copies options.threads: a cap applied later would not
  // reach the parcel.
  cap_thread_request(options, output);
  auto request = parcel_request(options, output);
  if (!request) return std::unexpected(request.error());
  PackPolicyRequest policy;
  policy.format = ArchiveFormat::Kovra;
  // The check needs the password choice itself, so it comes after the request is built, and before
  // prepare_parcel so that a refusal stops the command before a parcel is made.
  if (auto allowed = check_policy_with_password(policy, request->password); !allowed) {
    return std::unexpected(allowed.error());
  }
  CliProgressState progress(output);
  const auto outcome = prepare_parcel(*request, progress.callback(), cancel_requested());
  if (!outcome) return std::unexpected(outcome.error());
  if (output.json) {
    emit_json_line(output, CliEvent{{"command", "send"},
                                    {"event", "result"},
                                    {"ok", true},
                                    {"report", send_result_json(*outcome, output)}});
  } else {
    // The line end goes to the error stream and the result to standard output, so a redirected
    // output holds only the result text.
    output.err.write("\n");
    output.out.write(send_result_text(*outcome));
  }
  return 0;
}

}  // namespace kovra
