// A small drawing surface for the native window: fonts, text, rounded rectangles and
// circles, so the picture's geometry is portable code (and testable with a fake canvas).
#pragma once

#include <cstdint>
#include <string_view>

namespace norva::platform {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

// A system font. Made once by NewFont and kept until the process ends.
struct Font;

// The font `face` (the system's own substitute where that face is missing) at `height`,
// taken as Windows fonts take it: negative for the character height in pixels; with
// weight 100 to 900 (400 regular, 700 bold). Any thread; never null.
const Font* NewFont(int height, int weight, std::string_view face);

// Drawing on a window's client area during one paint. Coordinates are client pixels.
class Canvas {
 public:
  virtual ~Canvas() = default;

  // The rectangle of `width` × `height` pixels from (x, y).
  virtual void FillRect(int x, int y, int width, int height, Rgb color) = 0;
  // UTF-8 text with the top-left corner of its line at (x, y), on a transparent background.
  virtual void WriteText(int x, int y, std::string_view text, Rgb color, const Font& font) = 0;
  virtual int TextWidth(std::string_view text, const Font& font) = 0;
  // A filled rectangle of `width` × `height` pixels whose corners are quarters of an
  // ellipse `corner` pixels across.
  virtual void RoundedRect(int x, int y, int width, int height, int corner, Rgb color) = 0;
  // A filled circle in the square of `diameter` pixels from (x, y).
  virtual void Circle(int x, int y, int diameter, Rgb color) = 0;
};

}  // namespace norva::platform
