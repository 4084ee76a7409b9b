#include "platform/linux/cairo_canvas.h"

#include <gtest/gtest.h>

namespace norva::platform {
namespace {

// A canvas over a 100 × 60 image that starts black.
class CairoCanvasTest : public ::testing::Test {
 protected:
  void TearDown() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Rgb at(int x, int y) {
    cairo_surface_flush(surface_);
    const auto* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }

  cairo_surface_t* surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 60);
  cairo_t* cr_ = cairo_create(surface_);
  CairoCanvas canvas_{cr_};
};

// Windows fills a shape of width w from x over the pixels x to x + w - 1: the same
// geometry must give the same picture here.
TEST_F(CairoCanvasTest, ShapesCoverTheSamePixelsAsOnWindows) {
  canvas_.FillRect(10, 5, 20, 4, 0x112233);
  EXPECT_EQ(at(10, 5), 0x112233u);
  EXPECT_EQ(at(29, 8), 0x112233u);
  EXPECT_EQ(at(30, 8), 0u);
  EXPECT_EQ(at(29, 9), 0u);

  canvas_.RoundedRect(40, 10, 50, 30, 14, 0x5AA8FF);
  EXPECT_EQ(at(65, 10), 0x5AA8FFu);  // the straight edges are whole
  EXPECT_EQ(at(89, 25), 0x5AA8FFu);
  EXPECT_EQ(at(90, 25), 0u);
  EXPECT_EQ(at(40, 10), 0u);  // the corner is cut off

  canvas_.Circle(10, 30, 10, 0x34D399);
  EXPECT_EQ(at(15, 35), 0x34D399u);
  EXPECT_EQ(at(10, 30), 0u);
  EXPECT_EQ(at(20, 35), 0u);
}

TEST_F(CairoCanvasTest, TextHangsBelowItsPointAndIsMeasured) {
  const Font* font = NewFont(-15, 400, "Segoe UI");
  const int width = canvas_.TextWidth("NORVA", *font);
  EXPECT_GT(width, 20);
  EXPECT_LT(width, 80);
  EXPECT_GT(canvas_.TextWidth("NORVA NORVA", *font), 2 * width);
  canvas_.WriteText(10, 20, "NORVA", 0xFFFFFF, *font);
  bool above = false, inside = false;
  for (int x = 0; x < 100; ++x) {
    for (int y = 0; y < 60; ++y) {
      if (at(x, y) == 0) continue;
      (y < 20 ? above : inside) = true;
    }
  }
  EXPECT_FALSE(above);
  EXPECT_TRUE(inside);
  // Invalid UTF-8 is drawn as replacement characters, not dropped.
  EXPECT_GT(canvas_.TextWidth("\xff\xfe", *font), 0);
}

}  // namespace
}  // namespace norva::platform
