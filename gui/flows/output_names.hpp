// The names the window proposes by itself: the archive name for a selection, the extension that
// follows the chosen format, the folder an archive is extracted into, a free numbered variant of
// a name that is taken, and the two small display texts shown beside them. Paths are UTF-8 text
// under Windows rules (gui/flows/path_text.hpp); the file system is asked only through `NameProbe`.
//
//   const NameProbe probe = system_name_probe();
//   const std::string target = default_output_name(paths, "kvip", probe);  // "C:\\Sprawy\\Sprawy (2).kvip"
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kovra::gui {

struct NameProbe {
  std::function<bool(std::string_view)> exists;
  // The path made absolute; the path as passed when that fails.
  std::function<std::string(std::string_view)> full_path;
};
// The running system's file system (std::filesystem).
NameProbe system_name_probe();

// The same folder; the file name with its known archive suffix ("tar.gz", "kvip", "zip", ...)
// replaced by ext, or with ".ext" appended when it has none: raport.pdf -> raport.pdf.7z.
std::string with_archive_extension(std::string_view path, std::string_view ext);
// A free path for packing the non-empty list: beside the first path, named after it (one path)
// or after its folder (several paths), "archiwum" when that folder has no name.
std::string default_output_name(std::span<const std::string> paths, std::string_view ext, const NameProbe& probe);
// The path when nothing is there, else the first free "name (n).ext" for n = 2..9999, else the
// path itself.
std::string unique_path(std::string_view path, const NameProbe& probe);
// A free folder beside the archive, named after it without its archive and part suffixes:
// paczka.kvip.001 -> paczka, dane.TAR.GZ -> dane.
std::string default_extract_folder(std::string_view archive, const NameProbe& probe);
// The final component, or the whole path when it has none.
std::string display_path(std::string_view path);
// "4,2 s" below a minute, else "1 min 1 s".
std::string format_duration(double seconds);

}  // namespace kovra::gui
