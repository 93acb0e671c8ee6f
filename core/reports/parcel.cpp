/*
 * Turns a checked request into a finished parcel folder, or into an error with that folder removed
 * again. Control runs from check_request, which writes nothing, through the creation of the
 * folders to fill_parcel, where the archive is packed, read back, hashed and only then described
 * in the two documents. ParcelOutcome is the shared state: prepare_parcel sets its paths first,
 * record_outcome adds the results, and write_documents depends on both having happened.
 * ParcelFolderGuard covers the time from the folder's creation to the last step, so the steps in
 * between return their errors without cleaning up themselves.
 */
#include "core/reports/parcel.hpp"

#include <array>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/disk/output_plan.hpp"
#include "core/disk/selection.hpp"
#include "core/jobs/listing.hpp"
#include "core/reports/custody.hpp"
#include "core/reports/parcel_report.hpp"
#include "core/services/file_list.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// The margin the free-space warning asks for: a twentieth of the sources on top of them.
constexpr std::uint64_t kFreeSpaceMarginDivisor = 20;
// Any mask but zero changes the byte it is XORed with: 0x00 becomes 0x55 and 0xFF becomes 0xAA. A
// zero mask would leave the archive intact, and the check that has to fail would pass.
constexpr std::uint8_t kDamageMask = 0x55;

// Owns a parcel folder that is still being made: unless released, leaving the routine removes
// it with everything in it.
class ParcelFolderGuard {
 public:
  explicit ParcelFolderGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ParcelFolderGuard() {
    // After release() the folder belongs to the caller and stays. The error-code overload is used
    // because a removal that fails must not throw out of a destructor, which may itself be running
    // while an exception unwinds.
    if (!armed_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // With a copy there would be two owners, and the first one destroyed would remove the folder
  // while the other still stood for it.
  ParcelFolderGuard(const ParcelFolderGuard&) = delete;
  ParcelFolderGuard& operator=(const ParcelFolderGuard&) = delete;

  void release() { armed_ = false; }

 private:
  std::filesystem::path folder_;
  bool armed_ = true;
};

// What the checks before any writing leave to work with.
struct CheckedRequest {
  std::string name;
  // Paths as the user gave them, in their order, without the repeats; not empty once check_request
  // has succeeded.
  std::vector<std::filesystem::path> sources;
  std::uint64_t threads = 0;
  // Read before anything is made: a machine without them would otherwise pack and check the whole
  // parcel only to remove it at the last step.
  ReportFonts fonts;
};

// The standard library leaves "folder\.." in an absolute Windows path as it is, so the key is
// normalised in text as well.
std::vector<std::filesystem::path> without_repeated_sources(const std::vector<std::filesystem::path>& sources) {
  // Holds the comparison keys only. The list returned keeps the first spelling of each source, not
  // its normalised form.
  std::unordered_set<std::string> seen;
  std::vector<std::filesystem::path> kept;
  for (const auto& source : sources) {
    // When no absolute path can be had, the source's own text is normalised and compared instead,
    // so the source is kept and a later step reports what is wrong with it. As an example,
    // "C:\a\..\b" and "C:\b" both normalise to "C:\b", and only the one listed first remains.
    const auto absolute = full_path(source);
    if (seen.insert(path_text_key((absolute ? *absolute : source).lexically_normal())).second) kept.push_back(source);
  }
  return kept;
}

// With no_follow a link is judged as the link itself, so a link to a folder is refused. Metadata
// that cannot be read also gives false, which is why a missing folder and an unreadable one get
// the same message.
bool is_plain_folder(const std::filesystem::path& path) {
  const auto metadata = read_item_metadata(path, LinkMode::no_follow);
  return metadata && metadata->is_real_folder();
}

Result<CheckedRequest> check_request(const ParcelRequest& request) {
  auto name = validate_parcel_name(request.name);
  if (!name) return fail(name.error());
  CheckedRequest checked{std::move(*name), without_repeated_sources(request.sources),
                         pipeline_worker_count(request.threads), {}};
  if (checked.sources.empty()) return fail(CoreError::invalid_input("Dodaj pliki albo foldery do wysłania."));
  // No password and an empty password are different things: the first asks for an unencrypted
  // parcel, the second is refused here, so that later code can take has_value() as meaning
  // encrypted.
  if (request.password && request.password->empty()) return fail(CoreError::invalid_input("Hasło nie może być puste."));
  if (!is_plain_folder(request.output_folder)) {
    return fail(CoreError::invalid_input("Folder " + path_to_utf8(request.output_folder) + " nie istnieje."));
  }
  auto fonts = load_report_fonts();
  if (!fonts) return fail(fonts.error());
  checked.fonts = std::move(*fonts);
  return checked;
}

std::vector<std::string> free_space_warning(const ParcelRequest& request, const CheckedRequest& checked) {
  const std::uint64_t total = total_size_of_paths(checked.sources);
  const auto free = free_disk_space(request.output_folder);
  // With sources of 1000 bytes the limit is 1000 + 50: 1049 free bytes give the warning and 1050
  // do not. The sum saturates because a wrapped one would be small and hide the warning. Free
  // space that cannot be read gives no warning, and the result never stops the parcel.
  if (!free || *free >= saturating_add(total, total / kFreeSpaceMarginDivisor)) return {};
  return {tr_format("Na dysku może zabraknąć miejsca (wolne {0}, pliki {1}).", {format_size(*free), format_size(total)})};
}

// Creates the first free one of "<prefix><name>_<date>", then with " (2)", " (3)", ... added:
// made here or not at all, so an existing folder is never written into.
Result<std::filesystem::path> create_parcel_folder(const std::filesystem::path& output, std::string_view name) {
  const std::filesystem::path first =
      output / path_from_utf8(std::string(kParcelFolderPrefix) + std::string(name) + "_" + today_date());
  // The plain name is tried at n = 1, so the first numbered candidate carries 2.
  for (std::uint32_t n = 1;; ++n) {
    const std::filesystem::path candidate = n == 1 ? first : numbered_file_name(first, n);
    std::error_code error;
    // Creating is also the test for a free name, which leaves no gap in which another program
    // could take it between a check and the creation. An existing folder gives false without an
    // error, and a file of that name gives a "file exists" error; both lead to the next number.
    // Any other error ends the loop, since a new number would not help.
    if (std::filesystem::create_directory(candidate, error)) return candidate;
    if (error && !is_file_exists_error(error)) return fail(CoreError::io(error, candidate));
  }
}

Status create_subfolder(const std::filesystem::path& folder) {
  std::error_code error;
  // Unlike the parcel folder, a subfolder that already exists is a failure, as the parent has just
  // been made. create_directory reports that case as false with no error set, so file_exists is
  // put in its place; otherwise the failure would carry a code that means success.
  if (!std::filesystem::create_directory(folder, error)) {
    return fail(CoreError::io(error ? error : std::make_error_code(std::errc::file_exists), folder));
  }
  return {};
}

PackOptions parcel_pack_options(const ParcelRequest& request, std::uint64_t threads) {
  PackOptions options;
  options.format = ArchiveFormat::Kovra;
  options.level = CompressionLevel::Normal;
  // The suite follows from the password alone: with one the archive is encrypted, without one it
  // is not.
  options.suite = request.password ? CipherSuite::Aes256 : CipherSuite::None;
  // The request is const and its password is needed again by check_archive, so the options get
  // their own copy.
  if (request.password) options.password = secret_clone(*request.password);
  options.kdf = request.kdf;
  options.block_size = kDefaultBlockSize;
  options.threads = threads;
  options.volume_size = request.channel == ParcelChannel::mail ? kMailPartSize : 0;
  // Set whether or not there is a password.
  options.hide_names = true;
  return options;
}

// Changes the byte in the middle of the file, so that a check that reads it must fail.
Status damage_archive_file(const std::filesystem::path& path) {
  auto file = open_file(path, FileOpen::read_write_existing);
  if (!file) return fail(file.error());
  const auto size = file->size();
  if (!size) return fail(CoreError::io(size.error(), path));
  std::array<std::byte, 1> byte{};
  // The middle is size / 2 rounded down: byte 4 of a 9-byte file, byte 0 of a 1-byte file. An
  // empty file has no byte there.
  const auto read = file->read_at(*size / 2, byte);
  // A short read has no error of its own, so io_error stands in for it.
  if (!read || *read != 1) return fail(CoreError::io(read ? std::make_error_code(std::errc::io_error) : read.error(), path));
  byte[0] ^= std::byte{kDamageMask};
  // write takes no offset, so the position is set to the byte that was read; written anywhere
  // else, the mask would not be applied to its own source byte.
  if (auto sought = file->seek(*size / 2); !sought) return fail(CoreError::io(sought.error(), path));
  if (auto written = file->write(byte); !written) return fail(CoreError::io(written.error(), path));
  return {};
}

struct CheckedArchive {
  std::uint64_t files = 0;
  std::string archive_id;
};

// Reads the new archive back whole with the parcel's password: every file must come back with
// its checksum, under a safe name, and as many files as were packed.
Result<CheckedArchive> check_archive(const std::filesystem::path& first_file, const ParcelRequest& request,
                                     const PackResult& packed, std::uint64_t threads, const ProgressCallback& progress,
                                     const CancelFlag& cancel) {
  OpenSecrets secrets;
  if (request.password) secrets.password = secret_clone(*request.password);
  const auto contents = list_archive_entries(first_file, secrets);
  if (!contents) return fail(parcel_check_error(contents.error()));
  // get_if gives null when the listing is of some other archive format. The file has just been
  // packed as an own archive, so that counts as a failed check, not as an unsupported format.
  const auto* own = std::get_if<OwnListing>(&*contents);
  if (own == nullptr) return fail(CoreError::tampered("przesyłka nie przeszła sprawdzenia"));
  ExtractOptions options;
  options.threads = threads;
  options.limits = standard_extract_limits();
  const auto tested = extract_any_archive(*contents, std::nullopt, options, progress, cancel);
  if (!tested) return fail(parcel_check_error(tested.error()));
  // The count is compared as well, because a file absent from the archive would show up neither as
  // a mismatch nor as an unsafe path.
  if (!tested->mismatched.empty() || !tested->unsafe_paths.empty() || tested->files != packed.files) {
    return fail(CoreError::tampered("przesyłka nie przeszła sprawdzenia"));
  }
  const auto& salt = own->archive->header.hkdf_salt;
  // The view is built with an explicit length, since a zero byte in the salt must not end it.
  return CheckedArchive{tested->files, hex_lower(std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()))};
}

std::string product_web_address() { return "https://" + std::string(kProductHost) + "/"; }

InstructionValues instruction_values(const std::string& name, const std::vector<std::string>& files,
                                     const LocalTimestamp& now, bool password) {
  // Needs at least one file name, as front() and back() are called without a test. With three
  // parts of "Akta" the list reads "Akta.kvip.001 ... Akta.kvip.003 - razem 3 części"; with one
  // file it is just that name.
  const bool parts = files.size() > 1;
  InstructionValues values;
  values.nazwa = name;
  values.lista_plikow_archiwum =
      parts ? files.front() + " ... " + files.back() + " - razem " + std::to_string(files.size()) + " części"
            : files.front();
  values.data_czas = now.time;
  values.akapit_haslo = password ? "Hasło NIE jest w tej wiadomości. Nadawca przekaże je osobno (telefon, SMS lub osobiście)."
                                 : "Przesyłka NIE jest zaszyfrowana. Nie wymaga hasła.";
  values.adres = product_web_address();
  values.pierwszy_plik = files.front();
  // Either text finishes a sentence begun in the template, so both bring their own full stop.
  values.uwaga_czesci = parts ? " (ten z końcówką .001).\n   Kovra sam połączy wszystkie części." : ".";
  values.krok_haslo = password ? "Wpisz hasło otrzymane od nadawcy." : "Hasło nie jest potrzebne.";
  return values;
}

std::string report_file_text(const std::vector<std::string>& files) {
  // front() on an empty vector is undefined, hence the early return.
  if (files.empty()) return {};
  if (files.size() == 1) return files.front();
  return tr_format("{0} … {1} ({2} części)", {files.front(), files.back(), std::to_string(files.size())});
}

ParcelReportData report_data(const std::string& name, const std::vector<std::string>& files, const LocalTimestamp& now,
                             const ParcelOutcome& outcome, bool password) {
  const MachineIdentity machine = custody_machine_identity();
  ParcelReportData data;
  data.parcel_name = name;
  data.archive_files = report_file_text(files);
  data.created = local_stamp_text(now);
  data.computer = machine.computer;
  data.user = machine.user;
  data.local_addresses = local_ip_address().value_or(tr_owned("Niedostępny"));
  data.encryption = password ? "AES-256-GCM / Argon2id" : tr_owned("Brak");
  data.sha256 = outcome.archive_sha256;
  data.file_count = outcome.files;
  // The size of what was packed, not of the archive files, which is bytes_out.
  data.total_bytes = outcome.bytes_in;
  data.password = password;
  return data;
}

// The instruction for the recipient and the report for the sender, once the archive is proven.
Status write_documents(const CheckedRequest& checked, const ParcelOutcome& outcome, bool password) {
  const std::string& name = checked.name;
  std::vector<std::filesystem::path> archive_files;
  // Names are taken from the hashed files, in part order, so the documents list the same files the
  // checksum covers.
  for (const ParcelFileDigest& part : outcome.parts) archive_files.push_back(part.path);
  const std::vector<std::string> files = parcel_file_names(archive_files);
  // Read once and used for both documents, so they cannot show different times.
  const LocalTimestamp now = local_time_now();
  const std::string instructions = render_recipient_instructions(instruction_values(name, files, now, password));
  // record_outcome puts the instruction's path last in to_send, so it has to run before this;
  // otherwise back() would name an archive part or nothing at all.
  if (auto written = write_text_file_crlf_bom(outcome.to_send.back(), instructions); !written) return written;
  return write_parcel_report_pdf(outcome.receipt, report_data(name, files, now, outcome, password), checked.fonts);
}

Status check_cancel(const CancelFlag& cancel) {
  if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
  return {};
}

struct PackedParcel {
  PackResult result;
  std::vector<std::filesystem::path> files;  // the archive files in part order
};

Result<PackedParcel> pack_parcel(const ParcelRequest& request, const CheckedRequest& checked,
                                 const std::filesystem::path& send_folder, const ProgressCallback& progress,
                                 const CancelFlag& cancel) {
  // The extension is appended as text, so a dot inside the name is kept, where replace_extension
  // would cut the name at it.
  const std::filesystem::path archive = send_folder / path_from_utf8(checked.name + ".kvip");
  auto packed = run_pack_job(checked.sources, archive, parcel_pack_options(request, checked.threads), progress, cancel);
  if (!packed) return fail(packed.error());
  PackedParcel parcel{std::move(*packed), {}};
  // The pack job lists parts only for a split archive. An empty list means one file at the path
  // asked for, so callers can rely on files having a first element.
  parcel.files = parcel.result.parts.empty() ? std::vector<std::filesystem::path>{archive} : parcel.result.parts;
  if (request.damage_part) {
    // With two archive files only 0 and 1 are accepted; the test comes before the index is used.
    if (*request.damage_part >= parcel.files.size()) return fail(CoreError::invalid_input("damage_part"));
    if (auto damaged = damage_archive_file(parcel.files[*request.damage_part]); !damaged) return fail(damaged.error());
  }
  return parcel;
}

void record_outcome(const ParcelRequest& request, PackedParcel& packed, const CheckedArchive& checked,
                    ParcelDigests& digests, ParcelOutcome& outcome) {
  // Copied, not moved, and done before the instruction is added, so packed.files still holds
  // archive files alone.
  outcome.to_send = packed.files;
  outcome.to_send.push_back(outcome.send_folder / std::string(kInstructionFileName));
  // The sizes must be added up before the next line moves the digests away.
  for (const ParcelFileDigest& part : digests.files) outcome.bytes_out = saturating_add(outcome.bytes_out, part.size);
  outcome.parts = std::move(digests.files);
  outcome.archive_sha256 = std::move(digests.sha256);
  // Taken from the outcome, because digests.sha256 has already been moved from.
  outcome.short_sum = short_digest_text(outcome.archive_sha256);
  outcome.archive_id = checked.archive_id;
  outcome.encryption = request.password ? "AES-256-GCM" : "brak";
  outcome.files = checked.files;
  outcome.bytes_in = packed.result.bytes_in;
  // Appended at the end so that a free-space warning already in the list stays first.
  outcome.warnings.insert(outcome.warnings.end(), packed.result.warnings.begin(), packed.result.warnings.end());
  outcome.skipped = std::move(packed.result.skipped);
}

// Everything from the packing on, inside the parcel folder that `outcome` names.
Status fill_parcel(const ParcelRequest& request, const CheckedRequest& checked, ParcelOutcome& outcome,
                   const ProgressCallback& progress, const CancelFlag& cancel) {
  auto packed = pack_parcel(request, checked, outcome.send_folder, progress, cancel);
  if (!packed) return fail(packed.error());
  // Catches a cancel set as the pack job was finishing, before the long read-back starts.
  if (auto stop = check_cancel(cancel); !stop) return stop;
  progress(Progress{"", 0, packed->result.bytes_in, checked.threads, ProgressPhase::Verifying});
  // The check starts from the first file only, while hashing below gets the whole list. It comes
  // before hashing so that no checksum is reported for an archive that cannot be read back.
  const auto archive = check_archive(packed->files.front(), request, packed->result, checked.threads, progress, cancel);
  if (!archive) return fail(archive.error());
  auto digests = hash_parcel_files(packed->files, progress, cancel, checked.threads);
  if (!digests) return fail(digests.error());
  // The last look at the flag: the documents are written without it, so a cancel set after this
  // point no longer stops the parcel.
  if (auto stop = check_cancel(cancel); !stop) return stop;
  progress(Progress{"", 0, 0, checked.threads, ProgressPhase::Documents});
  record_outcome(request, *packed, *archive, *digests, outcome);
  return write_documents(checked, outcome, request.password.has_value());
}

}  // namespace

Result<ParcelOutcome> prepare_parcel(const ParcelRequest& request, const ProgressCallback& progress,
                                     const CancelFlag& cancel) {
  // A steady clock, so a change of the system time during a long run cannot distort the duration.
  // The time includes the checks.
  const auto started = std::chrono::steady_clock::now();
  const auto checked = check_request(request);
  if (!checked) return fail(checked.error());
  ParcelOutcome outcome;
  // Measured before packing, while the archive does not yet take up any of the space.
  outcome.warnings = free_space_warning(request, *checked);
  auto folder = create_parcel_folder(request.output_folder, checked->name);
  if (!folder) return fail(folder.error());
  // Stands directly after the creation, so that a failed subfolder already removes the parcel
  // folder. Before this line there is nothing to remove.
  ParcelFolderGuard guard(*folder);
  outcome.folder = *folder;
  outcome.send_folder = *folder / std::string(kParcelSendFolder);
  outcome.keep_folder = *folder / std::string(kParcelKeepFolder);
  outcome.receipt = outcome.keep_folder / std::string(kParcelReportFileName);
  if (auto made = create_subfolder(outcome.send_folder); !made) return fail(made.error());
  if (auto made = create_subfolder(outcome.keep_folder); !made) return fail(made.error());
  if (auto filled = fill_parcel(request, *checked, outcome, progress, cancel); !filled) return fail(filled.error());
  outcome.seconds = seconds_since(started);
  // Must stay after the last step that can return an error. Released earlier, a failure would
  // leave a half-made parcel behind.
  guard.release();
  return outcome;
}

}  // namespace kovra
