// A canvas that draws nothing and records every call, for tests of the window's picture.
// Text is measured as `latime_litera` pixels per character.
#pragma once

#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/canvas.h"

namespace norva::launcher {

struct Desenat {
  enum Fel { kUmplere, kText, kDreptunghi, kCerc } fel;
  int x, y, l = 0, i = 0, raza = 0;
  platform::Rgb culoare;
  std::string text = "";
  const platform::Font* font = nullptr;
};

class RecordingCanvas : public platform::Canvas {
 public:
  void fill_rect(int x, int y, int w, int h, platform::Rgb c) override {
    desenate.push_back({Desenat::kUmplere, x, y, w, h, 0, c});
  }
  void text(int x, int y, std::string_view t, platform::Rgb c, const platform::Font& f) override {
    desenate.push_back({Desenat::kText, x, y, 0, 0, 0, c, std::string(t), &f});
  }
  int text_width(std::string_view t, const platform::Font&) override {
    int n = 0;
    for (std::size_t i = 0; i < t.size(); i += DecodeRune(t.substr(i)).width) ++n;
    return n * latime_litera;
  }
  void rounded_rect(int x, int y, int w, int h, int r, platform::Rgb c) override {
    desenate.push_back({Desenat::kDreptunghi, x, y, w, h, r, c});
  }
  void circle(int x, int y, int d, platform::Rgb c) override {
    desenate.push_back({Desenat::kCerc, x, y, d, d, 0, c});
  }

  // The text drawn exactly as `t`, or null.
  const Desenat* Text(std::string_view t) const {
    for (const auto& d : desenate) {
      if (d.fel == Desenat::kText && d.text == t) return &d;
    }
    return nullptr;
  }
  // The rounded rectangle whose top-left corner is (x, y), or null.
  const Desenat* Dreptunghi(int x, int y) const {
    for (const auto& d : desenate) {
      if (d.fel == Desenat::kDreptunghi && d.x == x && d.y == y) return &d;
    }
    return nullptr;
  }
  std::vector<const Desenat*> DeFel(Desenat::Fel fel) const {
    std::vector<const Desenat*> gasite;
    for (const auto& d : desenate) {
      if (d.fel == fel) gasite.push_back(&d);
    }
    return gasite;
  }

  int latime_litera = 7;
  std::vector<Desenat> desenate;
};

}  // namespace norva::launcher
