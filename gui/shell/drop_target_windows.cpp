// Files dropped on the window: the OLE drop target (hover feedback, the queue of dropped lists
// that the window takes one per posted message, outside the OLE call), the older WM_DROPFILES
// message, and where the lists end up.
#include "gui/shell/app_windows.hpp"

#include <algorithm>
#include <atomic>

#include "core/base/i18n.hpp"
#include "gui/flows/drop_list.hpp"

namespace kovra::gui {

namespace {

// With four lists waiting, queue refuses a fifth until the window has taken one.
constexpr std::size_t kMaxPendingDrops = 4;

// Asks for the whole content (-1) as a global memory block, the form parse_global_block reads.
FORMATETC file_list_format() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

std::optional<std::u16string> decode_system_ansi(std::span<const std::byte> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // Bytes that are invalid in the system code page make the count 0, and the name is refused
  // instead of being changed. Empty input ends here as well.
  const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(units), u'\0');
  const int written =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, reinterpret_cast<wchar_t*>(out.data()), units);
  if (written != units) return std::nullopt;
  return out;
}

using ParsedList = std::expected<std::vector<std::filesystem::path>, std::string_view>;

// Reads the block but never frees it, since each caller has a different owner for it: the storage
// medium, the drop handle or the clipboard.
ParsedList parse_global_block(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  if (size < kDropBlockMinBytes || size > kDropBlockMaxBytes) return std::unexpected("Nieprawidłowy rozmiar listy plików.");
  const void* locked = GlobalLock(block);
  if (locked == nullptr) return std::unexpected("Nie można odczytać listy plików.");
  auto parsed = parse_drop_list(std::span(static_cast<const std::byte*>(locked), size), decode_system_ansi);
  // Unlocked before the result is tested, so success and failure both release the lock. The loop
  // below no longer reads the block.
  GlobalUnlock(block);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<std::filesystem::path> paths;
  // On Windows wchar_t is a 16-bit unit like char16_t, so the name is taken over unit by unit.
  for (const std::u16string& name : *parsed) paths.emplace_back(reinterpret_cast<const wchar_t*>(name.c_str()));
  return paths;
}

HRESULT last_error_result() {
  const DWORD error = GetLastError();
  return error == 0 ? S_OK : HRESULT_FROM_WIN32(error);
}

// A COM object ends through Release, never by a delete through its interface, which has no
// virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FileDropTarget final : public IDropTarget {
 public:
  // The target keeps a reference to the app and reads its live state on each drag event, so the
  // app has to outlive the registration.
  explicit FileDropTarget(App& app) : app_(app) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_IDropTarget)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC format = file_list_format();
    // Asked once on entry and remembered, because DragOver is not given the data object.
    has_files_ = data != nullptr && data->QueryGetData(&format) == S_OK;
    if (effect != nullptr) decide(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    // Decided again on each move, as a task may start or a question may open while the files
    // hover.
    if (effect != nullptr) decide(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    end_hover();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (effect == nullptr) {
      end_hover();
      return S_OK;
    }
    // The order matters: decide reads has_files_, and end_hover clears it and takes back the
    // highlight that decide may just have set.
    decide(*effect);
    end_hover();
    if (*effect != DROPEFFECT_COPY) return S_OK;
    auto paths = read_list(data);
    if (!paths) {
      *effect = DROPEFFECT_NONE;
      return paths.error();
    }
    return queue(std::move(*paths), *effect);
  }

 private:
  void decide(DWORD& effect) {
    // On entry effect holds what the source allows, on return the one effect chosen. A source
    // offering copy and move passes 1 | 2 = 3; the copy bit is set, so the result is 1 if the
    // other conditions agree, else 0.
    const DropConditions conditions{app_.state.screen,   has_files_,          (effect & DROPEFFECT_COPY) != 0,
                                    app_.router.busy(),  app_.tasks.running(), app_.end_question_open,
                                    app_.close_requested};
    effect = drop_allowed(conditions) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    set_hover(effect == DROPEFFECT_COPY);
  }
  void set_hover(bool on) {
    app_.drop_hover = on;
    InvalidateRect(app_.window, nullptr, FALSE);
  }
  void end_hover() {
    has_files_ = false;
    set_hover(false);
  }

  std::expected<std::vector<std::filesystem::path>, HRESULT> read_list(IDataObject* data) {
    if (data == nullptr) return std::unexpected(last_error_result());
    FORMATETC format = file_list_format();
    STGMEDIUM medium{};
    if (const HRESULT got = data->GetData(&format, &medium); FAILED(got)) return std::unexpected(got);
    // Once GetData has succeeded the medium belongs to this method, so each way out from here
    // releases it.
    if (medium.tymed != TYMED_HGLOBAL) {
      ReleaseStgMedium(&medium);
      return std::unexpected(E_INVALIDARG);
    }
    auto parsed = parse_global_block(medium.hGlobal);
    ReleaseStgMedium(&medium);
    // OLE carries only a result code, so the parser's message is dropped here, while the paste and
    // WM_DROPFILES ways show it.
    if (!parsed) return std::unexpected(E_INVALIDARG);
    return std::move(*parsed);
  }

  HRESULT queue(std::vector<std::filesystem::path> paths, DWORD& effect) {
    if (app_.pending_drops.size() >= kMaxPendingDrops) {
      effect = DROPEFFECT_NONE;
      return E_OUTOFMEMORY;
    }
    // The list goes in before the message is posted, so the message finds it waiting. If posting
    // fails, pop_back removes that same list, and the number of lists keeps matching the number of
    // messages.
    app_.pending_drops.push_back(std::move(paths));
    if (PostMessageW(app_.window, kQueuedDropMessage, 0, 0)) return S_OK;
    app_.pending_drops.pop_back();
    effect = DROPEFFECT_NONE;
    return last_error_result();
  }

  App& app_;
  std::atomic<ULONG> references_{1};
  bool has_files_ = false;
};
#pragma GCC diagnostic pop

bool is_edit_control(HWND window) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  // Both names are tested because the program's own edits use the copied class. The comparison
  // ignores case.
  return lstrcmpiW(name, L"Edit") == 0 || lstrcmpiW(name, kEditClass) == 0;
}

bool is_paste_key(const MSG& message) {
  // The top bit of the key state means the key is down. Alt has to be up because AltGr arrives as
  // Ctrl with Alt, and AltGr+V should go on typing a character.
  return message.message == WM_KEYDOWN && message.wParam == 'V' && (GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
         (GetKeyState(VK_MENU) & 0x8000) == 0;
}

// An edit field that can take text keeps its own paste.
bool paste_takes_files(const App& app, const MSG& message) {
  if (!is_paste_key(message) || !screen_takes_files(app.state.screen)) return false;
  if (!IsClipboardFormatAvailable(CF_HDROP)) return false;
  // With both text and files on the clipboard, a focused edit gets the text; with files alone, the
  // window takes them.
  return !(is_edit_control(message.hwnd) && IsClipboardFormatAvailable(CF_UNICODETEXT));
}

ParsedList clipboard_file_list() {
  // The handle belongs to the clipboard and is valid only until it is closed, so the names are
  // read before CloseClipboard and the block is not freed.
  const HANDLE block = GetClipboardData(CF_HDROP);
  if (block == nullptr) return std::unexpected("Nie można odczytać listy plików.");
  return parse_global_block(static_cast<HGLOBAL>(block));
}

}  // namespace

bool paste_file_list(App& app, const MSG& message) {
  // False tells the caller that the key was not used here and may go its usual way.
  if (!paste_takes_files(app, message) || !OpenClipboard(app.window)) return false;
  auto paths = clipboard_file_list();
  // Closed before the error box or the drop handling, either of which could otherwise keep other
  // programs from the clipboard.
  CloseClipboard();
  if (!paths) {
    show_error_box(app.window, "Dodawanie plików", tr(paths.error()));
  } else {
    on_files_dropped(app, std::move(*paths));
  }
  // The key counts as used even after an error, since the user has been told.
  return true;
}

void register_drop_target(App& app) {
  auto* target = new FileDropTarget(app);
  const HRESULT registered = RegisterDragDrop(app.window, target);
  if (SUCCEEDED(registered)) {
    // Only windows that were registered are listed, so revoke_drop_targets undoes exactly those.
    app.drop_targets.push_back(app.window);
  } else {
    // WM_DROPFILES still brings drops from Explorer; the buttons always work.
    show_error_box(app.window, "Przeciąganie plików",
                   tr_format("Obsługa przeciągania OLE jest niedostępna: {0}. Użyj przycisków Dodaj pliki / Dodaj folder.",
                             {failure_code_text(static_cast<std::uint32_t>(registered))}));
  }
  DragAcceptFiles(app.window, TRUE);
  // The registration holds its own reference.
  target->Release();
}

void revoke_drop_targets(App& app) {
  for (auto it = app.drop_targets.rbegin(); it != app.drop_targets.rend(); ++it) RevokeDragDrop(*it);
  app.drop_targets.clear();
  // A drop message still in the queue then finds nothing, and on_queued_drop returns at once.
  app.pending_drops.clear();
}

void on_drop_files(App& app, HDROP drop) {
  // An HDROP is itself a global memory handle, so the same parser reads it. DragFinish frees the
  // block and has to come after.
  auto paths = parse_global_block(reinterpret_cast<HGLOBAL>(drop));
  DragFinish(drop);
  app.drop_hover = false;
  if (!paths) return show_error_box(app.window, "Dodawanie plików", tr(paths.error()));
  on_files_dropped(app, std::move(*paths));
}

void on_queued_drop(App& app) {
  if (app.pending_drops.empty()) return;
  // The oldest list is taken out before it is handled, so if handling it runs a message loop, the
  // next message gets the next list and not this one again.
  auto paths = std::move(app.pending_drops.front());
  app.pending_drops.pop_front();
  on_files_dropped(app, std::move(paths));
}

}  // namespace kovra::gui
