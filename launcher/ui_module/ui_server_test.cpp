#include "launcher/ui_module/ui_server.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include "launcher/ui_module/ui_files.h"

namespace norva::launcher {
namespace {

struct Address {
  std::string host_port, prefix;
};

Address split(const std::string& url) {
  const auto after_scheme = url.substr(std::string("http://").size());
  const auto slash = after_scheme.find('/');
  const auto prefix_end = after_scheme.find('/', slash + 1);
  return {after_scheme.substr(0, slash), after_scheme.substr(slash, prefix_end - slash + 1)};
}

TEST(ServesteUI, OnlyTheRandomPrefixFindsThePage) {
  auto url = servesteUI({{"index.html", "<html>"}, {"img/a.png", "PNG"}});
  ASSERT_TRUE(url) << url.error().Message();
  const Address a = split(*url);
  EXPECT_TRUE(a.host_port.starts_with("127.0.0.1:"));
  ASSERT_EQ(a.prefix.size(), 26u);
  EXPECT_EQ(*url, "http://" + a.host_port + a.prefix + "index.html");

  httplib::Client client("http://" + a.host_port);
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {a.prefix + "index.html", 200, "text/html; charset=utf-8"},
      {a.prefix + "img/a.png", 200, "image/png"},
      {a.prefix + "img/../index.html", 404, ""},
      {a.prefix + "missing.js", 404, ""},
      {"/", 404, ""},
      {"/index.html", 404, ""},
      {"/000000000000000000000000/index.html", 404, ""},
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
  }

  const Address b = split(servesteUI({{"index.html", "x"}}).value());
  EXPECT_NE(a.host_port, b.host_port);
  EXPECT_NE(a.prefix, b.prefix);
}

TEST(ServesteUI, TheEmbeddedTreeHoldsThePage) {
  const auto tree = uiFS();
  for (const char* f : {"index.html", "app.js", "launcher.css", "components.css",
                        "fonts/cinzel.woff2", "img/bg.jpg"}) {
    ASSERT_TRUE(tree.contains(f)) << f;
    EXPECT_FALSE(tree.at(f).empty()) << f;
  }
  EXPECT_TRUE(tree.at("index.html").find("<html") != std::string_view::npos);
}

}  // namespace
}  // namespace norva::launcher
