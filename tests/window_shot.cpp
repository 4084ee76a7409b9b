// window_shot STATE FILE.png: opens the launcher's native window in one of its states
// (checking, verifying, downloading, done, offline, waiting for the other launcher,
// starting, and an error after the start) set through the presentation facade as the
// launcher's logic sets them, waits until
// it is painted on screen, saves its client area as a PNG and closes it. Exits 1 when no
// window can be shown or the picture cannot be taken.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/sync.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/main/lansator.h"
#include "launcher/main/settings.h"
#include "launcher/ui_module/prezentare.h"

namespace {

using namespace norva;
using namespace norva::launcher;
using namespace std::chrono_literals;

constexpr platform::Rgb kFundal = 0x070B14;  // the window's background

void cautare() {
  uiServer("127.0.0.1", citesteSetarile().serverPublicImplicit);
  fereastraSpune("Caut actualizari", "intreb serverul ce s-a schimbat");
}

void verificare() {
  uiServer("127.0.0.1", citesteSetarile().serverPublicImplicit);
  depot::Progress p;
  p.Phase = depot::kVerifying;
  p.FilesChecked = 120;
  p.FilesTotal = 348;
  uiProgres(p);
}

void descarcare() {
  starea online;
  online.online = true;
  uiStatusServer(&online);
  depot::Progress p;
  p.Phase = depot::kDownloading;
  p.File = "data/packs/terrain/highlands_summer_textures_large_v2.pak";
  p.FilesDone = 3;
  p.FilesToPatch = 12;
  p.BytesGot = 512 << 20;
  p.BytesToDownload = 1024 << 20;
  p.Speed = 4.2 * 1048576;
  uiProgres(p);
}

void laZi() {
  starea online;
  online.online = true;
  uiStatusServer(&online);
  fereastraSpune("Clientul e la zi", "versiunea 20260302-1830a");
  fereastraProgres(-1, "", "");
}

void faraServer() {
  uiStatusServer(nullptr);
  fereastraSpune("Nu am putut verifica actualizarile", "the server did not answer in time");
}

void asteptare() {
  fereastraSpune("Mai deschid un client", "folosesc porturile celuilalt lansator");
}

void pornire() {
  starea online;
  online.online = true;
  uiStatusServer(&online);
  fereastraSpune("Pornesc jocul", "");
  fereastraProgres(-1, "", "");
  fereastraGata();
  fereastraLaClientNou([] {});
}

// The game could not start after the start panel was shown.
void esecDupaPornire() {
  pornire();
  fereastraLaClientNou(nullptr);
  arataEsecul(Error::New("nu pot porni jocul: Norva-Main.exe lipseste"));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  be32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

std::string pngOf(const platform::Image& image) {
  std::string rows;
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < image.width; ++x) {
      const platform::Rgb p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      rows += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    }
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9);
  packed.resize(size);

  std::string header;
  for (int v : {image.width, image.height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(v >> shift));
  }
  header += {8, 2, 0, 0, 0};  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// Waits for the window, saves its picture and closes it; 0 on success.
int fotografiaza(const Path& file, const Ctx& fereastraGata) {
  while (!fereastraExista()) {
    if (fereastraGata->Sleep(10ms)) {
      std::fprintf(stderr, "window_shot: no window could be shown\n");
      return 1;
    }
  }
  auto image = fHwnd.load()->Capture();
  int status = 0;
  if (!image) {
    std::fprintf(stderr, "window_shot: %s\n", image.error().Message().c_str());
    status = 1;
  } else if (image->width != 460 || image->height != 260 || image->pixels.front() != kFundal) {
    // A picture from before the first paint, or of some other window.
    std::fprintf(stderr, "window_shot: the window shows a %dx%d picture starting with #%06X\n",
                 image->width, image->height, image->pixels.front());
    status = 1;
  } else if (Error err = WriteFile(file, pngOf(*image))) {
    std::fprintf(stderr, "window_shot: %s\n", err.Message().c_str());
    status = 1;
  }
  fereastraInchide();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, void (*)()> stari = {
      {"checking", cautare}, {"verifying", verificare}, {"downloading", descarcare},
      {"done", laZi},        {"offline", faraServer},   {"waiting", asteptare},
      {"starting", pornire}, {"error", esecDupaPornire}};
  const auto stare = argc == 3 ? stari.find(argv[1]) : stari.end();
  if (stare == stari.end()) {
    std::fprintf(stderr, "usage: window_shot STATE FILE.png\n");
    return 2;
  }
  stare->second();

  const Path file = PathFromUtf8(argv[2]);
  const Ctx inchisa = WithCancel(Background());
  Channel<int> rezultat(1);
  std::jthread foto([&] { rezultat.Send(fotografiaza(file, inchisa)); });
  fereastraPorneste({.pauzaInchidere = 0ms});
  inchisa->Cancel();
  return *rezultat.Receive();
}
