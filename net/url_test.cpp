#include "net/url.h"

#include <gtest/gtest.h>

namespace norva::net {
namespace {

TEST(JoinURL, EscapesEverySegmentButKeepsTheSlashes) {
  EXPECT_EQ(JoinURL("http://h:1/v2//", "manifests/v 1.json.gz"),
            "http://h:1/v2/manifests/v%201.json.gz");
  EXPECT_EQ(JoinURL("http://h/v2", "a/%?#+~\xc3\xa9"), "http://h/v2/a/%25%3F%23%2B~%C3%A9");
}

TEST(MaySendAgain, OnlyToTheSameHostAndNeverFromHttpsToHttp) {
  struct redirectCase {
    const char* from;
    const char* to;
    bool allowed;
  };
  const redirectCase cases[] = {
      {"https://patch.example/v2/crash", "https://patch.example/v3/crash", true},
      {"https://patch.example/v2/crash", "https://PATCH.example:8443/crash", true},
      {"http://patch.example/v2/report", "https://patch.example/v2/report", true},
      {"http://127.0.0.1:8080/v2/report", "http://127.0.0.1:9090/moved", true},
      {"https://patch.example/v2/crash", "http://patch.example/v2/crash", false},
      {"https://patch.example/v2/crash", "https://elsewhere.example/v2/crash", false},
      {"https://patch.example/v2/crash", "https://patch.example.elsewhere.example/", false},
      {"http://127.0.0.1:8080/v2/report", "http://localhost:8080/v2/report", false},
      {"https://patch.example/v2/crash", "not an address", false},
  };
  for (const redirectCase& c : cases) {
    EXPECT_EQ(MaySendAgain(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace norva::net
