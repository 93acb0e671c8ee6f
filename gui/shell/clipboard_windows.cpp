/*
 * Places text on the clipboard and, for a secret, arranges its removal. Copying a secret converts
 * it to UTF-16, places it with the privacy formats in one open session, wipes the conversion and
 * records the clipboard sequence number. A side job then waits out the lifetime and empties the
 * clipboard if that number is still current. The recorded number is atomic because the job reads
 * it alongside the window's code.
 */
#include "gui/shell/clipboard_windows.hpp"

#include <chrono>
#include <cstring>
#include <vector>

#include "core/base/text.hpp"

namespace kovra::gui {

std::atomic<std::uint32_t> copied_secret_sequence{0};

namespace {

std::atomic<std::uint32_t> g_lifetime_ms{60'000};

constexpr const wchar_t* kPrivacyFormats[] = {L"ExcludeClipboardContentFromMonitorProcessing",
                                              L"CanIncludeInClipboardHistory",
                                              L"CanUploadToCloudClipboard"};

// UTF-16 with its terminator; invalid UTF-8 becomes U+FFFD. The caller wipes the result.
std::vector<wchar_t> utf16_of(std::span<const std::byte> bytes) {
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // MultiByteToWideChar fails on a zero length, so empty input skips it and yields only the
  // terminator.
  const int units = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, text, size, nullptr, 0);
  std::vector<wchar_t> out(static_cast<std::size_t>(units) + 1, L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text, size, out.data(), units);
  return out;
}

void wipe_units(std::vector<wchar_t>& units) { wipe(std::as_writable_bytes(std::span(units))); }

// Needs the clipboard open. After success the system owns the memory, so it is freed here only on
// failure.
bool set_unicode_text(const std::vector<wchar_t>& units) {
  const std::size_t bytes = units.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, units.data(), bytes);
  GlobalUnlock(memory);
  if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) return true;
  GlobalFree(memory);
  return false;
}

void put_clipboard_flag(const wchar_t* name) {
  const UINT format = RegisterClipboardFormatW(name);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  if (format == 0 || memory == nullptr) return;
  if (auto* value = static_cast<DWORD*>(GlobalLock(memory))) {
    *value = 0;
    GlobalUnlock(memory);
  }
  if (SetClipboardData(format, memory) == nullptr) GlobalFree(memory);
}

// The window's end stops the wait: closing has emptied the clipboard already if it was ours.
void clear_clipboard_later(HWND owner, std::uint32_t sequence, const StopSignal& stop) {
  if (stop.wait_for(std::chrono::milliseconds(g_lifetime_ms.load()))) return;
  // Both numbers must match: if the secret was copied at 40 and other text at 41, the job leaves
  // the newer content alone.
  if (GetClipboardSequenceNumber() != sequence || copied_secret_sequence.load() != sequence) return;
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace

void set_secret_clipboard_lifetime_ms(std::uint32_t milliseconds) { g_lifetime_ms = milliseconds; }

bool copy_secret_to_clipboard(HWND owner, const SecretBuffer& secret, TaskEngine& engine) {
  std::vector<wchar_t> units;
  {
    ExposedSecret exposed(secret);
    units = utf16_of(exposed.bytes());
  }
  bool placed = false;
  if (OpenClipboard(owner)) {
    EmptyClipboard();
    placed = set_unicode_text(units);
    for (const wchar_t* name : kPrivacyFormats) put_clipboard_flag(name);
    CloseClipboard();
  }
  // Wiped before the result is checked, so a failed copy leaves no plain text in units either.
  wipe_units(units);
  if (!placed) return false;
  const std::uint32_t sequence = GetClipboardSequenceNumber();
  copied_secret_sequence = sequence;
  // Owner and sequence are captured by value because the job outlives this call.
  engine.start_side_job([owner, sequence](const StopSignal& stop) { clear_clipboard_later(owner, sequence, stop); });
  return true;
}

// Records no sequence number, so this text gets no timed removal; the changed clipboard number
// also makes a pending secret job give up.
void copy_text_to_clipboard(HWND owner, std::string_view text) {
  const std::wstring wide_text = wide(text);
  std::vector<wchar_t> units(wide_text.begin(), wide_text.end());
  units.push_back(L'\0');
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  set_unicode_text(units);
  CloseClipboard();
}

bool secret_still_on_clipboard() {
  const std::uint32_t sequence = copied_secret_sequence.load();
  // 0 is ruled out first because GetClipboardSequenceNumber also returns 0 when it has no access
  // to the clipboard.
  return sequence != 0 && sequence == GetClipboardSequenceNumber();
}

void clear_clipboard_if_ours(HWND owner) {
  if (!secret_still_on_clipboard() || !OpenClipboard(owner)) return;
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace kovra::gui
