// The file and folder choices of the windowed program, over the shell's item dialogs. Cancel
// and every failure look the same to the caller: no path, or an empty list.
#include "core/base/i18n.hpp"
#include "core/disk/selection.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/dialog_names.hpp"

#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace kovra::gui {

namespace {

// Owns one COM reference and releases it at the end of the scope, so the early returns below need
// no clean-up. It takes over the reference it is given without an AddRef. Copying is deleted
// because two owners would release the same reference twice.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  // For calls that return an interface through a pointer argument. It does not release what p
  // already holds, so it may be used only while p is null, as when folder_view_selection tries
  // items again after an attempt that left it empty.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// The interface asked for follows from the type of the pointer, so the two cannot disagree. COM
// has to be initialised on the calling thread. After a failure the pointer stays null and must not
// be used.
template <typename Dialog>
bool create_dialog(const CLSID& id, ComPtr<Dialog>& dialog) {
  return SUCCEEDED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Dialog), reinterpret_cast<void**>(dialog.out())));
}

void prepare(IFileDialog* dialog, FILEOPENDIALOGOPTIONS added, std::string_view title) {
  FILEOPENDIALOGOPTIONS options = 0;
  // New flags are added to the dialog's defaults, not put in their place. If the defaults cannot
  // be read, only the added flags apply.
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  dialog->SetOptions(options | added);
  dialog->SetTitle(wide(tr(title)).c_str());
}

std::optional<std::filesystem::path> item_path(IShellItem* item) {
  PWSTR name = nullptr;
  // Items without a place in the file system, such as virtual folders, fail here and give no path.
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  // The shell allocated the name and the caller has to free it. The path above has already made
  // its own copy.
  CoTaskMemFree(name);
  return path;
}

std::vector<std::filesystem::path> shell_items_to_paths(IShellItemArray* items) {
  std::vector<std::filesystem::path> paths;
  DWORD count = 0;
  // A null array is accepted and gives an empty list, so callers need not test for it.
  if (items == nullptr || FAILED(items->GetCount(&count))) return paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    // An item that cannot be read is skipped without ending the loop, so the result can be shorter
    // than the count.
    if (FAILED(items->GetItemAt(i, item.out()))) continue;
    if (auto path = item_path(item.p)) paths.push_back(std::move(*path));
  }
  return paths;
}

void set_dialog_folder(IFileDialog* dialog, const std::optional<std::filesystem::path>& folder) {
  // Without a folder, or with one the shell cannot parse, the dialog opens where it would by
  // itself.
  if (!folder) return;
  ComPtr<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_PPV_ARGS(item.out())))) {
    dialog->SetFolder(item.p);
  }
}

std::optional<std::filesystem::path> single_result(IFileDialog* dialog, HWND owner) {
  // Show returns once the dialog is closed. Cancel comes back as a failed HRESULT, so this one
  // test covers both the user's refusal and an error.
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

// The extra button of the add dialog: the dialog's OK button returns either files or folders,
// this one whatever is selected in its view, both kinds together.
constexpr DWORD kAddSelectedButton = 0x4501;
constexpr DWORD kShortcutTargetUnits = 32768;

// The selection of the dialog's folder view. Older shells answer only some of the ways to ask,
// so they are tried from the newest on.
std::vector<std::filesystem::path> folder_view_selection(IFileDialogCustomize* customize) {
  ComPtr<IServiceProvider> services;
  // The dialog has no direct call for its view, so the view is reached through the services the
  // dialog offers.
  if (FAILED(customize->QueryInterface(IID_PPV_ARGS(services.out())))) return {};
  ComPtr<IFolderView2> view;
  if (FAILED(services->QueryService(SID_SFolderView, IID_PPV_ARGS(view.out())))) return {};
  ComPtr<IShellItemArray> items;
  // FALSE means that an empty selection is not replaced by the open folder itself. The call can
  // then succeed with no array, which is why the pointer is tested as well as the result.
  if (SUCCEEDED(view->GetSelection(FALSE, items.out())) && items.p != nullptr) return shell_items_to_paths(items.p);
  if (SUCCEEDED(view->Items(SVGIO_SELECTION, IID_PPV_ARGS(items.out()))) && items.p != nullptr) {
    return shell_items_to_paths(items.p);
  }
  // The last way takes the selection as a data object, the form used for drag and drop, and has
  // the shell turn it into an item array.
  ComPtr<IDataObject> data;
  if (FAILED(view->Items(SVGIO_SELECTION, IID_PPV_ARGS(data.out())))) return {};
  if (FAILED(SHCreateShellItemArrayFromDataObject(data.p, IID_PPV_ARGS(items.out())))) return {};
  return shell_items_to_paths(items.p);
}

// Dialogs that offer no folder view as a service (Wine's) still tell their selection as the
// open dialog's own answer.
std::vector<std::filesystem::path> view_selection(IFileDialogCustomize* customize) {
  // An empty answer counts as no answer, whether the view was unreachable or nothing was selected
  // in it, and the dialog itself is asked next.
  if (auto chosen = folder_view_selection(customize); !chosen.empty()) return chosen;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(customize->QueryInterface(IID_PPV_ARGS(dialog.out())))) return {};
  ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetSelectedItems(items.out())) || items.p == nullptr) return {};
  return shell_items_to_paths(items.p);
}

// What the extra button chose, shared by the call and the dialog's event object.
struct DialogPicks {
  std::vector<std::filesystem::path> paths;
};

// The dialog's events: only the extra button does anything. COM objects end through Release,
// never through a base pointer's delete, so their interfaces need no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DialogEvents final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  // Keeps a reference to the caller's picks, so that object has to outlive the last use of this
  // one.
  explicit DialogEvents(DialogPicks& picks) : picks_(picks) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Both bases derive from IUnknown and sit at different addresses. IUnknown is answered through
    // the same base each time, because COM compares that pointer to tell whether two interfaces
    // belong to one object.
    if (id == IID_IUnknown || id == IID_IFileDialogEvents) *out = static_cast<IFileDialogEvents*>(this);
    if (id == IID_IFileDialogControlEvents) *out = static_cast<IFileDialogControlEvents*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, because references_ no longer exists after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE* answer) override {
    // The default answer leaves the decision to the dialog's own handling.
    if (answer != nullptr) *answer = FDESVR_DEFAULT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE* answer) override {
    if (answer != nullptr) *answer = FDEOR_DEFAULT;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnButtonClicked(IFileDialogCustomize* customize, DWORD control) override {
    if (control != kAddSelectedButton || customize == nullptr) return S_OK;
    std::vector<std::filesystem::path> chosen = view_selection(customize);
    if (chosen.empty()) return S_OK;  // nothing selected: the dialog stays open
    // Stored before Close, because Close ends the Show call in pick_files_and_folders, which reads
    // the picks next.
    picks_.paths = std::move(chosen);
    ComPtr<IFileDialog> dialog;
    if (SUCCEEDED(customize->QueryInterface(IID_PPV_ARGS(dialog.out())))) dialog->Close(S_OK);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnControlActivating(IFileDialogCustomize*, DWORD) override { return S_OK; }

 private:
  // Private, so an instance on the stack or a delete from outside does not compile; Release is the
  // way out.
  ~DialogEvents() = default;
  DialogPicks& picks_;
  // Starts at 1 for the code that made the object, which has to call Release once.
  ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// A shortcut's target, when it names something that exists and may be added; else nothing.
std::optional<std::filesystem::path> shortcut_target(const std::filesystem::path& shortcut) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.out())))) return std::nullopt;
  ComPtr<IPersistFile> file;
  // The link object reads the file through its second interface, IPersistFile. GetPath below then
  // gives the stored target; the link is not asked to search for one that has moved.
  if (FAILED(link->QueryInterface(IID_PPV_ARGS(file.out()))) || FAILED(file->Load(shortcut.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  std::wstring target(kShortcutTargetUnits, L'\0');
  if (FAILED(link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, 0))) return std::nullopt;
  // The buffer is far larger than the text, so it is cut at the terminator: "C:\a" leaves 4 of the
  // 32768 units.
  target.resize(std::wcslen(target.c_str()));
  // A shortcut to something that is not a file can succeed with an empty path.
  if (target.empty()) return std::nullopt;
  const std::filesystem::path path(target);
  // Each call has to give a true result, so reject_device_name is true for a path that may pass.
  // The metadata is read with links followed.
  if (!reject_device_name(path) || !read_item_metadata(path, LinkMode::follow)) return std::nullopt;
  return path;
}

// Shortcuts chosen with the extra button are taken as what they point to, as the OK button's
// choice is by the dialog itself; a shortcut whose target is gone stays as it is.
void resolve_shortcuts(std::vector<std::filesystem::path>& paths) {
  // Entries are replaced in place, so their order and number stay the same.
  for (std::filesystem::path& path : paths) {
    if (!is_shortcut_name(path.filename().wstring())) continue;
    if (auto target = shortcut_target(path)) path = std::move(*target);
  }
}

}  // namespace

std::vector<std::filesystem::path> pick_files_and_folders(HWND owner, std::string_view title) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return {};
  prepare(dialog.p, FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM, title);
  dialog->SetOkButtonLabel(wide(tr("Dodaj pliki")).c_str());
  ComPtr<IFileDialogCustomize> customize;
  // The extra button is optional: without this interface the dialog still opens and its OK button
  // works.
  if (SUCCEEDED(dialog->QueryInterface(IID_PPV_ARGS(customize.out())))) {
    customize->AddPushButton(kAddSelectedButton, wide(tr("Dodaj zaznaczone pliki i foldery")).c_str());
  }
  DialogPicks picks;
  // Made with new because it ends through Release. Advise takes a reference of its own, Unadvise
  // gives it back, and the Release after Show drops the creator's. All this happens while picks is
  // still alive on the stack.
  auto* events = new DialogEvents(picks);
  DWORD cookie = 0;
  const bool advised = SUCCEEDED(dialog->Advise(events, &cookie));
  const bool shown = SUCCEEDED(dialog->Show(owner));
  if (advised) dialog->Unadvise(cookie);
  events->Release();
  // The picks are looked at before the result of Show, because the extra button closes the dialog
  // without going through OK. When they are empty, the dialog was confirmed with OK, cancelled or
  // failed to open.
  if (!picks.paths.empty()) {
    resolve_shortcuts(picks.paths);
    // The explicit move is needed: paths is a member of a local object, and a plain return would
    // copy it.
    return std::move(picks.paths);
  }
  if (!shown) return {};
  ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.out()))) return {};
  return shell_items_to_paths(items.p);
}

std::optional<std::filesystem::path> pick_folder(HWND owner, std::string_view title,
                                                 const std::optional<std::filesystem::path>& start) {
  ComPtr<IFileOpenDialog> dialog;
  if (!create_dialog(CLSID_FileOpenDialog, dialog)) return std::nullopt;
  prepare(dialog.p, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM, title);
  // The start folder has to be set before single_result shows the dialog.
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
  // The filter entries hold bare pointers, so the three texts are named variables that live until
  // the dialog has closed. Pointers into temporaries would dangle.
  const std::wstring archives = wide(tr("Archiwa"));
  const std::wstring everything = wide(tr("Wszystkie pliki"));
  const std::wstring pattern = archive_filter_pattern();
  const COMDLG_FILTERSPEC filters[] = {{archives.c_str(), pattern.c_str()}, {everything.c_str(), L"*.*"}};
  // File types mean nothing when folders are picked, so the filter is left out then even if it was
  // asked for.
  if (!folders && archive_filter) dialog->SetFileTypes(2, filters);
  return multiple_results(dialog.p, owner);
}

std::optional<std::filesystem::path> pick_save_path(HWND owner, const std::filesystem::path& suggested,
                                                    std::string_view title) {
  ComPtr<IFileSaveDialog> dialog;
  if (!create_dialog(CLSID_FileSaveDialog, dialog)) return std::nullopt;
  prepare(dialog.p, FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM, title);
  const std::wstring name = suggested.filename().wstring();
  // For "akta.kvip" the only type is "Pliki .kvip" with the pattern "*.kvip", and a typed name
  // such as "umowa" is completed to "umowa.kvip". A name without an extension gets neither a type
  // list nor a default extension.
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
