// A control's text read for a moment (a typed password): zero-filled when it goes out of scope.
#pragma once

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

struct PlainText {
  std::string text;
  PlainText(const App& app, ControlId id) : text(control_text(app, id)) {}
  PlainText(const PlainText&) = delete;
  PlainText& operator=(const PlainText&) = delete;
  ~PlainText() {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  }
};

}  // namespace kovra::gui
