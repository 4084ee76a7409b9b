// The canvas over a GDI device context.
#pragma once

#include <string>
#include <string_view>

#include "platform/canvas.h"
#include "platform/win32/procs.h"

namespace norva::platform {

struct Font {
  HFONT handle;
};

namespace win32 {

// The UTF-16 form of UTF-8 text, each invalid byte as U+FFFD.
std::wstring Utf16(std::string_view utf8);

// Draws on `dc`, which must outlive the canvas. Fonts stay selected after text.
class GdiCanvas final : public Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}

  void FillRect(int x, int y, int width, int height, Rgb color) override;
  void WriteText(int x, int y, std::string_view text, Rgb color, const Font& font) override;
  int TextWidth(std::string_view text, const Font& font) override;
  void RoundedRect(int x, int y, int width, int height, int corner, Rgb color) override;
  void Circle(int x, int y, int diameter, Rgb color) override;

 private:
  // Fills the shape that `draw` outlines, edge included, in `color`.
  template <typename Draw>
  void shape(Rgb color, Draw draw);

  HDC dc_;
};

}  // namespace win32
}  // namespace norva::platform
