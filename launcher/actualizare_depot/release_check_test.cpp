#include "launcher/actualizare_depot/release_check.h"

#include <gtest/gtest.h>
#include <norva/build_settings.h>

#include <functional>
#include <mutex>

#include "base/testing/scoped_env.h"
#include "depot/errors.h"
#include "launcher/actualizare_depot/client_http.h"
#include "launcher/ui_module/prezentare.h"
#include "net/testing/http_server.h"
#include "tools/testing/release_key.h"

namespace norva::launcher {
namespace {

using net::testing::TestHttpServer;
using norva::testing::ScopedEnv;
using tools::testing::TestReleaseKey;
using namespace std::chrono_literals;

depot::Latest release() {
  return {2,
          "20240501.120000",
          "b-1",
          "t",
          "manifests/m.json.gz",
          depot::HashHex("m").value(),
          1,
          2,
          3,
          4,
          5,
          {},
          {}};
}

// A patch server whose answer to each attempt the test chooses, with the release key a fresh
// test key and the retry settings shortened.
class ReleaseCheck : public ::testing::Test {
 protected:
  using Answer = std::function<void(int attempt, httplib::Response&)>;

  ReleaseCheck() {
    options_.cheiaPublicaFolosita = key_.publicKeyHex();
    options_.eticheta = depot::kSigningLabel;
    options_.timpPeIncercare = 200ms;
    options_.pauzaReincercare = 20ms;
    vedeSpusele = [this](std::string_view titlu, std::string_view detaliu) {
      std::lock_guard lock(mu_);
      messages_.push_back(std::string(titlu) + " | " + std::string(detaliu));
    };
    server_.http.Get("/v2/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      int attempt;
      {
        std::lock_guard lock(mu_);
        attempt = ++requests_;
      }
      answer_(attempt, res);
    });
    server_.start();
    fetcher_.Base = server_.url("/v2");
    fetcher_.Client = clientHTTP();
  }
  ~ReleaseCheck() override { vedeSpusele = nullptr; }

  Expected<depot::Latest> Check() { return citesteIndicatorul(fetcher_, options_); }

  void stall(httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink&) {
      (void)server_.released->Sleep(10s);
      return false;
    });
  }

  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

  ScopedEnv noProxy_[4] = {{"HTTP_PROXY", nullptr},
                           {"http_proxy", nullptr},
                           {"HTTPS_PROXY", nullptr},
                           {"https_proxy", nullptr}};
  TestReleaseKey key_;
  optiuniIndicator options_;
  Answer answer_;
  std::mutex mu_;
  int requests_ = 0;
  std::vector<std::string> messages_;
  TestHttpServer server_;  // after what its handlers use, before the client
  depot::HTTP fetcher_;
};

constexpr std::string_view kTitle = "The patch server is not answering yet | ";

TEST_F(ReleaseCheck, AServerThatAnswersTheSecondAttempt) {
  answer_ = [this](int attempt, httplib::Response& res) {
    if (attempt == 1) {
      res.status = 500;
      return;
    }
    res.set_content(key_.pointer(release()), "application/json");
  };
  EXPECT_EQ(Check().value(), release());
  EXPECT_EQ(requests_, 2);
  EXPECT_EQ(messages(), std::vector<std::string>{std::string(kTitle) +
                                                 "latest.json: server answered 500 - trying "
                                                 "again (2/4)"});
}

TEST_F(ReleaseCheck, AServerThatNeverAnswersInTime) {
  answer_ = [this](int, httplib::Response& res) { stall(res); };
  const auto start = Clock::now();
  const Error err = Check().error();
  EXPECT_TRUE(Is(err, ErrDeadlineExceeded)) << err.Message();
  EXPECT_EQ(requests_, 4);
  std::vector<std::string> want;
  for (int next = 2; next <= 4; ++next) {
    want.push_back(std::string(kTitle) + "the server did not answer in time - trying again (" +
                   std::to_string(next) + "/4)");
  }
  EXPECT_EQ(messages(), want);
  EXPECT_GE(Clock::now() - start, 4 * options_.timpPeIncercare + 3 * options_.pauzaReincercare);
}

TEST_F(ReleaseCheck, ASignatureRefusalIsFinal) {
  answer_ = [](int, httplib::Response& res) {
    res.set_content(TestReleaseKey().pointer(release()), "application/json");
  };
  EXPECT_TRUE(Check().error().Same(depot::ErrNotSigned));
  EXPECT_EQ(requests_, 1);
  EXPECT_TRUE(messages().empty());
}

// The key and the label are the options' own, whatever the build's are.
TEST_F(ReleaseCheck, ThePointerIsVerifiedWithTheGivenKeyAndLabel) {
  options_.eticheta = "other-label-v01";
  answer_ = [this](int, httplib::Response& res) {
    res.set_content(key_.pointer(release(), "other-label-v01"), "application/json");
  };
  EXPECT_EQ(Check().value(), release());
  options_.eticheta = depot::kSigningLabel;
  EXPECT_TRUE(Check().error().Same(depot::ErrNotSigned));
  EXPECT_EQ(requests_, 2);
}

TEST_F(ReleaseCheck, AMalformedSignatureFieldIsRetried) {
  answer_ = [](int, httplib::Response& res) {
    res.set_content(depot::EncodeEnvelope({depot::EncodeLatest(release()), "zz"}),
                    "application/json");
  };
  EXPECT_EQ(Check().error().Message(), "latest.json: bad signature field");
  EXPECT_EQ(requests_, 4);
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(ReleaseCheck, OneAttemptMeansNoMessageAndNoPause) {
  options_.incercariIndicator = 1;
  answer_ = [](int, httplib::Response& res) { res.status = 404; };
  const Error err = Check().error();
  EXPECT_TRUE(Is(err, depot::ErrNotFound));
  EXPECT_EQ(requests_, 1);
  EXPECT_TRUE(messages().empty());
}

TEST(CheiaPublica, ABrokenBuiltInKeyStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string& broken :
       {std::string("zz"), std::string(62, 'a'), std::string(66, 'a')}) {
    EXPECT_EXIT(cheiaPublica(broken), ::testing::ExitedWithCode(1),
                "^cheia publica a releaselor e stricata\n$");
  }
  EXPECT_EQ(cheiaPublica(build::kReleasePublicKey).size(), 32u);  // the build's own key
}

}  // namespace
}  // namespace norva::launcher
