// A canvas that draws nothing and records every call, for tests of the window's picture.
// Text is measured as `letterWidth` pixels per character.
#pragma once

#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/canvas.h"

namespace norva::launcher {

struct Drawn {
  enum Kind { kFill, kText, kRoundedRect, kCircle } fel;
  int x, y, l = 0, i = 0, raza = 0;
  platform::Rgb culoare;
  std::string text = "";
  const platform::Font* font = nullptr;
};

class RecordingCanvas : public platform::Canvas {
 public:
  void FillRect(int x, int y, int w, int h, platform::Rgb c) override {
    desenate.push_back({Drawn::kFill, x, y, w, h, 0, c});
  }
  void WriteText(int x, int y, std::string_view t, platform::Rgb c,
                 const platform::Font& f) override {
    desenate.push_back({Drawn::kText, x, y, 0, 0, 0, c, std::string(t), &f});
  }
  int TextWidth(std::string_view t, const platform::Font&) override {
    int n = 0;
    for (std::size_t i = 0; i < t.size(); i += DecodeRune(t.substr(i)).width) ++n;
    return n * letterWidth;
  }
  void RoundedRect(int x, int y, int w, int h, int r, platform::Rgb c) override {
    desenate.push_back({Drawn::kRoundedRect, x, y, w, h, r, c});
  }
  void Circle(int x, int y, int d, platform::Rgb c) override {
    desenate.push_back({Drawn::kCircle, x, y, d, d, 0, c});
  }

  // The text drawn exactly as `t`, or null.
  const Drawn* Text(std::string_view t) const {
    for (const auto& d : desenate) {
      if (d.fel == Drawn::kText && d.text == t) return &d;
    }
    return nullptr;
  }
  // The rounded rectangle whose top-left corner is (x, y), or null.
  const Drawn* RoundedRectAt(int x, int y) const {
    for (const auto& d : desenate) {
      if (d.fel == Drawn::kRoundedRect && d.x == x && d.y == y) return &d;
    }
    return nullptr;
  }
  std::vector<const Drawn*> OfKind(Drawn::Kind fel) const {
    std::vector<const Drawn*> gasite;
    for (const auto& d : desenate) {
      if (d.fel == fel) gasite.push_back(&d);
    }
    return gasite;
  }

  int letterWidth = 7;
  std::vector<Drawn> desenate;
};

}  // namespace norva::launcher
