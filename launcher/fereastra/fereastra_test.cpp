#include "launcher/fereastra/fereastra.h"

#include <gtest/gtest.h>

#include "launcher/fereastra/fereastra_desen.h"
#include "launcher/testing/recording_canvas.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;

constexpr platform::Rgb kFundal = 0x070B14, kLuminos = 0xE8EEFC, kStins = 0x5F7099,
                        kPista = 0x1E2A3A, kAccent = 0x5AA8FF, kVerde = 0x34D399, kRosu = 0xF87171;

// The window's record as a test sets it, put back as it was at start afterwards.
class FDeseneaza : public ::testing::Test {
 protected:
  void SetUp() override { fCreeazaFonturile(); }
  void TearDown() override {
    setState([](stareFereastra& s) {
      s.titlu = s.detaliu = s.fisier = s.viteza = "";
      s.vpn = s.procent = 0;
      s.gata = false;
    });
    std::lock_guard lock(fStare.mu);
    fLaClientNou = nullptr;
    fMouse = {};
  }
  static void setState(const std::function<void(stareFereastra&)>& f) {
    std::lock_guard lock(fStare.mu);
    f(fStare);
  }
  RecordingCanvas draw(int latime = 460, int inaltime = 260) {
    RecordingCanvas c;
    fDeseneaza(c, latime, inaltime);
    return c;
  }
};

TEST_F(FDeseneaza, AnEmptyClientAreaPaintsAsTheDefaultSize) {
  for (auto [l, i] : {std::pair{0, 0}, {0, 260}, {460, -1}}) {
    const auto c = draw(l, i);
    const Drawn& fond = c.desenate.front();
    EXPECT_EQ(fond.fel, Drawn::kFill);
    EXPECT_EQ(std::tie(fond.x, fond.y), std::make_tuple(0, 0));
    EXPECT_EQ(fond.l, 460);
    EXPECT_EQ(fond.i, 260);
    EXPECT_EQ(fond.culoare, kFundal);
    ASSERT_NE(c.RoundedRectAt(250, 20), nullptr) << l << "x" << i;  // the pill follows W
  }
  // A wider window moves what hangs on its right edge.
  const auto c = draw(600, 260);
  EXPECT_NE(c.RoundedRectAt(390, 20), nullptr);
  EXPECT_EQ(c.RoundedRectAt(26, 70)->l, 548);
}

TEST_F(FDeseneaza, HeaderPlacesTheSubtitleTenPixelsAfterTheName) {
  const auto c = draw();
  const Drawn* nume = c.Text("NORVA");
  ASSERT_NE(nume, nullptr);
  EXPECT_EQ(nume->font, fFontMare);
  const Drawn* sub = c.Text("lansator");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->x, 26 + 5 * 7 + 10);
  EXPECT_EQ(sub->y, 30);
  EXPECT_EQ(sub->culoare, kStins);
}

TEST_F(FDeseneaza, ProgressBarByPercent) {
  struct Case {
    int procent;
    bool pista;
    int umplut;  // 0: no fill drawn
  };
  for (const Case& caz :
       {Case{0, true, 0}, {-1, false, 0}, {50, true, 188}, {33, true, 124}, {100, true, 376}}) {
    setState([&](stareFereastra& s) {
      s.procent = caz.procent;
      s.fisier = "3/12 fisiere";
      s.viteza = "4.2 MB/s";
    });
    const auto c = draw();
    const Drawn* pista = c.RoundedRectAt(42, 148);
    ASSERT_EQ(pista != nullptr, caz.pista) << caz.procent;
    EXPECT_EQ(c.Text("3/12 fisiere") != nullptr, caz.pista);
    EXPECT_EQ(c.Text("4.2 MB/s") != nullptr, caz.pista);
    int umplut = 0;
    for (const Drawn* d : c.OfKind(Drawn::kRoundedRect)) {
      if (d->culoare == kAccent) umplut = d->l;
    }
    EXPECT_EQ(umplut, caz.umplut) << caz.procent;
    if (!caz.pista) continue;
    EXPECT_EQ(std::tie(pista->l, pista->i, pista->raza, pista->culoare),
              std::make_tuple(376, 10, 5, kPista));
    EXPECT_EQ(c.Text("4.2 MB/s")->x, 350);
  }
}

TEST_F(FDeseneaza, NoSpeedTextWhenEmpty) {
  const auto c = draw();
  for (const Drawn* d : c.OfKind(Drawn::kText)) EXPECT_NE(d->x, 350) << d->text;
}

TEST_F(FDeseneaza, FileTextKeepsItsLast31CharactersPast34) {
  const std::string a34(34, 'a');
  const std::string ultime31 = "b" + std::string(30, 'c');
  // 35 characters of two bytes each: counted as characters, cut between characters.
  std::string lung;
  for (int i = 0; i < 35; ++i) lung += i < 4 ? "\xc4\x83" : "\xc8\x99";
  std::string lungScurtat = "...";
  for (int i = 0; i < 31; ++i) lungScurtat += "\xc8\x99";
  const std::pair<std::string, std::string> cazuri[] = {
      {a34, a34}, {"xxxx" + ultime31, "..." + ultime31}, {lung, lungScurtat}};
  for (const auto& [fisier, desenat] : cazuri) {
    setState([&](stareFereastra& s) { s.fisier = fisier; });
    const auto c = draw();
    const Drawn* t = c.Text(desenat);
    ASSERT_NE(t, nullptr) << fisier;
    EXPECT_EQ(std::tie(t->x, t->y, t->font), std::make_tuple(42, 164, fFontMono));
  }
}

TEST_F(FDeseneaza, DetailOnOneOrTwoLines) {
  setState([](stareFereastra& s) {
    s.titlu = "Aduc actualizarea";
    s.detaliu = "data/packs/terrain/highlands_textures_very_long_name.pak";
  });
  auto c = draw();
  EXPECT_EQ(c.Text("Aduc actualizarea")->font, fFontMediu());
  EXPECT_EQ(c.Text("data/packs/terrain/highlands_textures_very_lon")->y, 114);
  EXPECT_EQ(c.Text("g_name.pak")->y, 134);

  setState([](stareFereastra& s) { s.detaliu = "versiunea 20250101.120000"; });
  c = draw();
  EXPECT_EQ(c.Text("versiunea 20250101.120000")->y, 114);
  for (const Drawn* d : c.OfKind(Drawn::kText)) EXPECT_NE(d->y, 134);

  setState([](stareFereastra& s) { s.detaliu = ""; });
  c = draw();
  for (const Drawn* d : c.OfKind(Drawn::kText)) EXPECT_NE(d->y, 114);
}

TEST(RupeInDoua, Cases) {
  const std::string s40 = std::string(40, 'a') + " " + std::string(19, 'b');  // space at 40
  const std::string s10 = std::string(10, 'a') + " " + std::string(49, 'b');  // space at 10
  const std::string tab = std::string(40, 'a') + "\t" + std::string(19, 'b');
  std::string unicode;  // 46 characters, 92 bytes
  for (int i = 0; i < 46; ++i) unicode += "\xc8\x99";
  struct Case {
    std::string text, primul, alDoilea;
  };
  const Case cazuri[] = {
      {std::string(46, 'x'), std::string(46, 'x'), ""},
      {" short ", " short ", ""},  // short texts stay as they are
      {s40, std::string(40, 'a'), std::string(19, 'b')},
      {s10, s10.substr(0, 46), s10.substr(46)},
      {tab, tab.substr(0, 46), tab.substr(46)},
      {"A\nB", "A", "B"},
      {" A \n B \nC ", "A", "B \nC"},
      {unicode, unicode, ""},
      {unicode + "x", unicode, "x"},
  };
  for (const Case& caz : cazuri) {
    EXPECT_EQ(rupeInDoua(caz.text, 46), std::pair(caz.primul, caz.alDoilea)) << caz.text;
  }
}

TEST_F(FDeseneaza, StatusPillByCode) {
  const std::tuple<int, platform::Rgb, std::string> cazuri[] = {{0, kStins, "Server ..."},
                                                                {1, kAccent, "Caut serverul"},
                                                                {2, kVerde, "Server pornit"},
                                                                {3, kRosu, "Server oprit"},
                                                                {7, kStins, "Server ..."}};
  for (const auto& [cod, punct, text] : cazuri) {
    setState([&](stareFereastra& s) { s.vpn = cod; });
    const auto c = draw();
    const Drawn* t = c.Text(text);
    ASSERT_NE(t, nullptr) << cod;
    EXPECT_EQ(std::tie(t->x, t->y), std::make_tuple(282, 27));
    const auto cercuri = c.OfKind(Drawn::kCircle);
    ASSERT_EQ(cercuri.size(), 1u);
    EXPECT_EQ(std::tie(cercuri[0]->x, cercuri[0]->l, cercuri[0]->culoare),
              std::make_tuple(264, 10, punct));
  }
}

TEST_F(FDeseneaza, BottomAreaHintThenStatusCardThenButton) {
  auto c = draw();
  EXPECT_NE(c.Text("Lasa fereastra deschisa cat joci."), nullptr);
  EXPECT_EQ(c.RoundedRectAt(26, 192), nullptr);

  setState([](stareFereastra& s) { s.gata = true; });
  c = draw();
  EXPECT_EQ(c.Text("Lasa fereastra deschisa cat joci."), nullptr);
  EXPECT_NE(c.RoundedRectAt(26, 192), nullptr);
  EXPECT_EQ(c.Text("jocul porneste")->culoare, kLuminos);
  EXPECT_EQ(c.Text("Open another client"), nullptr);  // no action armed

  {
    std::lock_guard lock(fStare.mu);
    fLaClientNou = [] {};
  }
  c = draw();
  EXPECT_EQ(c.RoundedRectAt(250, 198)->culoare, kPista);
  EXPECT_EQ(c.Text("Open another client")->culoare, kLuminos);
  fMouse.fButonSub = true;
  c = draw();
  EXPECT_EQ(c.RoundedRectAt(250, 198)->culoare, kAccent);
  EXPECT_EQ(c.Text("Open another client")->culoare, kFundal);
}

TEST_F(FDeseneaza, ButtonLabelIsCentredWhateverTheFontMeasures) {
  setState([](stareFereastra& s) { s.gata = true; });
  {
    std::lock_guard lock(fStare.mu);
    fLaClientNou = [] {};
  }
  // 19 characters of 7 pixels centre at 271; of 1 pixel they leave an odd 157; of 11
  // pixels the label is wider than the button and the odd -33 halves toward zero.
  for (auto [litera, x] : {std::pair{7, 271}, {1, 328}, {11, 234}}) {
    RecordingCanvas c;
    c.letterWidth = litera;
    fDeseneaza(c, 460, 260);
    const Drawn* t = c.Text("Open another client");
    EXPECT_EQ(std::tie(t->x, t->y, t->font), std::make_tuple(x, 204, fFontMic)) << litera;
  }
}

TEST(InButon, ZoneEdges) {
  EXPECT_TRUE(inButon(250, 198, 460));
  EXPECT_TRUE(inButon(425, 227, 460));
  EXPECT_FALSE(inButon(426, 227, 460));
  EXPECT_FALSE(inButon(250, 228, 460));
  EXPECT_FALSE(inButon(249, 210, 460));
  EXPECT_TRUE(inButon(390, 198, 600));
}

TEST(ApasareNoua, OnePressPerOneAndAHalfSeconds) {
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(apasareNoua(t0, {}));  // the first press always counts
  EXPECT_FALSE(apasareNoua(t0 + 1200ms, t0));
  EXPECT_FALSE(apasareNoua(t0 + 1500ms, t0));
  EXPECT_TRUE(apasareNoua(t0 + 1600ms, t0));
}

TEST(Mouse, ReleaseStartsTheArmedActionOncePerPress) {
  stareMouse m;
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(fMouseEliberat(m, true, 300, 210, 460, t0).pornesteActiunea);
  EXPECT_FALSE(fMouseEliberat(m, true, 300, 210, 460, t0 + 1200ms).pornesteActiunea);
  // The ignored press did not move the reference point.
  EXPECT_TRUE(fMouseEliberat(m, true, 300, 210, 460, t0 + 1600ms).pornesteActiunea);
  EXPECT_FALSE(fMouseEliberat(m, true, 100, 210, 460, t0 + 5s).pornesteActiunea);   // outside
  EXPECT_FALSE(fMouseEliberat(m, false, 300, 210, 460, t0 + 9s).pornesteActiunea);  // unarmed
  EXPECT_EQ(m.fUltimaApasare, t0 + 1600ms);
}

TEST(Mouse, HoverHighlightsOnlyAnArmedButtonAndLeavingClearsIt) {
  stareMouse m;
  // Unarmed: the former button area stays plain, but leaving is still tracked once.
  auto e = fMouseMiscat(m, false, 300, 210, 460);
  EXPECT_FALSE(m.fButonSub);
  EXPECT_FALSE(e.redeseneaza);
  EXPECT_TRUE(e.urmaresteIesirea);

  e = fMouseMiscat(m, true, 300, 210, 460);
  EXPECT_TRUE(m.fButonSub);
  EXPECT_TRUE(e.redeseneaza);
  EXPECT_FALSE(e.urmaresteIesirea);  // already tracking
  e = fMouseMiscat(m, true, 301, 211, 460);
  EXPECT_FALSE(e.redeseneaza);  // no change, no repaint

  e = fMouseIesit(m);
  EXPECT_TRUE(e.redeseneaza);
  EXPECT_FALSE(m.fButonSub);
  EXPECT_FALSE(m.fUrmarescIesirea);
  EXPECT_FALSE(fMouseIesit(m).redeseneaza);
  EXPECT_TRUE(fMouseMiscat(m, true, 10, 10, 460).urmaresteIesirea);  // tracked anew
}

TEST(FereastraEntryPoints, WithoutAWindowOnlyRecord) {
  ASSERT_FALSE(fereastraExista());
  EXPECT_EQ(fLatimeClient(), 460);
  fereastraRedeseneaza();
  fereastraSeteazaTitlul("Norva");
  fereastraInchideDupaPauza();  // no window: no pause either
}

}  // namespace
}  // namespace norva::launcher
