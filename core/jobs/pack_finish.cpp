/*
 * Carries a freshly packed archive through the steps that follow packing: reading it back, joining
 * it to a program stub and cutting it into parts. finish_pack runs them in that order, and the
 * first failure ends the run. The steps share one FinishContext; the later ones write their
 * outcome through it into the pack result, so splitting starts from the output path and size left
 * there. Verification opens the archive with secrets rebuilt from the pack options and compares
 * the digests of what comes back with those taken while packing.
 */
#include "core/jobs/pack_finish.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "core/base/shared_progress.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/disk/source_removal.hpp"
#include "core/formats/zip_read.hpp"
#include "core/jobs/listing.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

constexpr std::size_t kCopyBufferBytes = 4 * 1024 * 1024;

// Sends one snapshot with nothing done yet, so the front end learns of the new phase before its
// slow work starts. The callback may be empty.
void report(const FinishContext& context, std::uint64_t total, ProgressPhase phase) {
  if (context.progress) context.progress(Progress{{}, 0, total, context.result.threads, phase});
}

CoreError io_error(std::error_code code) { return CoreError::io(code); }

// The secrets the archive was made with; an archive for recipients opens with the sender's own
// identity, which the job made sure is one of them.
OpenSecrets packing_secrets(const PackOptions& options) {
  OpenSecrets secrets;
  secrets.factors.key_file = options.factors.key_file;
  secrets.factors.identity_file = options.factors.identity_file;
  secrets.factors.window = options.factors.window;
  secrets.factors.fido2 = options.factors.fido2;
  // With recipients the signer's identity opens the archive; without them it is the identity among
  // the factors, which may be unset.
  secrets.factors.identity = options.recipients.empty() ? options.factors.identity : options.signer;
  // The options are only borrowed and const, so the password is cloned instead of moved out of
  // them.
  if (options.password) secrets.password = secret_clone(*options.password);
  return secrets;
}

ExtractOptions verification_options(const PackOptions& options) {
  ExtractOptions extract;
  extract.threads = options.threads;
  extract.limits = ExtractLimits{kStandardBombRatio, kStandardFloorBytes, kStandardMaxEntries, 0};
  extract.conflict = ConflictMode::rename;
  // check_packed_digests compares these digests with the packed ones.
  extract.record_digests = true;
  return extract;
}

// Copies `length` bytes (all that is left when nullopt) from the reader's position, counting
// each piece written into `progress` when given.
Status copy_bytes(File& from, ByteWriter& to, std::optional<std::uint64_t> length, std::vector<std::byte>& buffer,
                  SharedProgress* progress = nullptr) {
  // Without a length the count starts at the largest value, so only the end of the input stops the
  // loop. Copying 10 MiB through a 4 MiB buffer takes reads of 4, 4 and 2 MiB; the short third
  // read ends it. An input of exactly 8 MiB ends at the third read, which returns 0.
  std::uint64_t left = length.value_or(UINT64_MAX);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    auto got = from.read_full(std::span(buffer).first(want));
    if (!got) return fail(io_error(got.error()));
    if (*got == 0 && !length) return {};
    // With a length given, running out of input early is an error: a part must hold exactly the
    // bytes planned for it.
    if (*got < want && length) return fail(io_error(std::make_error_code(std::errc::io_error)));
    if (auto written = to.write(std::span(buffer).first(*got)); !written) return fail(io_error(written.error()));
    if (progress != nullptr) progress->add(*got);
    left -= *got;
    if (*got < want) return {};
  }
  return {};
}

Result<std::vector<std::byte>> read_stub(const std::filesystem::path& stub) {
  auto bytes = read_small_file(stub, kMaxSfxStubBytes, CoreError::invalid_input("Niepoprawny modul SFX."));
  if (bytes) return bytes;
  // Only Io errors are reworded to name the stub and the system's reason; the others pass through
  // unchanged.
  if (bytes.error().kind() != ErrorKind::Io) return fail(bytes.error());
  return fail(CoreError::invalid_input("Brak modulu SFX " + name_text(stub) + ": " +
                                       system_error_text(bytes.error().io_code())));
}

// A program ("MZ") that does not already carry an archive of its own.
Status check_stub(const std::filesystem::path& stub, std::span<const std::byte> bytes) {
  const bool program = bytes.size() >= 2 && bytes[0] == std::byte{'M'} && bytes[1] == std::byte{'Z'};
  if (!program) return fail(CoreError::invalid_input("Niepoprawny modul SFX."));
  auto embedded = probe_embedded_archive(stub);
  if (!embedded) return fail(embedded.error());
  if (embedded->embedded) return fail(CoreError::invalid_input("Niepoprawny modul SFX."));
  return {};
}

// Builds the program in a temporary file and removes the plain archive only after the commit, so a
// failure before that leaves the archive in place. Needs sfx_stub to be set.
Status make_sfx(const FinishContext& context) {
  const PackOptions& options = context.options;
  if (exists_on_disk(context.output) && !options.overwrite) {
    return fail(CoreError::invalid_input("Plik " + name_text(context.output) + " juz istnieje."));
  }
  auto stub = read_stub(*options.sfx_stub);
  if (!stub) return fail(stub.error());
  if (auto checked = check_stub(*options.sfx_stub, *stub); !checked) return checked;
  auto temp = atomic_temp_create(context.output);
  if (!temp) return fail(temp.error());
  if (auto written = write_sfx_image(temp->file(), *stub, context.target); !written) return written;
  // The finished image is probed before it gets the output's name, so a program in which no
  // archive is found is never committed.
  auto embedded = probe_embedded_archive(temp->path());
  if (!embedded) return fail(embedded.error());
  if (!embedded->embedded) return fail(CoreError::corrupted("utworzony SFX nie zawiera poprawnego archiwum"));
  // Without overwrite the commit gets no replace flag, so a file that appeared after the check at
  // the top is not asked to be replaced.
  const RenameFlags flags = options.overwrite ? RenameFlags::replace_existing : RenameFlags::none;
  if (auto committed = atomic_temp_commit(std::move(*temp), context.output, flags); !committed) return committed;
  if (const std::error_code removed = remove_file(context.target)) {
    // The program holds the whole archive; a leftover temporary copy costs space, not data.
    context.result.warnings.push_back("Nie usunięto pliku tymczasowego " + name_text(context.target) + ": " +
                                      system_error_text(removed));
  }
  auto info = file_info(context.output);
  if (!info) return fail(io_error(info.error()));
  context.result.output = context.output;
  // The size is read from disk because the program is larger than the archive by the stub: a 2 MiB
  // stub and a 10 MiB archive give 12 MiB.
  context.result.bytes_out = info->size;
  return {};
}

// Writes the next `length` bytes from where the previous part stopped; the shared reader is never
// repositioned, so parts must be written in order.
Status write_part(File& from, const std::filesystem::path& part, std::uint64_t length,
                  std::vector<std::byte>& buffer, SharedProgress& progress) {
  auto out = File::open(part, FileOpen::create_new);
  if (!out) {
    if (is_file_exists_error(out.error())) {
      // split_into_parts recognises this case by its InvalidInput kind and leaves the existing
      // file alone, so other failures here must keep a different kind.
      return fail(CoreError::invalid_input("Plik " + name_text(part) + " już istnieje."));
    }
    return fail(io_error(out.error()));
  }
  progress.work_on(name_text(part.filename()));
  if (auto copied = copy_bytes(from, *out, length, buffer, &progress); !copied) return copied;
  if (auto synced = out->sync(); !synced) return fail(io_error(synced.error()));
  return {};
}

void remove_parts(const std::vector<std::filesystem::path>& parts) {
  for (const auto& part : parts) remove_file(part);
}

Status split(const FinishContext& context) {
  report(context, context.result.bytes_out, ProgressPhase::Splitting);
  auto parts = split_into_parts(context.result.output, context.options.volume_size, context.progress,
                                context.result.threads);
  if (!parts) return fail(parts.error());
  // An empty list means the file fits in one volume: it stays whole and the result keeps naming
  // it.
  if (parts->empty()) return {};
  context.result.output = parts->front();
  context.result.parts = std::move(*parts);
  return {};
}

CoreError not_verified() {
  return CoreError::tampered("archiwum nie przeszło sprawdzenia - pliki źródłowe NIE zostały usunięte");
}

// Reads every entry back, checks it against the archive's own checksums where it has them and
// hashes every file.
Result<ExtractReport> tested_archive(const std::filesystem::path& archive, const OpenSecrets& secrets,
                                     const FinishContext& context) {
  auto contents = open_archive_for_extraction(archive, secrets);
  if (!contents) return fail(contents.error());
  auto tested = extract_any_archive(*contents, std::nullopt, verification_options(context.options),
                                    context.progress, context.cancel);
  if (!tested) return fail(tested.error());
  // An extraction can succeed and still list mismatched entries or unsafe paths; either one fails
  // the test.
  if (!tested->mismatched.empty() || !tested->unsafe_paths.empty()) return fail(not_verified());
  return tested;
}

// Each packed file comes back exactly once, with the digest it was packed with; nothing else
// comes back. A format without checksums of its own is held to this just the same.
Status check_packed_digests(const ExtractReport& tested, const PackResult& result) {
  // The keys and digests are views into `result`, which must stay unchanged while the map is in
  // use.
  std::map<std::string_view, std::string_view> packed;
  for (std::size_t i = 0; i < result.sources.size(); ++i) {
    if (result.sources[i].is_dir) continue;
    const std::string_view digest = i < result.digests.size() ? std::string_view(result.digests[i]) : "";
    // A file without a recorded digest cannot be compared, so it fails the check instead of being
    // passed over.
    if (digest.empty()) return fail(not_verified());
    packed.emplace(result.sources[i].name, digest);
  }
  if (tested.files != packed.size() || tested.digests.size() != packed.size()) return fail(not_verified());
  for (const FileDigest& file : tested.digests) {
    const auto found = packed.find(file.name);
    if (found == packed.end() || found->second != file.sha256) return fail(not_verified());
    // Erasing makes a name count once. If a and b were packed but a comes back twice, both counts
    // are 2, yet the second a is no longer found and the check fails.
    packed.erase(found);
  }
  return {};
}

// The password is part of the condition because copy_inner_zip dereferences it.
bool hides_zip_names(const PackOptions& options) {
  return options.format == ArchiveFormat::Zip && options.hide_names && options.password.has_value();
}

Status copy_inner_zip(const FinishContext& context, const std::filesystem::path& copy) {
  auto archive = open_zip_archive(context.target);
  if (!archive) return fail(archive.error());
  // The hidden-names layout has exactly one outer entry, so entry 0 below is the inner ZIP.
  if (archive->directory.entries.size() != 1) return fail(not_verified());
  const ExposedSecret password(*context.options.password);
  auto data = open_zip_entry(*archive, 0, password.bytes());
  if (!data) return fail(data.error());
  auto out = File::open(copy, FileOpen::create_new_private);
  if (!out) return fail(io_error(out.error()));
  std::vector<std::byte> buffer(kCopyBufferBytes);
  while (true) {
    auto got = (*data)->read(buffer);
    if (!got) return fail(sevenz_read_error_to_core(got.error(), kZipHiddenNamesEntry));
    if (*got == 0) return {};
    if (auto written = out->write(std::span(buffer).first(*got)); !written) return fail(io_error(written.error()));
  }
}

// A ZIP with hidden names holds one encrypted entry, an inner ZIP of every file. Its files are
// tested from a copy beside the archive that only the owner can open, removed afterwards the
// way the sources will be (wiped before sources are wiped).
Result<ExtractReport> tested_inner_zip(const FinishContext& context) {
  // Twelve random bytes give 24 hex digits, which keeps the copy's name from meeting an existing
  // file; create_new_private is asked for a new file in any case.
  std::array<std::byte, 12> random{};
  if (auto filled = fill_random(random); !filled) return fail(filled.error());
  const std::filesystem::path copy =
      context.target.parent_path() /
      path_from_utf8(".kovra-sprawdzenie-" + hex_lower({reinterpret_cast<const char*>(random.data()), random.size()}) +
                     ".zip");
  // The lambda gathers every early failure into `tested`, so the removal below also runs after a
  // half-written copy or a failed test.
  auto tested = [&]() -> Result<ExtractReport> {
    if (auto copied = copy_inner_zip(context, copy); !copied) return fail(copied.error());
    // The inner ZIP is opened with empty secrets: the password belongs to the outer entry and was
    // used up in making the copy.
    return tested_archive(copy, {}, context);
  }();
  std::string note;
  // Keep maps to Delete here, since the copy has to go even when the sources stay.
  const DeleteSources removal =
      context.options.delete_sources == DeleteSources::Wipe ? DeleteSources::Wipe : DeleteSources::Delete;
  if (exists_on_disk(copy)) (void)remove_or_wipe_file(copy, removal, note);
  return tested;
}

}  // namespace

// Must run while context.target still exists, thus before make_sfx removes it.
Status verify_packed_archive(const FinishContext& context) {
  report(context, context.result.bytes_in, ProgressPhase::Verifying);
  auto tested = tested_archive(context.target, packing_secrets(context.options), context);
  if (!tested) return fail(tested.error());
  if (hides_zip_names(context.options)) {
    // The first report describes only the outer entry. The inner ZIP's report replaces it, because
    // its names and digests are the ones that correspond to the packed sources.
    tested = tested_inner_zip(context);
    if (!tested) return fail(tested.error());
  }
  return check_packed_digests(*tested, context.result);
}

// Writes the stub and then the whole archive, which therefore begins stub.size() bytes after the
// start of the image. The sync comes before success is reported, as the caller later deletes the
// archive.
Status write_sfx_image(File& out, std::span<const std::byte> stub, const std::filesystem::path& archive) {
  auto in = File::open(archive, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
  if (!in) return fail(io_error(in.error()));
  if (auto written = out.write(stub); !written) return fail(io_error(written.error()));
  std::vector<std::byte> buffer(kCopyBufferBytes);
  if (auto copied = copy_bytes(*in, out, std::nullopt, buffer); !copied) return copied;
  if (auto synced = out.sync(); !synced) return fail(io_error(synced.error()));
  return {};
}

// Cuts the file into numbered parts and removes it once all are written. Returns an empty list,
// leaving the file untouched, when it is no larger than one volume.
Result<std::vector<std::filesystem::path>> split_into_parts(const std::filesystem::path& file,
                                                            std::uint64_t volume_size, const ProgressCallback& progress,
                                                            std::uint64_t threads) {
  if (volume_size < kMinVolumeSize) return fail(CoreError::invalid_input("Część musi mieć co najmniej 64 KiB."));
  auto in = File::open(file, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
  if (!in) return fail(io_error(in.error()));
  auto size = in->size();
  if (!size) return fail(io_error(size.error()));
  std::vector<std::filesystem::path> parts;
  if (*size <= volume_size) return parts;
  std::vector<std::byte> buffer(kCopyBufferBytes);
  SharedProgress copied(progress, *size, threads, ProgressPhase::Splitting);
  // A 10 MiB file with 4 MiB volumes gives parts 1, 2 and 3 of 4, 4 and 2 MiB; the last takes what
  // is left, 10 - 8.
  for (std::uint64_t done = 0; done < *size; done += volume_size) {
    parts.push_back(volume_part_path(file, static_cast<std::uint32_t>(parts.size() + 1)));
    if (auto written = write_part(*in, parts.back(), std::min(volume_size, *size - done), buffer, copied); !written) {
      // A part refused because it already existed is not ours to delete.
      if (written.error().kind() == ErrorKind::InvalidInput) parts.pop_back();
      remove_parts(parts);
      return fail(written.error());
    }
  }
  // Closed before the removal so that this handle cannot hold the file back.
  in->close();
  if (const std::error_code removed = remove_file(file)) {
    // If the whole file cannot be removed, it remains the one output and the parts go, so the two
    // forms are not left side by side.
    remove_parts(parts);
    return fail(io_error(removed));
  }
  return parts;
}

// Verification comes first because it needs the plain archive, and splitting last because it
// consumes the final output file.
Status finish_pack(const FinishContext& context) {
  const PackOptions& options = context.options;
  if (options.verify || options.delete_sources != DeleteSources::Keep) {
    if (auto verified = verify_packed_archive(context); !verified) return verified;
  }
  if (options.sfx_stub) {
    if (auto made = make_sfx(context); !made) return made;
  }
  if (options.volume_size != 0) return split(context);
  return {};
}

}  // namespace kovra
