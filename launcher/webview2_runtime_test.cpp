#include "launcher/webview2_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/ui_module/prezentare.h"
#include "net/testing/http_server.h"
#include "platform/process.h"
#include "platform/webview_runtime.h"
#include "tests/fake_client.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;
using norva::testing::ScopedEnv;

constexpr std::string_view kIntrebare =
    "The in-game Item Shop needs Microsoft Edge WebView2 Runtime.";
constexpr std::string_view kSub =
    "It is a free Microsoft component (about 2 MB to download). Install it now?";
constexpr std::string_view kCoada = ". The game still works; only the Item Shop needs it.";
constexpr std::int64_t k20MiB = 20 * 1024 * 1024;

std::string notInstalledText(std::string_view scurt) {
  return "WebView2 could not be installed: " + std::string(scurt) + std::string(kCoada);
}

// The runtime is missing unless a test says otherwise; the download link is a real server on
// 127.0.0.1, whose answer each test chooses; the temporary folder is the test's own.
class WebView2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    optiuni_.adresaWebView2 = server_.url("/v2") + "/fwlink/p/?LinkId=2124703";
    optiuni_.termenDescarcareWebView2 = 5s;
    intreabaCu = [this](std::string_view text, std::string_view sub, std::string_view da,
                        std::string_view nu) {
      std::lock_guard lock(mu_);
      intrebari_.push_back(fmt::format("{} | {} | {} | {}", text, sub, da, nu));
      return raspuns_.load();
    };
  }
  void TearDown() override {
    intreabaCu = intreabaCuFereastra;
    vedeSpusele = nullptr;
  }

  // The system's bindings for optiuni_ as they are now, but with the runtime's presence
  // and the notices the test's own, and the installation too when instaleaza_ is set.
  legaturiWebView2 legaturi() {
    legaturiWebView2 l = legaturiWebView2Sistem(optiuni_);
    l.instalat = [this] { return instalat_.load(); };
    l.anunta = [this](std::string_view text) {
      std::lock_guard lock(mu_);
      anunturi_.emplace_back(text);
    };
    if (instaleaza_) l.instaleaza = instaleaza_;
    return l;
  }
  void Asigura() { asiguraWebView2(langa_.path(), legaturi()); }

  std::vector<std::string> questionsAsked() {
    std::lock_guard lock(mu_);
    return intrebari_;
  }
  std::vector<std::string> noticesShown() {
    std::lock_guard lock(mu_);
    return anunturi_;
  }
  std::vector<std::string> requestsSeen() {
    std::lock_guard lock(mu_);
    return cai_;
  }
  // Forgets the questions, notices and requests seen so far.
  void forgetWhatWasSeen() {
    std::lock_guard lock(mu_);
    intrebari_.clear();
    anunturi_.clear();
    cai_.clear();
  }
  static std::vector<std::string> folderContents(const TempDir& dir) {
    return ListDir(dir.path()).value();
  }

  optiuniWebView2 optiuni_;
  std::function<Error()> instaleaza_;
  TempDir langa_, temporar_;
  // Every way the system's temporary folder is found, on either system.
  ScopedEnv tmpdir_{"TMPDIR", PathToUtf8(temporar_.path()).c_str()};
  ScopedEnv tmp_{"TMP", PathToUtf8(temporar_.path()).c_str()};
  ScopedEnv temp_{"TEMP", PathToUtf8(temporar_.path()).c_str()};

  std::atomic<bool> instalat_ = false;
  std::atomic<bool> raspuns_ = true;
  std::mutex mu_;
  std::vector<std::string> intrebari_, anunturi_, cai_;  // guarded by mu_
  // The server's answer to every request; a 404 unless a test sets one.
  std::function<void(const TestHttpServer::Request&, httplib::Response&)> raspunde_ =
      [](const TestHttpServer::Request&, httplib::Response& res) { res.status = 404; };
  TestHttpServer server_{[this](const TestHttpServer::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu_);
      cai_.push_back(req.method + " " + req.path);
    }
    raspunde_(req, res);
  }};
};

TEST_F(WebView2Test, AnInstalledRuntimeAsksNothingAndTouchesNoFile) {
  instalat_ = true;
  Asigura();
  EXPECT_TRUE(questionsAsked().empty());
  EXPECT_TRUE(noticesShown().empty());
  EXPECT_TRUE(requestsSeen().empty());
  EXPECT_TRUE(folderContents(langa_).empty());
}

// Linux: the web engine is the system's; even without a display to show a web view on,
// nothing is offered.
TEST_F(WebView2Test, WhereTheSystemInstallsNoRuntimeNothingIsAskedOrWritten) {
  if (platform::WebViewRuntimeProvisioned()) GTEST_SKIP() << "this system's runtime is offered";
  asiguraWebView2(langa_.path(), legaturiWebView2Sistem(optiuni_));
  EXPECT_TRUE(questionsAsked().empty());
  EXPECT_TRUE(requestsSeen().empty());
  EXPECT_TRUE(folderContents(langa_).empty());
}

TEST_F(WebView2Test, ARefusalFileOfAnyContentMeansNoQuestion) {
  for (const std::string& continut :
       {std::string(), std::string("2026-12-02T19:31:24+02:00\n"), std::string("x\0y", 3)}) {
    const Path refuz = langa_.path() / PathFromUtf8(kRefuzWebView2);
    ASSERT_FALSE(WriteFile(refuz, continut));
    Asigura();
    EXPECT_EQ(ReadFile(refuz).value(), continut);
  }
  EXPECT_TRUE(questionsAsked().empty());
  EXPECT_TRUE(noticesShown().empty());
  EXPECT_TRUE(requestsSeen().empty());
}

TEST_F(WebView2Test, NoIsRememberedWithItsTimeAndNotAskedAgain) {
  raspuns_ = false;
  Asigura();
  Asigura();
  EXPECT_EQ(questionsAsked(),
            std::vector<std::string>{fmt::format("{} | {} | Yes | No", kIntrebare, kSub)});
  EXPECT_TRUE(noticesShown().empty());
  EXPECT_TRUE(requestsSeen().empty());

  EXPECT_EQ(folderContents(langa_), std::vector<std::string>{std::string(kRefuzWebView2)});
  const Path refuz = langa_.path() / PathFromUtf8(kRefuzWebView2);
  const std::string continut = ReadFile(refuz).value();
  EXPECT_TRUE(std::regex_match(continut,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\n)")))
      << continut;
  // Owner read and write only, where files keep modes (Windows keeps none).
  constexpr auto kPrivat = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const Path proba = langa_.path() / "proba";
  ASSERT_FALSE(WriteFile(proba, ""));
  std::filesystem::permissions(proba, kPrivat);
  if ((std::filesystem::status(proba).permissions() & std::filesystem::perms::all) == kPrivat) {
    EXPECT_EQ(std::filesystem::status(refuz).permissions() & std::filesystem::perms::all, kPrivat);
  }
}

TEST_F(WebView2Test, AFailedDownloadIsOneNoticeAndNoFolderIsLeft) {
  struct Case {
    int status;
    std::string shortError;
  };
  for (const Case& caz : {Case{404, "download answered 404"}, Case{503, "download answered 503"}}) {
    raspunde_ = [&](const TestHttpServer::Request&, httplib::Response& res) {
      res.status = caz.status;
    };
    Asigura();
    EXPECT_EQ(noticesShown().back(), notInstalledText(caz.shortError));
  }
  EXPECT_EQ(noticesShown().size(), 2u);
  EXPECT_EQ(questionsAsked().size(), 2u);
  EXPECT_EQ(requestsSeen(), (std::vector<std::string>(2, "GET /v2/fwlink/p/")));
  EXPECT_TRUE(folderContents(langa_).empty());
  EXPECT_TRUE(folderContents(temporar_).empty());
}

TEST_F(WebView2Test, ADownloadThatTakesTooLongIsTheServerNotAnsweringInTime) {
  optiuni_.termenDescarcareWebView2 = 200ms;
  raspunde_ = [this](const TestHttpServer::Request&, httplib::Response&) { server_.hold(); };
  Asigura();
  server_.release();
  EXPECT_EQ(noticesShown(),
            std::vector<std::string>{notInstalledText("the server did not answer in time")});
  EXPECT_TRUE(folderContents(temporar_).empty());
}

TEST_F(WebView2Test, TheLinksRedirectsAreFollowedToTheInstaller) {
  raspunde_ = [](const TestHttpServer::Request& req, httplib::Response& res) {
    if (req.path == "/v2/fwlink/p/") return res.set_redirect("/download/setup.exe");
    res.set_content("MZ unsigned", "application/octet-stream");
  };
  EXPECT_EQ(descarcaInstalatorul(optiuni_).value(), "MZ unsigned");
  EXPECT_EQ(requestsSeen(),
            (std::vector<std::string>{"GET /v2/fwlink/p/", "GET /download/setup.exe"}));
}

// Whatever arrives must pass the signature check before anything runs, and nothing these
// tests can serve does.
TEST_F(WebView2Test, ABodyOverTheLimitIsCutThenRefusedAndNothingIsLeft) {
  std::string corp(k20MiB + 1024 * 1024, '\0');
  for (std::size_t i = 0; i < corp.size(); ++i) corp[i] = static_cast<char>(i * 7 + i / 4096);
  raspunde_ = [&](const TestHttpServer::Request&, httplib::Response& res) {
    res.set_content(corp, "application/octet-stream");
  };

  const std::string adus = descarcaInstalatorul(optiuni_).value();
  EXPECT_EQ(adus.size(), static_cast<std::size_t>(k20MiB));
  EXPECT_TRUE(adus == std::string_view(corp).substr(0, k20MiB));

  const Error err = instaleazaWebView2(optiuni_);
  EXPECT_TRUE(err.Message().starts_with("the installer's signature check failed")) << err.Message();
  EXPECT_TRUE(folderContents(temporar_).empty());
}

TEST_F(WebView2Test, TheNativeWindowShowsTheInstallationWithoutABar) {
  {
    std::lock_guard lock(fStare.mu);
    fStare.procent = 40;
    fStare.fisier = "3/7 fisiere";
    fStare.viteza = "1.5 MB/s";
  }
  std::vector<std::string> spuse, vazute;
  vedeSpusele = [&](std::string_view titlu, std::string_view detaliu) {
    spuse.push_back(fmt::format("{} | {}", titlu, detaliu));
  };
  instaleaza_ = [&] {
    std::lock_guard lock(fStare.mu);
    vazute.push_back(fmt::format("{} | {} | {} | {} | {}", fStare.titlu, fStare.detaliu,
                                 fStare.procent, fStare.fisier, fStare.viteza));
    return Error{};
  };
  Asigura();
  EXPECT_EQ(spuse,
            std::vector<std::string>{"Installing WebView2 | Microsoft Edge WebView2 Runtime"});
  EXPECT_EQ(vazute, std::vector<std::string>{
                        "Installing WebView2 | Microsoft Edge WebView2 Runtime | -1 |  | "});
}

TEST_F(WebView2Test, AnInstallationThatLeavesNoRuntimeIsToldToThePlayer) {
  struct Case {
    bool installedAfter;
    std::vector<std::string> notices;
  };
  const Case cazuri[] = {
      {false, {"WebView2 did not finish installing" + std::string(kCoada)}},
      {true, {}},
  };
  for (const Case& caz : cazuri) {
    forgetWhatWasSeen();
    instaleaza_ = [&] {
      instalat_ = caz.installedAfter;
      return Error{};
    };
    instalat_ = false;
    Asigura();
    EXPECT_EQ(noticesShown(), caz.notices);
    EXPECT_TRUE(folderContents(langa_).empty());
  }
}

// The installer here is the tests' stand-in program under the installer's name.
class InstallerRunTest : public ::testing::Test {
 protected:
  Path makeInstaller(std::string_view config) {
    const Path program = dir_.path() / "MicrosoftEdgeWebview2Setup.exe";
    EXPECT_TRUE(testing::PlaceProgram(testing::FakeClientProgram(), program));
    testing::ConfigureFakeClient(dir_.path(), config);
    return program;
  }

  static bool installerIsRunning() {
    const std::vector<platform::ProcessEntry> procese = platform::ListProcesses().value();
    for (const platform::ProcessEntry& p : procese) {
      if (p.name == "MicrosoftEdgeWebview2Setup.exe") return true;
    }
    return false;
  }

  TempDir dir_;
};

TEST_F(InstallerRunTest, RunsSilentlyAndReportsHowItEnded) {
  struct Case {
    std::string config;
    std::chrono::milliseconds termen;
    std::string error;  // the start of the error's text; empty: none
  };
  const Case cazuri[] = {
      {"exit=0", 30s, ""},
      {"exit=3", 30s, "the installer exited with code 3"},
  };
  for (const Case& caz : cazuri) {
    std::filesystem::remove(dir_.path() / "client-log.txt");
    const Error err =
        ruleazaInstalatorul(makeInstaller(caz.config), {.termenInstalareWebView2 = caz.termen});
    if (caz.error.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      EXPECT_TRUE(err.Message().starts_with(caz.error)) << caz.config << ": " << err.Message();
    }
    const auto jurnal = testing::ClientLog(dir_.path());
    ASSERT_GE(jurnal.size(), 2u) << caz.config;
    EXPECT_EQ(jurnal[1], "args=/silent /install") << caz.config;
  }
}

TEST_F(InstallerRunTest, AnInstallerPastItsTimeIsKilled) {
  // It would wait 30 s for a file that never comes.
  const Error err =
      ruleazaInstalatorul(makeInstaller("asteapta=niciodata"), {.termenInstalareWebView2 = 200ms});
  EXPECT_TRUE(err.Message().starts_with("the installer did not finish within")) << err.Message();
  // Gone long before its own end would come.
  EXPECT_TRUE(norva::testing::WaitUntil([] { return !installerIsRunning(); },
                                        {.limit = 10s, .period = 10ms}));
}

TEST_F(InstallerRunTest, AProgramThatCannotStartIsAnError) {
  EXPECT_TRUE(ruleazaInstalatorul(dir_.path() / "missing.exe"));
}

}  // namespace
}  // namespace norva::launcher
