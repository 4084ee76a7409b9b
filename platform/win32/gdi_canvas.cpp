#include "platform/win32/gdi_canvas.h"

namespace norva::platform {
namespace win32 {
namespace {

// GDI takes red in the low byte.
COLORREF Colorref(Rgb color) {
  return ((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16);
}

}  // namespace

std::wstring Utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = pMultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(n, L'\0');
  pMultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

void GdiCanvas::FillRect(int x, int y, int width, int height, Rgb color) {
  const RECT rect{x, y, x + width, y + height};
  const HBRUSH brush = pCreateSolidBrush(Colorref(color));
  pFillRect(dc_, &rect, brush);
  pDeleteObject(brush);
}

void GdiCanvas::WriteText(int x, int y, std::string_view text, Rgb color, const Font& font) {
  pSelectObject(dc_, font.handle);
  pSetTextColor(dc_, Colorref(color));
  pSetBkMode(dc_, TRANSPARENT);
  const std::wstring wide = Utf16(text);
  pTextOutW(dc_, x, y, wide.data(), static_cast<int>(wide.size()));
}

int GdiCanvas::TextWidth(std::string_view text, const Font& font) {
  pSelectObject(dc_, font.handle);
  const std::wstring wide = Utf16(text);
  SIZE size{};
  pGetTextExtentPoint32W(dc_, wide.data(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

template <typename Draw>
void GdiCanvas::shape(Rgb color, Draw draw) {
  const HBRUSH brush = pCreateSolidBrush(Colorref(color));
  const HPEN pen = pCreatePen(PS_SOLID, 1, Colorref(color));
  const HGDIOBJ old_brush = pSelectObject(dc_, brush);
  const HGDIOBJ old_pen = pSelectObject(dc_, pen);
  draw();
  pSelectObject(dc_, old_brush);
  pSelectObject(dc_, old_pen);
  pDeleteObject(brush);
  pDeleteObject(pen);
}

void GdiCanvas::RoundedRect(int x, int y, int width, int height, int corner, Rgb color) {
  shape(color, [&] { pRoundRect(dc_, x, y, x + width, y + height, corner, corner); });
}

void GdiCanvas::Circle(int x, int y, int diameter, Rgb color) {
  shape(color, [&] { pEllipse(dc_, x, y, x + diameter, y + diameter); });
}

}  // namespace win32

const Font* NewFont(int height, int weight, std::string_view face) {
  const std::wstring name = win32::Utf16(face);
  return new Font{win32::pCreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      0, 0, CLEARTYPE_QUALITY, 0, name.c_str())};
}

}  // namespace norva::platform
