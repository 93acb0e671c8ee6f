#include "cli/pack.hpp"

#include "cli/commands.hpp"
#include "core/text.hpp"

namespace kovra {

namespace {

// A path named with a trailing separator ("photos/") means the folder itself.
std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

std::string default_base_name(std::span<const std::filesystem::path> sources) {
  std::filesystem::path name;
  const std::filesystem::path first = without_trailing_separator(sources.front());
  if (sources.size() == 1) {
    name = first.stem();
    if (name.empty()) name = first.filename();
  } else {
    name = without_trailing_separator(first.parent_path()).filename();
  }
  if (name.empty() || name == ".") return "archiwum";
  return path_to_utf8(name);
}

bool names_a_cipher(std::optional<CipherSuite> encrypt) {
  return encrypt.has_value() && *encrypt != CipherSuite::None;
}

Status check_pack_combinations(const CliOptions& options, ArchiveFormat format) {
  if (format != ArchiveFormat::Kovra) {
    if (options.strong_kdf) return fail(CoreError::invalid_input("--strong-kdf dziala tylko z formatem .kvip"));
    if (options.custody_report) {
      return fail(CoreError::invalid_input("--custody-report dziala tylko z formatem .kvip"));
    }
  }
  const bool password_source = options.password_stdin || options.password_env || options.password_prompt;
  if (!options.to.empty() && password_source) {
    return fail(CoreError::invalid_input("--to (odbiorcy) nie laczy sie z haslem archiwum - wybierz jedno."));
  }
  return {};
}

// Reading public-key files and unlocking the signing identity need the key modules of the core.
Status gather_recipients_and_signer(const CliOptions& options) {
  if (!options.to.empty() || options.sign) return fail(command_not_available("pack --to/--sign"));
  return {};
}

Result<std::optional<SecretBuffer>> pack_password(const CliOptions& options, const SecretPrompt& prompt) {
  auto password = password_from_sources(options, true, prompt);
  if (!password || *password) return password;
  const bool must_ask = names_a_cipher(options.encrypt) || options.keyfile || options.fido || options.strong_kdf;
  if (!must_ask) return password;
  // A new archive password is typed twice: a typo would lock the sources away for good, and
  // --delete would remove them after the archive checked out against the same typo.
  CliOptions prompt_only;
  prompt_only.password_prompt = true;
  return password_from_sources(prompt_only, true, prompt);
}

// Where the pack job takes over: the sfx stub, the workstation policy, the job and its report.
CommandResult run_pack_plan(PackPlan&, CliOptions&, CliOutput&) {
  return fail(command_not_available("pack"));
}

}  // namespace

std::optional<ArchiveFormat> format_from_extension(const std::filesystem::path& path) {
  const std::string name = ascii_lower(path_to_utf8(path.filename()));
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos) return std::nullopt;
  const std::string extension = name.substr(dot + 1);
  if (dot >= 4 && name.compare(dot - 4, 4, ".tar") == 0) {
    if (const auto format = archive_format_from_name("tar." + extension)) return format;
  }
  return archive_format_from_name(extension);
}

std::filesystem::path default_pack_output(std::span<const std::filesystem::path> sources, ArchiveFormat format,
                                          bool sfx) {
  const std::string extension = sfx ? "exe" : std::string(archive_format_extension(format));
  const std::filesystem::path folder = without_trailing_separator(sources.front()).parent_path();
  return folder / path_from_utf8(default_base_name(sources) + "." + extension);
}

CipherSuite choose_pack_suite(std::optional<CipherSuite> encrypt, bool has_recipients, bool has_password,
                                 ArchiveFormat format) {
  if (has_recipients) return encrypt.value_or(CipherSuite::Cascade);
  if (!has_password) return CipherSuite::None;
  if (names_a_cipher(encrypt)) return *encrypt;
  return format == ArchiveFormat::Kovra ? CipherSuite::Cascade : CipherSuite::Aes256;
}

Result<PackPlan> plan_pack(CliOptions& options, const SecretPrompt& prompt) {
  if (options.paths.empty()) return fail(CoreError::invalid_input("Podaj pliki lub foldery do spakowania."));
  if (options.generated_password) {
    return fail(CoreError::invalid_input(
        "--generate-password dziala tylko z poleceniem send; dla pack podaj haslo przez --password-stdin, "
        "--password-env albo --password-prompt."));
  }
  PackPlan plan;
  plan.sources = options.paths;
  if (options.format) {
    plan.format = *options.format;
  } else if (options.output && !options.sfx) {
    plan.format = format_from_extension(*options.output).value_or(ArchiveFormat::Kovra);
  }
  plan.output = options.output ? *options.output : default_pack_output(plan.sources, plan.format, options.sfx);
  if (auto checked = check_pack_combinations(options, plan.format); !checked) return std::unexpected(checked.error());
  if (auto gathered = gather_recipients_and_signer(options); !gathered) return std::unexpected(gathered.error());
  auto password = pack_password(options, prompt);
  if (!password) return std::unexpected(password.error());
  plan.password = std::move(*password);
  plan.suite = choose_pack_suite(options.encrypt, !options.to.empty(), plan.password.has_value(), plan.format);
  return plan;
}

CommandResult pack_command(CliOptions& options, CliOutput& output) {
  auto plan = plan_pack(options, console_prompt(options));
  if (!plan) return std::unexpected(plan.error());
  return run_pack_plan(*plan, options, output);
}

}  // namespace kovra
