/*
 * Runs both sides of updating: the client that checks for, downloads and installs a newer version,
 * and the publisher's steps that make a signing key pair and sign a manifest. run_update_command
 * picks the path from the first positional word and leaves the second to the chosen step. The
 * client path asks the policy, checks the manifest, and for apply with a newer version starts a
 * detached download thread that reports through a shared channel. Signing checks the manifest, the
 * key and the package addresses before a signature is written. settle_update_proxy stands apart
 * and has to run before the first request.
 */
#include "cli/update.hpp"

#include <thread>

#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "core/config/settings.hpp"
#include "core/services/update_download.hpp"
#include "core/services/update_http.hpp"
#include "core/services/update_install.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::string_view kPrivateKeyFileName = "kovra-update-private.key";
constexpr std::string_view kPublicKeyFileName = "update_key.pub";
// Where the publisher puts the public key before building a release.
constexpr std::string_view kReleaseKeySourcePath = "core/services/update_key.pub";
constexpr std::uint64_t kMaxKeyFileBytes = 4096;

CoreError refusal(std::string_view text) { return CoreError::invalid_input("Aktualizacja: " + std::string(text)); }

// The command word and its argument share options.paths: index 0 is the word, index 1 its
// argument. For "update sign" alone the size is 1, so index 1 gives none and the caller asks for
// the file.
std::optional<std::string> positional(const CliOptions& options, std::size_t index) {
  if (options.paths.size() <= index) return std::nullopt;
  return path_to_utf8(options.paths[index]);
}

std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Status write_text(const std::filesystem::path& path, std::string_view text, FileOpen how) {
  auto file = open_file(path, how);
  if (!file) return fail(file.error());
  auto written = file->write(std::as_bytes(std::span(text)));
  if (written) written = file->sync();
  if (written) return {};
  return fail(CoreError::io(written.error()));
}

// ---- check and apply ----

}  // namespace

// Only a loaded policy can forbid updates; with any other status its updates field is not looked
// at.
Status updates_allowed(const PolicyState& state) {
  if (state.status == PolicyStatus::Loaded && state.policy.updates == UpdatesMode::Off) {
    return fail(CoreError::invalid_input("Zasady stanowiska: sprawdzanie aktualizacji jest wylaczone (updates = off)."));
  }
  return {};
}

namespace {

void print_check(CliOutput& output, const UpdateCheck& check) {
  if (output.json) {
    emit_json_line(output, CliEvent{{"event", "result"}, {"ok", true}, {"command", "update"},
                                    {"check", {{"current", check.current}, {"latest", check.latest},
                                               {"newer", check.newer}, {"notes", check.notes}}}});
    return;
  }
  if (!check.newer) {
    output.out.write("Masz najnowsza wersje (" + check.current + ").\n");
    return;
  }
  output.out.write("Dostepna nowa wersja " + check.latest + " (masz " + check.current + ").\n");
  if (!check.notes.empty()) output.out.write(check.notes + "\n");
}

CoreError download_timeout(std::uint64_t size) {
  // Worked out from the same size as the deadline in download, so the message names the limit that
  // was applied. Whole minutes, rounded down: 150 seconds reads as 2 min.
  const auto minutes = download_allowance(size).count() / 60;
  return refusal("pobieranie aktualizacji nie skonczylo sie w ciagu " + std::to_string(minutes) +
                 " min - sprawdz polaczenie z siecia");
}

Status start_download(const Package& package, const std::filesystem::path& folder, UpdateClock::time_point deadline,
                      const std::shared_ptr<DownloadChannel>& channel) {
  try {
    // std::thread copies its arguments and the shared_ptr keeps the channel alive, so the detached
    // thread can outlast the caller's locals after a timeout. The constructor throws when no
    // thread can be started, which becomes an Io error.
    std::thread(run_update_download, package, folder, deadline, channel).detach();
  } catch (const std::system_error& error) {
    return fail(CoreError::io(error.code()));
  }
  return {};
}

// After the deadline the download thread notices at its next chunk, or when its read times out,
// and removes its partial file; waiting for that keeps the file from outliving the command.
void wait_for_cleanup(DownloadChannel& channel) {
  // Fixed once, before the loop, so that progress messages still arriving cannot lengthen the
  // wait.
  const auto until = UpdateClock::now() + std::chrono::milliseconds(kReceiveTimeoutMs) + std::chrono::seconds(5);
  for (;;) {
    auto message = channel.receive_until(until);
    // A Done message only ends the waiting: the caller reports the timeout even if the download
    // finished in this window.
    if (!message || message->done) return;
  }
}

// Prints progress until the Done message or the deadline.
Result<std::filesystem::path> wait_for_download(CliOutput& output, const Package& package, DownloadChannel& channel,
                                                UpdateClock::time_point deadline) {
  for (;;) {
    // The deadline is a point in time, so steady but slow progress does not extend it.
    auto message = channel.receive_until(deadline);
    if (!message) {
      wait_for_cleanup(channel);
      return fail(download_timeout(package.size));
    }
    // done carries a Result of its own, so a failed download leaves here as its error.
    if (message->done) return std::move(*message->done);
    if (!output.json) {
      output.err.write("\rPobieranie " + format_size(message->received) + " / " + format_size(package.size) + "   ");
    }
  }
}

Result<std::filesystem::path> download(CliOutput& output, const Package& package, const UpdateCommandSettings& settings) {
  // The size comes from the manifest, so an oversized package is refused before a thread is
  // started for it.
  if (package.size > kMaxUpdatePackageBytes) return fail(refusal("paczka jest za duza"));
  const auto deadline = UpdateClock::now() + download_allowance(package.size);
  auto channel = std::make_shared<DownloadChannel>();
  if (auto started = start_download(package, settings.download_folder, deadline, channel); !started) {
    return std::unexpected(started.error());
  }
  auto file = wait_for_download(output, package, *channel, deadline);
  if (file) output.err.write("\n");
  return file;
}

// Exit code 0 means different things here: for an installed copy the installer was started, for a
// portable copy the files of the program have been replaced.
CommandResult apply(CliOutput& output, const UpdateCheck& check, const UpdateCommandSettings& settings) {
  const Package& package = package_for_copy(check.manifest, settings.portable);
  const auto file = download(output, package, settings);
  if (!file) return std::unexpected(file.error());
  if (!settings.portable) {
    if (auto started = start_update_installer(*file, check.manifest); !started) return std::unexpected(started.error());
    output.out.write("Uruchamiam instalator: " + path_to_utf8(*file) + "\n");
    return 0;
  }
  const auto replaced = install_portable_update(*file, check.manifest, settings.program_dir);
  if (!replaced) return std::unexpected(replaced.error());
  output.out.write("Zaktualizowano " + std::to_string(*replaced) + " plikow. Uruchom Kovra ponownie.\n");
  return 0;
}

CommandResult check_or_apply(const CliOptions& options, CliOutput& output, const UpdateCommandSettings& settings,
                             bool applying) {
  // The policy comes first, so that with updates switched off no manifest is requested.
  if (auto allowed = updates_allowed(policy_state()); !allowed) return std::unexpected(allowed.error());
  // --url replaces the configured address for this run; the settings are loaded only without it.
  const std::string url = options.url ? *options.url : load_settings().update_url;
  const auto check = check_for_update(url);
  if (!check) return std::unexpected(check.error());
  print_check(output, *check);
  if (!applying || !check->newer) return 0;
  return apply(output, *check, settings);
}

// ---- keygen and sign ----

CommandResult keygen(const CliOptions& options, CliOutput& output) {
  const auto folder_text = positional(options, 1);
  if (!folder_text) return fail(CoreError::invalid_input("Podaj folder na klucze."));
  const auto folder = path_from_utf8(*folder_text);
  std::error_code error;
  // Empty text names no directory to make; the key files then go to the current directory, as an
  // empty path joined with a name is just the name.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return fail(CoreError::io(error));
  const auto keys = generate_update_keys();
  if (!keys) return std::unexpected(keys.error());
  const auto private_path = folder / path_from_utf8(kPrivateKeyFileName);
  const auto public_path = folder / path_from_utf8(kPublicKeyFileName);
  // Losing an existing private key would leave nothing to sign with for builds that carry its
  // public half.
  if (exists_on_disk(private_path)) {
    return fail(CoreError::invalid_input(path_to_utf8(private_path) + " juz istnieje - nie nadpisuje klucza."));
  }
  Status written;
  {
    const ExposedSecret secret(keys->secret);
    written = write_text(private_path, text_of(secret.bytes()), FileOpen::create_new_private);
  }
  // The public key follows only once the private one is stored, and it may replace an older file.
  if (written) written = write_text(public_path, keys->public_key, FileOpen::create_or_truncate);
  if (!written) return std::unexpected(written.error());
  output.out.write("Klucz prywatny: " + path_to_utf8(private_path) + " - trzymaj go poza repozytorium i serwerem.\n");
  output.out.write("Klucz publiczny: " + path_to_utf8(public_path) + " - skopiuj do " +
                   std::string(kReleaseKeySourcePath) + " i przebuduj.\n");
  return 0;
}

Status check_key_matches_build(CliOutput& output, std::string_view key_text) {
  const auto release = release_verifying_key();
  // A build without a key has nothing to compare with, so signing goes on with a note.
  if (!release) {
    output.err.write("Uwaga: ta kompilacja nie ma klucza publicznego - nie sprawdzam, czy klucz pasuje.\n");
    return {};
  }
  const auto public_key = update_public_key_hex(key_text);
  if (!public_key) return std::unexpected(public_key.error());
  // Both sides are compared as hex text, so the letter case has to agree: a byte 0x0A must read 0a
  // on both.
  const std::string release_hex = hex_lower(text_of(*release));
  if (*public_key == release_hex) return {};
  return fail(CoreError::invalid_input(
      "Ten klucz prywatny nie pasuje do klucza publicznego w tej kompilacji (update_key.pub)."));
}

Status check_package_urls(const UpdateManifest& manifest) {
  // The closing slash makes the host name end there; without it a longer host that merely begins
  // with kUpdateHost would match too.
  const std::string prefix = "https://" + std::string(kUpdateHost) + "/";
  if (manifest.install.url.starts_with(prefix) && manifest.portable.url.starts_with(prefix)) return {};
  return fail(CoreError::invalid_input("Adresy paczek musza byc na " + prefix));
}

Result<std::string> read_manifest(const std::filesystem::path& path) {
  const auto bytes = read_small_file(path, kMaxManifestBytes,
                                     CoreError::invalid_input("manifest.json: plik jest wiekszy niz " +
                                                              std::to_string(kMaxManifestBytes) +
                                                              " bajtow - klient go nie pobierze"));
  if (!bytes) return std::unexpected(bytes.error());
  return text_of(*bytes);
}

Result<SecretBuffer> read_private_key(const std::filesystem::path& path) {
  auto bytes = read_small_file(path, kMaxKeyFileBytes, CoreError::invalid_input("zly klucz prywatny"));
  if (!bytes) return std::unexpected(bytes.error());
  return secret_take_bytes(*bytes);
}

CommandResult sign(const CliOptions& options, CliOutput& output) {
  const auto manifest_text = positional(options, 1);
  if (!manifest_text) return fail(CoreError::invalid_input("Podaj manifest.json."));
  if (!options.key) return fail(CoreError::invalid_input("Podaj --key PLIK (klucz prywatny)."));
  const auto manifest_path = path_from_utf8(*manifest_text);
  const auto manifest = read_manifest(manifest_path);
  if (!manifest) return std::unexpected(manifest.error());
  // Parsed only to check it and to read the addresses and the version. What gets signed is the
  // text as read, so a later edit of the file no longer fits the signature.
  const auto parsed = parse_update_manifest(*manifest);
  if (!parsed) return fail(CoreError::invalid_input("manifest.json: " + parsed.error()));
  const auto key = read_private_key(*options.key);
  if (!key) return std::unexpected(key.error());
  // key_view points into key_text, so key_text has to live until the signing is done.
  const ExposedSecret key_text(*key);
  const std::string_view key_view(reinterpret_cast<const char*>(key_text.bytes().data()), key_text.bytes().size());
  if (auto matches = check_key_matches_build(output, key_view); !matches) return std::unexpected(matches.error());
  if (auto urls = check_package_urls(*parsed); !urls) return std::unexpected(urls.error());
  const auto signature = sign_update_manifest(*manifest, key_view);
  if (!signature) return std::unexpected(signature.error());
  auto signature_path = manifest_path;
  // += appends to the file name itself, giving manifest.json.sig; /= would make a path below the
  // manifest.
  signature_path += ".sig";
  if (auto written = write_text(signature_path, *signature, FileOpen::create_or_truncate); !written) {
    return std::unexpected(written.error());
  }
  output.out.write("Podpisano wersje " + parsed->version + ": " + path_to_utf8(signature_path) + "\n");
  return 0;
}

}  // namespace

UpdateCommandSettings default_update_settings() {
  std::error_code ignored;
  return UpdateCommandSettings{exe_dir(), is_portable(),
                               std::filesystem::temp_directory_path(ignored) / path_from_utf8(kUpdateDownloadFolderName)};
}

CommandResult run_update_command(CliOptions& options, CliOutput& output, const UpdateCommandSettings& settings) {
  // With no word at all the optional equals none of the texts below, so the usage error answers.
  const auto word = positional(options, 0);
  if (word == "check") return check_or_apply(options, output, settings, false);
  if (word == "apply") return check_or_apply(options, output, settings, true);
  if (word == "keygen") return keygen(options, output);
  if (word == "sign") return sign(options, output);
  return fail(CoreError::invalid_input("Uzycie: update check|apply|keygen|sign"));
}

CommandResult update_command(CliOptions& options, CliOutput& output) {
  return run_update_command(options, output, default_update_settings());
}

void settle_update_proxy() {
  const PolicyState& state = policy_state();
  // The proxy field counts only in a loaded policy; otherwise false is passed.
  set_update_proxy_direct(state.status == PolicyStatus::Loaded && state.policy.proxy == ProxyMode::Direct);
}

}  // namespace kovra
