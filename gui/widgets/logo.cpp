#include "gui/widgets/logo.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace kovra::gui {

namespace {

// The artwork in a square of 256 units; keep in step with scripts/make-icon.py.
constexpr double kUnits = 256.0;
constexpr double kSquareInset = 8.0;
constexpr double kSquareRadius = 52.0;
constexpr int kSamples = 4;  // per pixel and axis

struct Point {
  double x;
  double y;
};
using Stroke = std::array<Point, 4>;
// Stem, upper arm, lower arm and the wedge joining the arms to the stem (its last point repeats).
constexpr std::array<Stroke, 4> kLetterK = {{
    {{{70, 58}, {110, 58}, {110, 198}, {70, 198}}},
    {{{104, 124}, {164, 58}, {212, 58}, {126, 150}}},
    {{{130, 114}, {212, 198}, {162, 198}, {106, 140}}},
    {{{108, 116}, {126, 134}, {108, 152}, {108, 152}}},
}};

bool inside(const Stroke& stroke, double x, double y) {
  bool in = false;
  for (std::size_t i = 0; i < stroke.size(); ++i) {
    const Point& a = stroke[i];
    const Point& b = stroke[(i + 1) % stroke.size()];
    if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

bool inside_square(double x, double y) {
  constexpr double low = kSquareInset;
  constexpr double high = kUnits - kSquareInset;
  if (x < low || x > high || y < low || y > high) return false;
  const double cx = std::clamp(x, low + kSquareRadius, high - kSquareRadius);
  const double cy = std::clamp(y, low + kSquareRadius, high - kSquareRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kSquareRadius * kSquareRadius;
}

bool inside_letter(double x, double y) {
  return std::ranges::any_of(kLetterK, [x, y](const Stroke& stroke) { return inside(stroke, x, y); });
}

// Samples covered by the square and, of those, by the letter.
struct Coverage {
  int square = 0;
  int letter = 0;
};

Coverage coverage(std::int32_t px, std::int32_t py, double step) {
  Coverage covered;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      const double x = (px * kSamples + sx + 0.5) * step;
      const double y = (py * kSamples + sy + 0.5) * step;
      if (!inside_square(x, y)) continue;
      ++covered.square;
      if (inside_letter(x, y)) ++covered.letter;
    }
  }
  return covered;
}

// One channel (shift 0 red, 8 green, 16 blue) premultiplied: the mix of the two colours over
// the covered samples, scaled by the coverage of all samples.
std::uint8_t channel(const Coverage& c, std::uint32_t square, std::uint32_t letter, int shift) {
  const int a = static_cast<int>((square >> shift) & 0xFF);
  const int b = static_cast<int>((letter >> shift) & 0xFF);
  const int total = kSamples * kSamples;
  return static_cast<std::uint8_t>((a * (c.square - c.letter) + b * c.letter + total / 2) / total);
}

}  // namespace

LogoBitmap render_product_mark(std::int32_t height, std::uint32_t square_colour, std::uint32_t letter_colour) {
  LogoBitmap bitmap;
  bitmap.height = std::max(height, 1);
  bitmap.width = bitmap.height;
  bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4);
  const double step = kUnits / (bitmap.height * kSamples);
  std::uint8_t* out = bitmap.pixels.data();
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    for (std::int32_t x = 0; x < bitmap.width; ++x, out += 4) {
      const Coverage c = coverage(x, y, step);
      out[0] = channel(c, square_colour, letter_colour, 16);
      out[1] = channel(c, square_colour, letter_colour, 8);
      out[2] = channel(c, square_colour, letter_colour, 0);
      out[3] = static_cast<std::uint8_t>((255 * c.square + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return bitmap;
}

const LogoBitmap& product_mark(std::int32_t height, std::uint32_t square_colour, std::uint32_t letter_colour) {
  thread_local std::map<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>, LogoBitmap> cache;
  const auto key = std::make_tuple(height, square_colour, letter_colour);
  auto found = cache.find(key);
  if (found == cache.end()) {
    found = cache.emplace(key, render_product_mark(height, square_colour, letter_colour)).first;
  }
  return found->second;
}

}  // namespace kovra::gui
