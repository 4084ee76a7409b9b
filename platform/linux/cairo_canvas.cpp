#include "platform/linux/cairo_canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/strings.h"

namespace norva::platform {

const Font* NewFont(int height, int weight, std::string_view face) {
  // Fontconfig puts its own face in place of a missing one, and knows the Windows faces'
  // kinds: Segoe UI becomes the system's sans face, Consolas its monospace face.
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, std::string(face).c_str());
  pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
  pango_font_description_set_absolute_size(description, std::abs(height) * PANGO_SCALE);
  return new Font{description};
}

void CairoCanvas::setColor(Rgb color) {
  cairo_set_source_rgb(cr_, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

PangoLayout* CairoCanvas::layout(std::string_view text, const Font& font) {
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  pango_layout_set_font_description(layout, font.description);
  const std::string valid = ToValidUTF8(text);  // Pango takes valid UTF-8 only
  pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
  return layout;
}

void CairoCanvas::FillRect(int x, int y, int width, int height, Rgb color) {
  setColor(color);
  cairo_rectangle(cr_, x, y, width, height);
  cairo_fill(cr_);
}

void CairoCanvas::WriteText(int x, int y, std::string_view text, Rgb color, const Font& font) {
  PangoLayout* l = layout(text, font);
  setColor(color);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, l);
  g_object_unref(l);
}

int CairoCanvas::TextWidth(std::string_view text, const Font& font) {
  PangoLayout* l = layout(text, font);
  int width = 0;
  pango_layout_get_pixel_size(l, &width, nullptr);
  g_object_unref(l);
  return width;
}

void CairoCanvas::RoundedRect(int x, int y, int width, int height, int corner, Rgb color) {
  const double r = std::min({corner / 2.0, width / 2.0, height / 2.0});
  const double right = x + width, bottom = y + height;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, right - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr_, right - r, bottom - r, r, 0, M_PI / 2);
  cairo_arc(cr_, x + r, bottom - r, r, M_PI / 2, M_PI);
  cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
  setColor(color);
  cairo_fill(cr_);
}

void CairoCanvas::Circle(int x, int y, int diameter, Rgb color) {
  const double r = diameter / 2.0;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + r, y + r, r, 0, 2 * M_PI);
  setColor(color);
  cairo_fill(cr_);
}

}  // namespace norva::platform
