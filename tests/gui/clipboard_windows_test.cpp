#include "gui/shell/clipboard_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kovra::gui {
namespace {

std::wstring clipboard_text() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"<not opened>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = units;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

SecretBuffer secret_of(std::string_view text) {
  return secret_from_slice(std::as_bytes(std::span(text.data(), text.size())));
}

// One test: the clipboard is shared by every process of the desktop, so test processes that ran
// side by side would see each other's copies.
TEST(SecretClipboard, CopiesWithPrivacyFormatsAndClearsOnlyItsOwnCopy) {
  TaskEngine engine;
  set_secret_clipboard_lifetime_ms(60'000);
  ASSERT_TRUE(copy_secret_to_clipboard(nullptr, secret_of("hasło\xff"), engine));
  EXPECT_EQ(clipboard_text(), L"has\u0142o\uFFFD");  // invalid UTF-8 shows as U+FFFD
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing",
                              L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(name))) << name;
  }
  EXPECT_TRUE(secret_still_on_clipboard());
  clear_clipboard_if_ours(nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));

  ASSERT_TRUE(copy_secret_to_clipboard(nullptr, secret_of("tajne"), engine));
  copy_text_to_clipboard(nullptr, "SHA-256 abc");  // the user copies something else
  EXPECT_FALSE(secret_still_on_clipboard());
  clear_clipboard_if_ours(nullptr);
  EXPECT_EQ(clipboard_text(), L"SHA-256 abc");

  // The clearing job removes a secret unless a newer copy replaced it.
  set_secret_clipboard_lifetime_ms(300);
  ASSERT_TRUE(copy_secret_to_clipboard(nullptr, secret_of("pierwsze"), engine));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(copy_secret_to_clipboard(nullptr, secret_of("drugie"), engine));
  // The first job wakes, finds a newer copy and leaves it; the second one removes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(clipboard_text(), L"drugie");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  set_secret_clipboard_lifetime_ms(60'000);
}

}  // namespace
}  // namespace kovra::gui
