#include "launcher/actualizare_depot/status_feed.h"

#include <gtest/gtest.h>

#include <thread>

#include "launcher/main/settings.h"
#include "launcher/testing/local_patch_server.h"
#include "net/testing/http_server.h"

namespace norva::launcher {
namespace {

using namespace std::chrono_literals;
using net::testing::TestHttpServer;

constexpr std::string_view kSixNews = R"({
  "version": "20240202-000000", "build_id": "b7", "extra": {"ignored": [1, 2]},
  "game": {"online": true, "players": 12}, "notice": "maintenance at 18:00", "downloading": 3,
  "news": [{"date": "d1", "title": "t1", "text": "x1"}, {"date": "d2", "title": "t2"},
           {"title": "t3"}, {"date": "d4"}, {"text": "x5"}, {"date": "d6", "title": "t6", "text": "x6"}]
})";

TEST(DecodeazaStarea, FieldsAndZeroValues) {
  const std::optional<starea> s = decodeazaStarea(kSixNews);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, "20240202-000000");
  EXPECT_EQ(s->buildId, "b7");
  EXPECT_TRUE(s->online);
  EXPECT_EQ(s->notice, "maintenance at 18:00");
  EXPECT_EQ(s->downloading, 3);
  EXPECT_EQ(s->news, (std::vector<stiri>{{"d1", "t1", "x1"},
                                         {"d2", "t2", ""},
                                         {"", "t3", ""},
                                         {"d4", "", ""},
                                         {"", "", "x5"},
                                         {"d6", "t6", "x6"}}));

  for (std::string_view zero : {"{}", R"({"game": {}})", R"({"game": null, "news": null})",
                                R"({"version": null, "downloading": null})", " {} \n"}) {
    const std::optional<starea> z = decodeazaStarea(zero);
    ASSERT_TRUE(z) << zero;
    EXPECT_FALSE(z->online) << zero;  // no "game": offline, not unknown
    EXPECT_TRUE(z->version.empty() && z->news.empty() && z->downloading == 0) << zero;
  }
}

TEST(DecodeazaStarea, RefusesWhatIsNotAStatusDocument) {
  for (std::string_view bad : {
           "",
           "null",
           "[]",
           "\"ok\"",
           "{",
           "{} {}",
           "<html>",
           R"({"version": 3})",
           R"({"game": true})",
           R"({"game": {"online": "yes"}})",
           R"({"news": {}})",
           R"({"news": ["x"]})",
           R"({"news": [{"title": 1}]})",
           R"({"downloading": 1.5})",
           R"({"downloading": "3"})",
           R"({"downloading": 18446744073709551615})",
       }) {
    EXPECT_FALSE(decodeazaStarea(bad)) << bad;
  }
}

// The poll's results until the test stops it: a document's news count, or -1 for none.
class Poll {
 public:
  explicit Poll(const std::string& base, const optiuniStare& o = {})
      : task_([this, base, o] {
          citesteStarea(
              ctx_, base,
              [this](const starea* s) {
                results_.TrySend(s ? static_cast<int>(s->news.size()) : -1);
              },
              o);
        }) {}
  ~Poll() {
    ctx_->Cancel();
    task_.join();
  }

  // The next result, waiting at most `limit`.
  std::optional<int> next(std::chrono::milliseconds limit = 5s) {
    return results_.Receive(WithTimeout(Background(), limit));
  }

 private:
  Ctx ctx_ = WithCancel(Background());
  Channel<int> results_{100};
  std::thread task_;
};

TEST(CitesteStarea, BadAnswersMakeNoCallAndNoAnswerShowsUnknown) {
  struct Answer {
    int status;
    std::string body;
  };
  // The error statuses carry good documents: only the status may keep them out.
  const std::vector<Answer> answers = {
      {404, "{}"},
      {500, "{}"},
      {200, "{\"news\": 5}"},
      {200, "<html>"},
      {200, std::string(kSixNews)},
      {-1, ""},  // -1: no answer in time
  };
  std::atomic<std::size_t> served = 0;
  TestHttpServer server([&](const TestHttpServer::Request&, httplib::Response& res) {
    const std::size_t i = served++;
    if (i >= answers.size() || answers[i].status < 0) return server.hold();
    res.status = answers[i].status;
    res.set_content(answers[i].body, "application/json");
  });

  Poll poll(server.url("/v2"), {.timpRaspunsStare = 200ms, .pauzaStare = 1ms});
  EXPECT_EQ(poll.next(), 6);  // 404, 500 and the undecodable bodies made no call
  EXPECT_EQ(poll.next(), -1);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto r = server.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->path, "/v2/status");
    EXPECT_EQ(r->userAgent, agentul());
  }
}

TEST(CitesteStarea, FirstPollAtOnceThenWaitsForThePause) {
  LocalPatchServer server;
  ASSERT_FALSE(WriteFile(server.status_file(), kSixNews));
  Poll poll(server.base());
  EXPECT_EQ(poll.next(), 6);
  EXPECT_FALSE(poll.next(200ms));  // the next poll is 30 s away; stopping ends the wait
}

}  // namespace
}  // namespace norva::launcher
