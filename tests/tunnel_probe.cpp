// A launcher's coordination steps in a process of their own, for tests that race two of
// them or play the second launcher. It writes its outcome, one word, to RESULT.
//   tunnel_probe ia TUNEL GATA RESULT START STOP
//     makes the file RESULT.pregatit, waits until the file START exists, takes the tunnel or
//     not ("1" or "0"), and holds what it took until the file STOP exists (at most 30 s).
//   tunnel_probe al-doilea TUNEL GATA RESULT LIMITA_MS PAUZA_MS LANGA
//     the second launcher: "singur" when it took the tunnel at once; after waiting, "gata"
//     when the other launcher's game runs (it then starts one more client of LANGA),
//     "preluat" when the other launcher went away and it took the tunnel, else "expirat".
//     Before it waits it makes the file RESULT.astept.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/testing/wait.h"
#include "launcher/main/game_launch.h"
#include "launcher/main/settings.h"
#include "launcher/main/tunel.h"

namespace {

using namespace norva;
using namespace norva::launcher;

void waitForFile(const Path& file) {
  // Looked at often, so that two probes told to start at once do start together; at the
  // limit the probe goes on as if the file had come.
  (void)norva::testing::WaitUntil([&] { return std::filesystem::exists(file); },
                                  {.period = std::chrono::microseconds(200)});
}

std::string runSecond(const numeleTunelului& nume, std::chrono::milliseconds limita,
                      std::chrono::milliseconds pauza, const Path& langa, const Path& result) {
  if (iauTunelul(nume)) return "singur";
  (void)WriteFileAtomically(result.string() + ".astept", "astept");
  if (asteaptaTunelul([&] { return tunelulEAltuia(nume); }, [&] { return tunelulEGata(nume); },
                      limita, pauza)) {
    // Like the tests that start it, the probe plays a plain build's launcher.
    setariCompilare s = citesteSetarile();
    s.gameTLSName.clear();
    Error err = pornesteInPlus(langa, s);
    return err ? "eroare: " + err.Message() : "gata";
  }
  return iauTunelul(nume) ? "preluat" : "expirat";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  numeleTunelului nume;
  nume.tunel = argv[2];
  nume.gata = argv[3];
  const Path result = argv[4];
  std::string outcome;
  if (mode == "ia" && argc == 7) {
    (void)WriteFileAtomically(result.string() + ".pregatit", "pregatit");
    waitForFile(argv[5]);
    outcome = iauTunelul(nume) ? "1" : "0";
    (void)WriteFileAtomically(result, outcome);
    waitForFile(argv[6]);
    return 0;
  }
  if (mode == "al-doilea" && argc == 8) {
    outcome = runSecond(nume, std::chrono::milliseconds(std::stoi(argv[5])),
                        std::chrono::milliseconds(std::stoi(argv[6])), argv[7], result);
    (void)WriteFileAtomically(result, outcome);
    return 0;
  }
  return 2;
}
