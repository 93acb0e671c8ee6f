// A borrow guard of one group of the application state: 0 free, above 0 while readers share it,
// -1 while one writer holds it. Taking a group that is in use the other way is a fault the caller
// decides about (the window reports it as an internal fault); only the rules that are allowed to
// test first use the try forms' empty results as an answer.
//
//   if (auto write = theme_guard.try_write()) { ...change the theme... }
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace kovra::gui {

class BorrowGuard {
 public:
  class Borrow {
   public:
    explicit Borrow(BorrowGuard& guard) : guard_(&guard) {}
    Borrow(Borrow&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() {
      if (guard_ != nullptr) guard_->release();
    }

   private:
    BorrowGuard* guard_;
  };

  std::optional<Borrow> try_read() {
    if (state_ < 0) return std::nullopt;
    ++state_;
    return Borrow(*this);
  }
  std::optional<Borrow> try_write() {
    if (state_ != 0) return std::nullopt;
    state_ = -1;
    return Borrow(*this);
  }
  bool is_free() const { return state_ == 0; }
  bool is_written() const { return state_ < 0; }

 private:
  void release() { state_ = state_ < 0 ? 0 : state_ - 1; }
  std::int32_t state_ = 0;
};

}  // namespace kovra::gui
