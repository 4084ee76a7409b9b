#include "launcher/actualizare_semnata.h"

#include <array>
#include <string>

#include "base/strings.h"
#include "launcher/main/self_replace.h"
#include "launcher/main/settings.h"

namespace norva::launcher {

namespace {

constexpr std::array<std::string_view, 7> folderePastrate = {
    ".norva", "tailnet-stare", "screenshot", "upload", "perf", "data/user_data", "data/logs",
};

constexpr std::array<std::string_view, 10> numePastrate = {
    "cheie.txt",      "retea.txt",          "server.txt", "straja.log", "atelier.txt",
    "build.manifest", "build.manifest.sig", "patch.txt",  "Norva.exe",  "Norva_Patcher.exe",
};

bool caleCurata(std::string_view rel) {
  if (rel.empty() || rel.find_first_of("\\:") != std::string_view::npos) return false;
  if (rel.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const auto end = rel.find('/', start);
    const auto element = rel.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool inFolderPastrat(std::string_view jos) {
  for (std::string_view f : folderePastrate) {
    if (jos == f || (jos.starts_with(f) && jos.size() > f.size() && jos[f.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool numePastrat(std::string_view nume) {
  for (std::string_view n : numePastrate) {
    if (nume == ToLower(n)) return true;
  }
  if (nume.ends_with(".cfg") || nume.ends_with(".log") || nume.starts_with("syserr.txt")) {
    return true;
  }
  if (nume.starts_with("log") && nume.ends_with(".txt")) return true;
  return nume == ToLower(numeleMeu()) || nume == ToLower(kNumeClient);
}

bool inauntrulFolderului(const Path& langa, std::string_view rel) {
  const Path tinta = CleanPath(langa / PathFromUtf8(rel));
  const Path inauntru = tinta.lexically_relative(CleanPath(langa));
  if (inauntru.empty() || inauntru == ".") return false;
  return !PathToUtf8(inauntru).starts_with("..");
}

}  // namespace

bool sePoateSterge(const Path& langa, std::string_view rel) {
  if (!caleCurata(rel)) return false;
  const std::string jos = ToLower(rel);
  if (inFolderPastrat(jos)) return false;
  const auto slash = jos.rfind('/');
  const std::string_view nume =
      slash == std::string::npos ? std::string_view(jos) : std::string_view(jos).substr(slash + 1);
  if (numePastrat(nume)) return false;
  return inauntrulFolderului(langa, rel);
}

}  // namespace norva::launcher
