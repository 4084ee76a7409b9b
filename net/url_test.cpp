#include "net/url.h"

#include <gtest/gtest.h>

namespace norva::net {
namespace {

TEST(JoinURL, EscapesEverySegmentButKeepsTheSlashes) {
  EXPECT_EQ(JoinURL("http://h:1/v2//", "manifests/v 1.json.gz"),
            "http://h:1/v2/manifests/v%201.json.gz");
  EXPECT_EQ(JoinURL("http://h/v2", "a/%?#+~\xc3\xa9"), "http://h/v2/a/%25%3F%23%2B~%C3%A9");
}

}  // namespace
}  // namespace norva::net
