// The file and folder choices of the windowed program, over the shell's item dialogs. Cancel
// and every failure look the same to the caller: no path, or an empty list.
#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/dialog_names.hpp"

namespace kovra::gui {

namespace {

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

template <typename Dialog>
bool create_dialog(const CLSID& id, ComPtr<Dialog>& dialog) {
  return SUCCEEDED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Dialog), reinterpret_cast<void**>(dialog.out())));
}

void prepare(IFileDialog* dialog, FILEOPENDIALOGOPTIONS added, std::string_view title) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  dialog->SetOptions(options | added);
  dialog->SetTitle(wide(tr(title)).c_str());
}

std::optional<std::filesystem::path> item_path(IShellItem* item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  CoTaskMemFree(name);
  return path;
}

std::vector<std::filesystem::path> shell_items_to_paths(IShellItemArray* items) {
  std::vector<std::filesystem::path> paths;
  DWORD count = 0;
  if (items == nullptr || FAILED(items->GetCount(&count))) return paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.out()))) continue;
    if (auto path = item_path(item.p)) paths.push_back(std::move(*path));
  }
  return paths;
}

void set_dialog_folder(IFileDialog* dialog, const std::optional<std::filesystem::path>& folder) {
  if (!folder) return;
  ComPtr<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_PPV_ARGS(item.out())))) {
    dialog->SetFolder(item.p);
  }
}

std::optional<std::filesystem::path> single_result(IFileDialog* dialog, HWND owner) {
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  return item_path(item.p);
}

std::vector<std::filesystem::path> multiple_results(IFileOpenDialog* dialog, HWND owner) {
  if (FAILED(dialog->Show(owner))) return {};
  ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.out()))) return {};
  return shell_items_to_paths(items.p);
}

}  // namespace

std::vector<std::filesystem::path> pick_files_and_folders(HWND owner, std::string_view title) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return {};
  prepare(dialog.p, FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM, title);
  dialog->SetOkButtonLabel(wide(tr("Dodaj pliki")).c_str());
  return multiple_results(dialog.p, owner);
}

std::optional<std::filesystem::path> pick_folder(HWND owner, std::string_view title,
                                                 const std::optional<std::filesystem::path>& start) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return std::nullopt;
  prepare(dialog.p, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM, title);
  set_dialog_folder(dialog.p, start);
  return single_result(dialog.p, owner);
}

std::optional<std::filesystem::path> pick_file_to_open(HWND owner, std::string_view title) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return std::nullopt;
  prepare(dialog.p, FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM, title);
  return single_result(dialog.p, owner);
}

std::vector<std::filesystem::path> pick_archives_to_open(HWND owner, std::string_view title, bool archive_filter,
                                                         bool folders) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return {};
  const FILEOPENDIALOGOPTIONS kind = folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  prepare(dialog.p, kind | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM, title);
  const std::wstring archives = wide(tr("Archiwa"));
  const std::wstring everything = wide(tr("Wszystkie pliki"));
  const std::wstring pattern = archive_filter_pattern();
  const COMDLG_FILTERSPEC filters[] = {{archives.c_str(), pattern.c_str()}, {everything.c_str(), L"*.*"}};
  if (!folders && archive_filter) dialog->SetFileTypes(2, filters);
  return multiple_results(dialog.p, owner);
}

std::optional<std::filesystem::path> pick_save_path(HWND owner, const std::filesystem::path& suggested,
                                                    std::string_view title) {
  ComPtr<IFileSaveDialog> dialog;
  if (!create_dialog(CLSID_FileSaveDialog, dialog)) return std::nullopt;
  prepare(dialog.p, FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM, title);
  const std::wstring name = suggested.filename().wstring();
  if (const auto extension = save_extension(name)) {
    const std::wstring type_name = wide(tr_format("Pliki .{0}", {narrow(*extension)}));
    const std::wstring pattern = L"*." + *extension;
    const COMDLG_FILTERSPEC type{type_name.c_str(), pattern.c_str()};
    dialog->SetFileTypes(1, &type);
    dialog->SetDefaultExtension(extension->c_str());
  }
  set_dialog_folder(dialog.p, suggested.parent_path());
  dialog->SetFileName(name.c_str());
  return single_result(dialog.p, owner);
}

std::optional<std::filesystem::path> pick_archive_save_path(HWND owner, const std::filesystem::path& suggested) {
  return pick_save_path(owner, suggested, "Zapisz archiwum jako");
}

}  // namespace kovra::gui
