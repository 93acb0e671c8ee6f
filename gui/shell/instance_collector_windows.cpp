// The collector of an Explorer verb's paths: a named mutex per verb decides who collects, a
// message-only window receives the others' paths by WM_COPYDATA, and a named mapping holds the
// session's token that every message must carry (instance_collector.hpp).
#include "gui/shell/start_up_windows.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "gui/shell/instance_collector.hpp"

namespace kovra::gui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT_PTR kCollectorTimer = 1;

struct Collection {
  HandoverToken token{};
  std::vector<std::string> paths;
};
// The window procedure gets no pointer to the collection, so it finds it here. Windows runs the
// procedure on the thread that created the window, which is why a thread-local is enough; while it
// is null, messages are refused.
thread_local Collection* t_collection = nullptr;

bool path_exists(std::string_view path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Returns 1 for a path taken and 0 for a refusal; hand_over lets the sender exit only on 1. The
// sender's bytes are valid only during this call, so the path is stored as a string of its own.
LRESULT take_handover(const COPYDATASTRUCT& data) {
  if (t_collection == nullptr || data.lpData == nullptr) return 0;
  const std::span<const std::byte> bytes(static_cast<const std::byte*>(data.lpData), data.cbData);
  auto path = accepted_handover_path(data.dwData, bytes, t_collection->token, path_exists);
  if (!path) return 0;
  t_collection->paths.push_back(std::move(*path));
  return 1;
}

LRESULT CALLBACK collector_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return take_handover(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  return DefWindowProcW(window, message, wparam, lparam);
}

// The token in a mapping of the session's namespace; the handle lives as long as the collection.
HANDLE publish_token(std::string_view verb, HandoverToken& token) {
  if (!fill_random(std::as_writable_bytes(std::span(token)))) return nullptr;
  // INVALID_HANDLE_VALUE backs the mapping by the paging file, so no file on disk holds the token.
  const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHandoverTokenSize,
                                            wide(collector_token_name(verb)).c_str());
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kHandoverTokenSize);
  if (view != nullptr) {
    std::memcpy(view, token.data(), token.size());
    UnmapViewOfFile(view);
  }
  return mapping;
}

std::optional<HandoverToken> read_token(std::string_view verb) {
  const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, wide(collector_token_name(verb)).c_str());
  if (mapping == nullptr) return std::nullopt;
  std::optional<HandoverToken> token;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kHandoverTokenSize)) {
    token.emplace();
    std::memcpy(token->data(), view, kHandoverTokenSize);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return token;
}

HWND create_collector_window(std::string_view verb) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return nullptr;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = collector_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kCollectorClass;
  RegisterClassExW(&window_class);
  // The verb is the window's title, and hand_over searches by class and title, so collectors of
  // different verbs do not receive each other's paths.
  return CreateWindowExW(0, kCollectorClass, wide(verb).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

void drain_messages() {
  MSG message{};
  // WM_COPYDATA is sent, not posted: PeekMessageW itself calls the window procedure for it, and
  // the loop body sees only posted messages such as the timer's.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Waits until no path has arrived for the quiet period.
void collect_until_quiet(Collection& collection) {
  // Starting from 0 makes the collector's own path count as the first change. Paths arriving at
  // 300 and 600 ms end the wait at about 1000 ms; there is no upper limit while they keep coming.
  std::size_t count = 0;
  Clock::time_point changed = Clock::now();
  for (;;) {
    // Wakes after one tick at the latest, so the quiet period is checked even when no message
    // comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kCollectorTickMs, QS_ALLINPUT);
    drain_messages();
    const std::size_t now_count = collection.paths.size();
    if (now_count != count) {
      count = now_count;
      changed = Clock::now();
    } else if (Clock::now() - changed >= std::chrono::milliseconds(kCollectorQuietMs)) {
      return;
    }
  }
}

std::vector<std::string> run_collector(std::string_view verb, std::string_view path) {
  Collection collection;
  collection.paths.emplace_back(path);
  // Set before the window exists and cleared once it is destroyed, because it points at a local
  // variable.
  t_collection = &collection;
  // The token is published before the window is created, so a sender that finds the window can
  // already read it. If either step fails, the collector returns just its own path.
  const HANDLE mapping = publish_token(verb, collection.token);
  const HWND window = mapping != nullptr ? create_collector_window(verb) : nullptr;
  if (window != nullptr) {
    SetTimer(window, kCollectorTimer, kCollectorTickMs, nullptr);
    collect_until_quiet(collection);
    KillTimer(window, kCollectorTimer);
    DestroyWindow(window);
  }
  if (mapping != nullptr) CloseHandle(mapping);
  t_collection = nullptr;
  return ordered_collected_paths(std::move(collection.paths));
}

bool hand_over(std::string_view verb, std::u16string_view path) {
  // The collector's window is message-only: FindWindowW searches only top-level windows.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kCollectorClass, wide(verb).c_str());
  const auto token = window != nullptr ? read_token(verb) : std::nullopt;
  if (!token) return false;
  std::vector<std::byte> payload = handover_payload(*token, path);
  COPYDATASTRUCT data{};
  data.dwData = kHandoverTag;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  // The call blocks, so payload outlives its use. A zero result means failure or timeout, and then
  // answer says nothing. Should a retry deliver a path twice, ordered_collected_paths keeps one.
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                           kHandoverTimeoutMs, &answer);
  return sent != 0 && answer == 1;
}

std::vector<std::string> run_later_instance(std::string_view verb, std::string_view path) {
  const std::wstring wide_path = wide(replace_invalid_utf8(path));
  // wchar_t is 16 bits wide on Windows, so the units copy across one to one.
  const std::u16string units(wide_path.begin(), wide_path.end());
  const Clock::time_point start = Clock::now();
  // The collector owns the mutex before its window exists, so early tries may find nothing and are
  // repeated. The limit is checked only between tries: one begun at 3900 ms may still wait its
  // 2000 ms.
  while (Clock::now() - start < std::chrono::milliseconds(kHandoverGiveUpMs)) {
    // A successful hand-over ends the process here, so this function returns only after giving up,
    // and the process then goes on with its own path alone.
    if (hand_over(verb, units)) ExitProcess(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kHandoverRetryMs));
  }
  return {std::string(path)};
}

}  // namespace

std::vector<std::string> collect_context_paths(std::string_view verb, std::string_view path) {
  // Nobody waits on this mutex; only the existence of its name decides who collects.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(collector_mutex_name(verb)).c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Closing this handle at once leaves the name to the collector, so it disappears when the
    // collector is done and the next use of the verb can start a new one.
    if (mutex != nullptr) CloseHandle(mutex);
    return run_later_instance(verb, path);
  }
  // Also reached when the mutex could not be created for another reason; mutex may then be null,
  // hence the check below.
  std::vector<std::string> paths = run_collector(verb, path);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return paths;
}

}  // namespace kovra::gui
