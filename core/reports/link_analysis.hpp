// Link analysis of one file as the worker process does it: the file is read whole (at most
// 32 MiB), routed by its extension and content to the PDF walk, the text, HTML or shortcut
// scanner, and the outcome is written as one JSON answer. The worker role of the windowed
// program is serve_link_worker over its standard streams; the launcher reads the answer back.
//
//   const int exit_code = serve_link_worker(standard_input, standard_output, path);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/reports/links.hpp"
#include "core/system/win.hpp"

namespace kovra {

inline constexpr std::uint64_t kLinkAnalysisMaxFileBytes = 33'554'432;
inline constexpr std::size_t kLinkWorkerPasswordMaxBytes = 4'096;
inline constexpr std::size_t kPdfTextMaxPages = 200;
inline constexpr std::size_t kPdfMaxObjectsForLinks = 100'000;
inline constexpr std::byte kLinkWorkerStartByte{0x01};

// Exit codes of the worker: the answer was written; the request was not readable; writing the
// answer failed.
inline constexpr int kLinkWorkerAnswered = 0;
inline constexpr int kLinkWorkerBadRequest = 2;
inline constexpr int kLinkWorkerWriteFailed = 3;

inline constexpr std::string_view kNoteImagesNotAnalysed = "Obrazy, kody QR i adresy tworzone przez skrypty nie są analizowane.";
inline constexpr std::string_view kNotePdfDecrypted =
    "Dokument chroniony hasłem - sprawdzony po odszyfrowaniu w pamięci; plik bez zmian.";
inline constexpr std::string_view kNotePdfTextIncomplete = "Nie odczytano całego tekstu PDF; analiza jest niepełna.";
inline constexpr std::string_view kNotePdfPageLimit = "Osiągnięto limit 200 stron tekstu PDF.";
inline constexpr std::string_view kNoteUnreadablePdfStart = "Plik zaczyna się jak PDF, ale nie dał się odczytać jako PDF.";

// The analysis of a document's bytes; `extension` is the file's, ASCII letters in any case;
// an empty password means none. Errors: Unsupported for a kind that is neither PDF, TXT, HTML
// nor URL; PasswordRequired and WrongPassword for an encrypted PDF; InvalidInput "PDF: …" for a
// PDF that cannot be read; Limit for one with too many objects.
Result<Report> analyse_document_links(std::string_view bytes, std::string_view extension,
                                      std::span<const std::byte> password);

// The same for a file: refused with Limit when it is no regular file (a folder, a link) or holds
// more than kLinkAnalysisMaxFileBytes; Io when it cannot be read.
Result<Report> analyse_file_links(const std::filesystem::path& path, std::span<const std::byte> password);

// The worker role: the start byte and an optional password from `input` (read to its end, at
// most kLinkWorkerPasswordMaxBytes kept; wiped after use), the answer to `output`. Returns the
// exit code; nothing is written when the request is not readable. The file is read first, then
// the worker gives up its rights (`give_up_rights`: low integrity and the mitigation policies;
// its failure is the answer) and only then parses what it read.
int serve_link_worker(ByteReader& input, ByteWriter& output, const std::filesystem::path& path,
                      const std::function<Status()>& give_up_rights = harden_worker_process);
// serve_link_worker over this process's standard input and output.
int link_worker_main(const std::filesystem::path& path);

}  // namespace kovra
