/*
 * Holds the separate steps of preparing a parcel: checking its name, hashing its files, and
 * filling in and writing the recipient's instructions. Hashing reads the files one after another
 * and feeds each piece to two SHA-256 states, one for the file and one for the whole parcel, so
 * the parcel's digest depends on the order of the files. One byte counter runs across all files
 * and drives the progress reports. Instructions are rendered with plain line feeds; the writer
 * adds the byte order mark and the Windows line ends.
 */
#include "core/services/parcel_steps.hpp"

#include <algorithm>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/safe_path.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// Each name in braces must match a replace_all call in render_recipient_instructions, or it stays
// in the text as it is. {uwaga_czesci} follows {pierwszy_plik} directly, so its value has to bring
// its own leading space or line break.
constexpr std::string_view kInstructionTemplate = R"text(Przesyłka zaszyfrowana programem Kovra
======================================

Nazwa przesyłki: {nazwa}
Pliki przesyłki: {lista_plikow_archiwum}
Przygotowano:    {data_czas}

{akapit_haslo}

Jak otworzyć:
1. Zapisz wszystkie pliki przesyłki w jednym folderze. Nie zmieniaj ich nazw.
2. Jeśli nie masz Kovra, pobierz go ze strony:
      {adres}
   Wersja Portable nie wymaga instalacji ani uprawnień administratora.
3. Kliknij dwukrotnie plik {pierwszy_plik}{uwaga_czesci}
4. {krok_haslo}
5. Wybierz folder docelowy i kliknij "Rozpakuj".
   Kovra sprawdzi każdy plik i pokaże wynik.

Sprawdzenie, że przesyłka jest nienaruszona:
   Nadawca poda Ci sumę kontrolną (początek i koniec SHA-256).
   Kovra pokazuje ją po otwarciu przesyłki w polu "Suma przesyłki (SHA-256)".
   Jeśli sumy się różnią - nie otwieraj plików i skontaktuj się z nadawcą.

Komunikaty Kovra:
   "Nieprawidłowe hasło"      - hasło się nie zgadza; poproś o nie ponownie.
   "Brak części nr N"         - nie dotarła jedna z części; poproś o nią nadawcę.
   "Archiwum uszkodzone"      - plik zepsuł się w drodze; poproś o ponowne wysłanie.
   "Wykryto zmianę treści"    - ktoś zmienił przesyłkę. Nie otwieraj plików,
                                zawiadom nadawcę.

Dla biegłych: format .kvip jest opisany w publicznej specyfikacji (SPEC.md)
i można go sprawdzić niezależnym czytnikiem, bez programu Kovra.
)text";

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Dots and path separators are not in the set, so a name can carry neither an extension nor a
// folder.
bool is_parcel_name_char(char32_t c) { return c == ' ' || c == '-' || c == '_' || is_unicode_alphanumeric(c); }

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text; a value that contains its own placeholder would
  // otherwise be replaced without end.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

std::string with_crlf_line_ends(std::string_view text) {
  std::string out;
  // Room for one added byte in every sixteen: 1600 bytes of text can gain 100 carriage returns
  // before the string has to grow.
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The carriage return of an existing pair is dropped because the line feed after it writes a
    // new one: "a\nb\r\nc" becomes "a\r\nb\r\nc". A lone carriage return is copied unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

std::string sha256_hex(Hasher& hasher) { return hex_lower(bytes_text(hasher.finish<kSha256Size>())); }

std::uint64_t summed_sizes(std::span<const std::filesystem::path> files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    // A file whose metadata cannot be read adds nothing, so the total is an estimate for the
    // progress display and does not decide when hashing ends.
    if (const auto info = file_info(file)) total = saturating_add(total, info->size);
  }
  return total;
}

// Feeds one file to its own hasher and to the parcel's; `done` counts over all files.
Result<ParcelFileDigest> hash_one_file(const std::filesystem::path& path, Hasher& parcel, std::vector<std::byte>& buffer,
                                       std::uint64_t& done, const Progress& report, const ProgressCallback& progress,
                                       const CancelFlag& cancel) {
  auto file = File::open(path, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
  if (!file) return fail(CoreError::io(file.error(), path));
  Hasher own(HashFunction::sha256);
  std::uint64_t size = 0;
  for (;;) {
    const auto read = read_retrying(*file, buffer);
    if (!read) return fail(CoreError::io(read.error(), path));
    if (*read == 0) break;
    const auto piece = std::span(buffer).first(*read);
    own.update(piece);
    parcel.update(piece);
    size += *read;
    done += *read;
    // Total, threads and phase come from the shared report; only the byte count changes from piece
    // to piece.
    Progress now = report;
    now.done = done;
    progress(now);
    // Checked after every piece, so a cancel takes effect within one buffer's worth of data, even
    // after the last piece of a file.
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
  }
  return ParcelFileDigest{path, sha256_hex(own), size};
}

}  // namespace

Result<std::string> validate_parcel_name(std::string_view text) {
  const std::string_view name = trim_white_space(text);
  // Length is counted in code points, not bytes: 60 letters "ż" take 120 bytes and still fit.
  const std::u32string chars = utf8_to_utf32_lossy(name);
  // This also catches input made only of white space, which trimming leaves empty; the character
  // test below would accept an empty name.
  if (chars.empty() || chars.size() > kParcelNameMaxChars) {
    return fail(CoreError::invalid_input("Nazwa przesyłki musi mieć od 1 do 60 znaków."));
  }
  if (!std::ranges::all_of(chars, is_parcel_name_char)) {
    return fail(CoreError::invalid_input("Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'."));
  }
  if (!safe_join_relative("a", name)) {
    return fail(CoreError::invalid_input("Ta nazwa jest zarezerwowana w Windows (np. CON, NUL). Wybierz inną."));
  }
  // The trimmed name is returned, so callers should go on with this value and not with the text
  // they passed in.
  return std::string(name);
}

std::string short_digest_text(std::string_view hex) {
  std::string upper(hex);
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  // Up to 16 digits the two halves would cover everything, so nothing is cut. A 64-digit SHA-256
  // keeps digits 1 to 8 and 57 to 64 around an ellipsis, which takes three bytes in UTF-8.
  if (upper.size() <= 16) return upper;
  return upper.substr(0, 8) + "\xE2\x80\xA6" + upper.substr(upper.size() - 8);
}

CoreError parcel_check_error(const CoreError& error) {
  // A cancel passes through unchanged, so it is not reported as tampering; every other kind
  // becomes a tampered error that carries the original message.
  if (error.kind() == ErrorKind::Cancelled) return error;
  return CoreError::tampered("przesyłka nie przeszła sprawdzenia (" + error.message() + ")");
}

Result<ParcelDigests> hash_parcel_files(std::span<const std::filesystem::path> files, const ProgressCallback& progress,
                                        const CancelFlag& cancel, std::uint64_t threads) {
  // The thread count is only passed on to the progress display; the hashing below runs on the
  // calling thread.
  const Progress report{"", 0, summed_sizes(files), threads, ProgressPhase::Hashing};
  std::vector<std::byte> buffer(kParcelHashBlock);
  // Fed with the files' bytes end to end, so the result equals the SHA-256 of the files joined in
  // the given order.
  Hasher parcel(HashFunction::sha256);
  ParcelDigests digests;
  std::uint64_t done = 0;
  for (const auto& path : files) {
    // An empty file never reaches the check inside hash_one_file, so a cancel is also looked for
    // between files.
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    auto digest = hash_one_file(path, parcel, buffer, done, report, progress, cancel);
    // The first failure ends the whole job and the digests already computed are dropped.
    if (!digest) return fail(digest.error());
    digests.files.push_back(std::move(*digest));
  }
  digests.sha256 = sha256_hex(parcel);
  return digests;
}

std::vector<std::string> parcel_file_names(std::span<const std::filesystem::path> files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back(name_text(file.filename()));
  return names;
}

std::string render_recipient_instructions(const InstructionValues& values) {
  std::string text(kInstructionTemplate);
  replace_all(text, "{nazwa}", values.nazwa);
  replace_all(text, "{lista_plikow_archiwum}", values.lista_plikow_archiwum);
  replace_all(text, "{data_czas}", values.data_czas);
  replace_all(text, "{akapit_haslo}", values.akapit_haslo);
  replace_all(text, "{adres}", values.adres);
  replace_all(text, "{pierwszy_plik}", values.pierwszy_plik);
  replace_all(text, "{uwaga_czesci}", values.uwaga_czesci);
  replace_all(text, "{krok_haslo}", values.krok_haslo);
  return text;
}

Status write_text_file_crlf_bom(const std::filesystem::path& path, std::string_view text) {
  // The mark is put in front after the line ends are converted, and the complete contents are
  // ready before the file is created.
  const std::string bytes = std::string(kUtf8ByteOrderMark) + with_crlf_line_ends(text);
  auto file = open_file(path, FileOpen::create_new);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes_of(bytes)); !written) return fail(CoreError::io(written.error(), path));
  // Success is reported only once the sync has succeeded too, not as soon as the write returns.
  if (auto synced = file->sync(); !synced) return fail(CoreError::io(synced.error(), path));
  return {};
}

}  // namespace kovra
