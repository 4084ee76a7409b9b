// The canvas over Cairo, with text laid out by Pango.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include "platform/canvas.h"

namespace norva::platform {

struct Font {
  PangoFontDescription* description;
};

// Draws on `cr`, which must outlive the canvas. Shapes cover the same pixels as their
// Windows counterparts: a rectangle of width w from x covers the pixels x to x + w - 1.
class CairoCanvas final : public Canvas {
 public:
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}

  void FillRect(int x, int y, int width, int height, Rgb color) override;
  void WriteText(int x, int y, std::string_view text, Rgb color, const Font& font) override;
  int TextWidth(std::string_view text, const Font& font) override;
  void RoundedRect(int x, int y, int width, int height, int corner, Rgb color) override;
  void Circle(int x, int y, int diameter, Rgb color) override;

 private:
  void setColor(Rgb color);
  // A layout of `text` in `font`; the caller unrefs it.
  PangoLayout* layout(std::string_view text, const Font& font);

  cairo_t* cr_;
};

}  // namespace norva::platform
