#include "core/jobs/pack.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/keys.hpp"
#include "core/disk/collect.hpp"
#include "core/disk/safe_path.hpp"
#include "core/disk/selection.hpp"
#include "core/disk/source_removal.hpp"
#include "core/formats/writer.hpp"
#include "core/formats/zip_write.hpp"
#include "core/jobs/pack_finish.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/kvip/protection.hpp"
#include "core/kvip/recipients.hpp"
#include "core/kvip/writer.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOwnFormatOnly = "Szyfrowanie dla odbiorców i podpis nadawcy działają tylko w formacie .kvip.";

void report(const ProgressCallback& progress, std::uint64_t total, std::uint64_t threads, ProgressPhase phase) {
  if (progress) progress(Progress{{}, 0, total, threads, phase});
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.empty()) return fail(CoreError::io(std::make_error_code(std::errc::invalid_argument)));
  auto absolute = full_path(path);
  if (!absolute) return fail(CoreError::io(absolute.error()));
  return std::move(*absolute);
}

// Metadata that cannot be read counts as nothing being there.
bool something_exists(const std::filesystem::path& path) {
  return read_item_metadata(path, LinkMode::no_follow).has_value();
}

// --overwrite replaces a file. A folder, device or pipe of that name (or that a link there names)
// is never swapped for the archive: the rename would not write into it but take its place.
Status check_output_replaceable(const std::filesystem::path& output, bool overwrite) {
  if (!something_exists(output)) return {};
  if (!overwrite) return fail(CoreError::invalid_input("Plik " + name_text(output) + " juz istnieje."));
  const auto named = read_item_metadata(output, LinkMode::follow);
  if (named && (named->is_folder() || named->special)) {
    return fail(CoreError::invalid_input("Plik " + name_text(output) +
                                         " nie jest zwykłym plikiem (to folder, urządzenie lub potok) - "
                                         "archiwum nie może go zastąpić."));
  }
  return {};
}

// Windows opens CON, NUL, COM1 ... with any extension as devices, in any folder: the archive
// would go to the device or fail with a handle error that names nothing. Natively such a file
// could not travel to Windows. A verbatim path (\\?\) names a real file of that name. Checked
// on the path as given, which the message names: the full-path rule may turn it into "\\.\CON".
Status check_output_not_device(const std::filesystem::path& output) {
  const std::string text = path_to_utf8(output);
  if (text.starts_with(R"(\\?\)") || !is_device_name(path_to_utf8(output.filename()))) return {};
  return fail(CoreError::invalid_input("Plik " + name_text(output) +
                                       ": ta nazwa jest zarezerwowana w Windows (np. CON, NUL). Wybierz inną."));
}

// The fingerprint covers the name too, so the same person entered twice under two names has
// two fingerprints: recipients are compared by their keys, which equal fingerprints imply.
bool has_repeated_recipient(const std::vector<PublicKey>& recipients) {
  std::set<std::tuple<X25519Key, MlkemPublicKey, Ed25519PublicKey>> seen;
  for (const PublicKey& recipient : recipients) {
    if (!seen.emplace(recipient.x25519, recipient.mlkem, recipient.ed25519).second) return true;
  }
  return false;
}

// The check before deleting the sources opens the archive with the signer's identity, which
// finds its entry by its own fingerprint.
bool signer_is_recipient(const PackOptions& options) {
  if (!options.signer) return false;
  const Fingerprint own = public_key_fingerprint(options.signer->keys.public_key);
  return std::ranges::any_of(options.recipients,
                             [&](const PublicKey& recipient) { return public_key_fingerprint(recipient) == own; });
}

// The option combinations that only the own format allows, and the recipient rules.
Status check_option_combinations(const PackOptions& options) {
  const bool own = options.format == ArchiveFormat::Kovra;
  if (options.sfx_stub) {
    if (!own) {
      return fail(CoreError::invalid_input("Archiwum samorozpakowujące się można utworzyć tylko w formacie .kvip."));
    }
    if (options.volume_size != 0) {
      return fail(CoreError::invalid_input("Archiwum samorozpakowującego się nie da się podzielić na części."));
    }
  }
  if (!options.recipients.empty()) {
    if (!own) return fail(CoreError::invalid_input(std::string(kOwnFormatOnly)));
    if (options.password || options.factors.key_file || options.factors.fido2) {
      return fail(CoreError::invalid_input("Wybierz hasło albo odbiorców - archiwum dla odbiorców nie używa hasła."));
    }
    if (options.sfx_stub) {
      return fail(CoreError::invalid_input("Archiwum dla odbiorców nie może być samorozpakowujące się."));
    }
    if (options.recipients.size() > kMaxRecipients) {
      return fail(CoreError::invalid_input("Najwyżej " + std::to_string(kMaxRecipients) + " odbiorców w jednym archiwum."));
    }
    if (has_repeated_recipient(options.recipients)) {
      return fail(CoreError::invalid_input("Ten sam odbiorca jest na liście dwa razy."));
    }
    if (options.delete_sources != DeleteSources::Keep && !signer_is_recipient(options)) {
      return fail(CoreError::invalid_input(
          "Usunięcie plików źródłowych wymaga sprawdzenia archiwum - dodaj swoją tożsamość do odbiorców."));
    }
  } else if (options.signer && !own) {
    return fail(CoreError::invalid_input(std::string(kOwnFormatOnly)));
  }
  if ((options.factors.key_file || options.factors.fido2) && !own) {
    return fail(CoreError::invalid_input("Plik-klucz i klucz FIDO2 działają tylko w formacie .kvip."));
  }
  return {};
}

// What this build cannot do yet, refused before anything is read or written.
Status check_supported(const PackOptions& options) {
  const bool other_writable = options.format != ArchiveFormat::Kovra && is_writable_format(options.format);
  if (other_writable && !format_writer(options.format)) {
    return fail(CoreError::unsupported("zapis formatu " + std::string(archive_format_label(options.format)) +
                                       " nie jest jeszcze dostepny w tej wersji programu"));
  }
  return {};
}

// Whether the selected item is the existing output: the same name, or the same file under
// another name (a hard link, another spelling of the path).
bool is_output(const std::filesystem::path& item, const std::filesystem::path& output,
               const std::optional<FileIdentity>& output_identity) {
  const auto absolute = full_path(item);
  if (!absolute) return false;
  if (same_path_text(*absolute, output)) return true;
  if (!output_identity) return false;
  const auto identity = read_item_identity(*absolute);
  return identity && *identity == output_identity;
}

// An archive written over one of its own sources would destroy what it was to keep, with
// --overwrite or without it.
Status check_output_not_selected(const std::vector<std::filesystem::path>& selection,
                                 const std::filesystem::path& output) {
  const auto output_identity = read_item_identity(output);
  if (!output_identity) return {};
  for (const std::filesystem::path& item : selection) {
    if (is_output(item, output, *output_identity)) {
      return fail(CoreError::invalid_input("Plik " + name_text(output) +
                                           " jest jednym z pakowanych plików - archiwum nie może go zastąpić."));
    }
  }
  return {};
}

// What a format other than the own one cannot be asked for: single streams and the formats
// of the system archive tool are only read, and only ZIP and 7z take a password.
Status check_other_format(const PackOptions& options) {
  const std::string label(archive_format_label(options.format));
  if (!is_writable_format(options.format)) return fail(CoreError::unsupported("tworzenie archiwów " + label));
  const bool takes_password = options.format == ArchiveFormat::Zip || options.format == ArchiveFormat::SevenZ;
  if (options.password && !takes_password) {
    return fail(CoreError::invalid_input("Format " + label + " nie obsługuje hasła. Wybierz .kvip, ZIP albo 7z."));
  }
  return {};
}

// The absolute target, refused when something is there and overwriting is off, or when it is
// no file an archive may replace.
Result<std::filesystem::path> checked_target(const std::filesystem::path& target, const PackOptions& options) {
  auto absolute = absolute_path(target);
  if (!absolute) return fail(absolute.error());
  if (auto replaceable = check_output_replaceable(*absolute, options.overwrite); !replaceable) {
    return fail(replaceable.error());
  }
  return absolute;
}

// What every format job starts from: the temporary file beside the target and the entries.
struct PackStart {
  AtomicTemp temp;  // dropping it on any path out deletes the file; only the commit keeps it
  std::vector<PackEntry> entries;
  std::vector<std::string> skipped;
  std::uint64_t total_bytes = 0;
};

Result<PackStart> start_pack(const std::vector<std::filesystem::path>& selection, const std::filesystem::path& target,
                             std::uint64_t threads, const ProgressCallback& progress) {
  auto temp = atomic_temp_create(target);
  if (!temp) return fail(temp.error());
  report(progress, 0, threads, ProgressPhase::Scanning);
  std::vector<std::string> skipped;
  auto entries = collect_pack_entries(selection, {target, temp->path()}, skipped);
  if (!entries) return fail(entries.error());
  const std::uint64_t total_bytes = total_entry_bytes(*entries);
  return PackStart{std::move(*temp), std::move(*entries), std::move(skipped), total_bytes};
}

// Puts the written archive in place. A cancel that arrives after the writer's last block still
// discards it.
Status commit_pack(AtomicTemp temp, const std::filesystem::path& target, const PackOptions& options,
                   const CancelFlag& cancel) {
  if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
  const RenameFlags flags = options.overwrite ? RenameFlags::replace_existing : RenameFlags::none;
  return atomic_temp_commit(std::move(temp), target, flags);
}

Result<PackResult> other_pack_result(const PackOptions& options, const std::filesystem::path& target,
                                     FormatWriteResult written, PackStart& start) {
  auto written_file = file_info(target);
  if (!written_file) return fail(CoreError::io(written_file.error()));
  const PackEntryCounts counts = count_pack_entries(start.entries);
  PackResult result;
  result.output = target;
  result.format = options.format;
  result.files = counts.files;
  result.dirs = counts.dirs;
  result.bytes_in = written.bytes_in;
  result.bytes_out = written_file->size;
  result.encryption = std::move(written.protection);
  result.threads = written.threads;
  result.skipped = std::move(start.skipped);
  result.changed = std::move(written.changed);
  result.sources = std::move(start.entries);
  result.digests = std::move(written.digests);
  result.warnings = zip_password_ascii_warning(options.format, options.password);
  return result;
}

// The suite an own archive really uses.
Result<CipherSuite> archive_suite(const PackOptions& options) {
  if (!options.recipients.empty()) return options.suite == CipherSuite::None ? CipherSuite::Cascade : options.suite;
  if (!options.password) return CipherSuite::Aes256;  // keyless
  if (options.suite == CipherSuite::None) {
    return fail(CoreError::invalid_input("Haslo podane, ale wybrano tryb bez szyfrowania."));
  }
  return options.suite;
}

// The header (tag included) and the keys it was made for.
struct ProtectedHeader {
  Header header;
  ArchiveKeys keys;
};

// The recipient entries for a fresh random master, which is returned with them.
Result<SecretBuffer> wrap_master(const PackOptions& options, const HkdfSalt& hkdf_salt,
                                 std::vector<FactorDescriptor>& descriptors) {
  SecretBuffer master = secret_new_zeroed(kMasterKeySize);
  {
    UnprotectedSecret fill(master);
    if (auto drawn = fill_random(fill.bytes()); !drawn) return fail(drawn.error());
  }
  for (const PublicKey& recipient : options.recipients) {
    auto entry = wrap_key_for_recipients(recipient, master, hkdf_salt);
    if (!entry) return fail(entry.error());
    descriptors.push_back({kDescriptorRecipient, std::vector<std::byte>(entry->begin(), entry->end())});
  }
  return master;
}

Result<ArchiveKeys> derive_password_keys(const PackOptions& options, const Header& header,
                                         const SecretBuffer& factor_bytes) {
  Result<ArchiveKeys> keys = [&] {
    ExposedSecret password(*options.password);
    return password_archive_keys(password.bytes(), header.salt, header.hkdf_salt, options.kdf, factor_bytes);
  }();
  scrub_stack();
  return keys;
}

// Salts, second factors or recipient entries, the version and the keys; the tag last.
Result<ProtectedHeader> protect_archive(const PackOptions& options, CipherSuite suite, std::uint64_t total_bytes,
                                        std::uint64_t threads, const ProgressCallback& progress) {
  const bool recipients = !options.recipients.empty();
  const bool password = options.password.has_value() && !recipients;
  Header header;
  header.suite = suite;
  header.compression = options.level == CompressionLevel::Store ? kCompressionNone : kCompressionZstd;
  header.zstd_level = static_cast<std::uint8_t>(kovra_data_zstd_level(options.level));
  header.block_size = options.block_size;
  if (auto drawn = fill_random(header.salt); !drawn) return fail(drawn.error());
  if (auto drawn = fill_random(header.hkdf_salt); !drawn) return fail(drawn.error());

  PackFactors factors;
  if (options.factors.key_file || options.factors.fido2) {
    if (!options.password) {
      return fail(CoreError::invalid_input("Plik-klucz i klucz FIDO2 są dodatkiem do hasła - podaj też hasło."));
    }
    auto prepared = prepare_pack_factors({options.factors.key_file, options.factors.fido2, options.factors.window});
    if (!prepared) return fail(prepared.error());
    factors = std::move(*prepared);
  }
  std::vector<FactorDescriptor> descriptors;
  std::optional<SecretBuffer> master;
  if (recipients) {
    auto wrapped = wrap_master(options, header.hkdf_salt, descriptors);
    if (!wrapped) return fail(wrapped.error());
    master = std::move(*wrapped);
  } else {
    descriptors = std::move(factors.descriptors);
  }

  header.version = recipients       ? kHeaderVersionRecipients
                   : !password      ? kHeaderVersionKeyless
                   : descriptors.empty() ? kHeaderVersionPassword
                                         : kHeaderVersionFactors;
  header.flags = header.version == kHeaderVersionKeyless ? 0 : kHeaderFlagKeyed;
  if (password) header.kdf = options.kdf;
  if (header.has_extension()) header.extension = serialize_factor_extension(descriptors);

  Result<ArchiveKeys> keys = [&]() -> Result<ArchiveKeys> {
    if (master) return derive_suite_keys(*master, header.hkdf_salt);
    if (!password) return keyless_archive_keys(header.salt, header.hkdf_salt);
    report(progress, total_bytes, threads, ProgressPhase::DerivingKey);
    return derive_password_keys(options, header, factors.factor_bytes);
  }();
  if (!keys) return fail(keys.error());
  header.tag = compute_header_tag(keys->header_mac, kvip_serialize_header(header));
  return ProtectedHeader{std::move(header), std::move(*keys)};
}

// A password alone asks nothing of the person, so its Argon2id derivation, which takes as long as
// scanning a large selection, runs beside the scan. A key file or a FIDO2 touch is asked for
// after the scan, as the person expects, and recipients need no derivation.
bool derives_beside_scan(const PackOptions& options) {
  return options.password && options.recipients.empty() && !options.factors.key_file && !options.factors.fido2;
}

// The protection started on a thread of its own; none (not valid) when it is made after the scan
// or no thread could be had. Leaving the scope waits for the thread, whatever happened meanwhile.
std::future<Result<ProtectedHeader>> protect_beside_scan(const PackOptions& options, const Result<CipherSuite>& suite) {
  if (!suite || !derives_beside_scan(options)) return {};
  try {
    // Its progress is told on the calling thread, once the scan is over.
    return std::async(std::launch::async, [&options, chosen = *suite] {
      return protect_archive(options, chosen, 0, 0, ProgressCallback{});
    });
  } catch (const std::system_error&) {
    return {};
  }
}

// What the writer seals with, made from the protection once it is ready. It refers to its own
// members, so it stays where it was made.
struct ArchiveSealing {
  ArchiveSealing(ProtectedHeader&& protection, CipherSuite suite, const CancelFlag& cancel)
      : header(std::move(protection.header)),
        keys(clone_archive_keys(static_cast<std::uint8_t>(suite), protection.keys)),
        hold(keys),
        frame{keys, cancel, kvip_header_context_hash(header)} {
    protection.keys = {};
  }
  ArchiveSealing(const ArchiveSealing&) = delete;
  ArchiveSealing& operator=(const ArchiveSealing&) = delete;

  const Header header;
  const SharedArchiveKeys keys;
  const CipherStackHold hold;
  const FrameContext frame;
};

PackResult own_pack_result(const PackOptions& options, CipherSuite suite, std::uint64_t threads,
                           ArchiveWriteResult written, const std::filesystem::path& target, PackStart& start) {
  const bool has_password = options.password.has_value();
  const std::uint64_t recipients = options.recipients.size();
  const std::string_view suite_name = cipher_suite_display_name(suite);
  PackResult result;
  result.output = target;
  result.format = ArchiveFormat::Kovra;
  result.files = written.files;
  result.dirs = written.dirs;
  result.bytes_in = written.bytes_in;
  result.bytes_out = written.bytes_out;
  result.encryption = std::string(has_password || recipients > 0 ? suite_name : kNoEncryptionLabel);
  result.threads = threads;
  result.skipped = std::move(start.skipped);
  result.changed = std::move(written.changed);
  result.sources = std::move(start.entries);
  if (options.signer) result.signed_by = describe_signer(options.signer->keys.public_key);
  // The manifest holds one entry per pack entry, with the digest its file was read with.
  for (const Entry& entry : written.entries) result.digests.push_back(entry.sha256 ? sha256_text(*entry.sha256) : "");
  result.entries = std::move(written.entries);
  result.protection = describe_protection(recipients, has_password, suite_name);
  return result;
}

// Where the format job writes: the output itself, or for a self-extracting program a hidden
// temporary archive beside it that the program is made from.
Result<std::filesystem::path> format_job_target(const std::filesystem::path& output, const PackOptions& options) {
  if (!options.sfx_stub) return output;
  if (something_exists(output) && !options.overwrite) {
    return fail(CoreError::invalid_input("Plik " + name_text(output) + " już istnieje."));
  }
  std::array<std::byte, 16> random{};
  if (auto filled = fill_random(random); !filled) return fail(filled.error());
  const std::string digits = hex_lower({reinterpret_cast<const char*>(random.data()), random.size()});
  return output.parent_path() / path_from_utf8(".kovra-sfx-" + digits + ".tmp");
}

// Runs last, after the archive was verified: it never fails the job, it reports.
void remove_packed_sources(const std::vector<std::filesystem::path>& selection, const PackOptions& options,
                           PackResult& result) {
  if (options.delete_sources == DeleteSources::Keep) return;
  RemovalReport removal = remove_sources(result.sources, selection, options.delete_sources, result.changed);
  result.deleted = removal.removed;
  for (std::string& warning : removal.warnings) result.warnings.push_back(std::move(warning));
  for (const std::string& failure : removal.failures) result.warnings.push_back("Nie usunięto: " + failure);
}

}  // namespace

Result<PackResult> pack_kvip_archive(const std::vector<std::filesystem::path>& selection,
                                     const std::filesystem::path& target, const PackOptions& options,
                                     const ProgressCallback& progress, const CancelFlag& cancel) {
  auto absolute = checked_target(target, options);
  if (!absolute) return fail(absolute.error());
  if (auto apart = check_output_not_selected(selection, *absolute); !apart) return fail(apart.error());
  if (options.block_size == 0 || options.block_size > kMaxBlockSize) {
    return fail(CoreError::invalid_input("Niedozwolony rozmiar bloku."));
  }
  const std::uint64_t threads = pipeline_worker_count(options.threads);
  const auto suite = archive_suite(options);
  auto early = protect_beside_scan(options, suite);
  auto start = start_pack(selection, *absolute, threads, progress);
  if (!start) return fail(start.error());
  const std::uint64_t total_bytes = start->total_bytes;
  if (!suite) return fail(suite.error());

  // A derivation beside the scan goes on while the first blocks compress: the writer waits for it
  // only to seal them. Any other protection asks the person now, on this thread, before writing.
  std::optional<ArchiveSealing> sealing;
  PendingSeal seal(
      [&]() -> Result<ArchiveSeal> {
        auto protection = early.valid() ? early.get() : protect_archive(options, *suite, total_bytes, threads, progress);
        if (!protection) return fail(protection.error());
        sealing.emplace(std::move(*protection), *suite, cancel);
        scrub_stack();
        return ArchiveSeal{&sealing->header, &sealing->frame};
      },
      [&] { return !early.valid() || early.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (early.valid()) {
    report(progress, total_bytes, threads, ProgressPhase::DerivingKey);
  } else if (auto ready = seal.get(); !ready) {
    return fail(ready.error());
  }

  auto written = kvip_write_archive({*suite, seal, options.level, options.block_size, options.padding,
                                     options.signer.get(), threads, start->entries, cancel, progress, total_bytes,
                                     start->temp.file()});
  if (!written) return fail(written.error());
  if (auto committed = commit_pack(std::move(start->temp), *absolute, options, cancel); !committed) {
    return fail(committed.error());
  }
  return own_pack_result(options, *suite, threads, std::move(*written), *absolute, *start);
}

Result<PackResult> pack_other_format(const std::vector<std::filesystem::path>& selection,
                                     const std::filesystem::path& target, const PackOptions& options,
                                     const ProgressCallback& progress, const CancelFlag& cancel) {
  if (auto checked = check_other_format(options); !checked) return fail(checked.error());
  const FormatWriter writer = format_writer(options.format);
  if (!writer) return fail(CoreError::unsupported("tworzenie archiwów " + std::string(archive_format_label(options.format))));
  auto absolute = checked_target(target, options);
  if (!absolute) return fail(absolute.error());
  const std::uint64_t threads = pipeline_worker_count(options.threads);
  auto start = start_pack(selection, *absolute, threads, progress);
  if (!start) return fail(start.error());
  auto written = writer({options.format, options.level, options.password, options.hide_names, threads, start->entries,
                         start->total_bytes, progress, cancel, start->temp.file()});
  if (!written) return fail(written.error());
  if (auto committed = commit_pack(std::move(start->temp), *absolute, options, cancel); !committed) {
    return fail(committed.error());
  }
  return other_pack_result(options, *absolute, std::move(*written), *start);
}

Result<PackResult> run_pack_job(const std::vector<std::filesystem::path>& selection,
                                const std::filesystem::path& output, const PackOptions& options,
                                const ProgressCallback& progress, const CancelFlag& cancel) {
  const Clock::time_point started = Clock::now();
  if (auto named = check_output_not_device(output); !named) return fail(named.error());
  auto absolute = absolute_path(output);
  if (!absolute) return fail(absolute.error());
  if (auto checked = check_option_combinations(options); !checked) return fail(checked.error());
  if (auto supported = check_supported(options); !supported) return fail(supported.error());
  if (auto apart = check_output_not_selected(selection, *absolute); !apart) return fail(apart.error());
  auto target = format_job_target(*absolute, options);
  if (!target) return fail(target.error());
  auto result = options.format == ArchiveFormat::Kovra ? pack_kvip_archive(selection, *target, options, progress, cancel)
                                                        : pack_other_format(selection, *target, options, progress, cancel);
  if (!result) return fail(result.error());
  if (auto finished = finish_pack({options, progress, *result, *target, *absolute, cancel}); !finished) {
    if (options.sfx_stub) remove_file(*target);
    return fail(finished.error());
  }
  remove_packed_sources(selection, options, *result);
  result->seconds = seconds_since(started);
  return result;
}

}  // namespace kovra
