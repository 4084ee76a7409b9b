// nginx started by a test from one of the repository's configuration templates, with the
// template's @NAMES@ filled in: @USER@ and @RUN@ (a private folder for everything nginx
// writes) always, each of `ports` with a free loopback port, the rest from `names`.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "tests/testing/subprocess.h"

namespace norva::testing {

inline const Path kNginxProgram = "/usr/sbin/nginx";

// A port of 127.0.0.1 that nothing listened on a moment ago.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class TestNginx {
 public:
  TestNginx(const Path& conf, const Path& run, const std::map<std::string, std::string>& names,
            const std::vector<std::string>& ports = {"PORT"})
      : run_(run) {
    EXPECT_FALSE(MakeDirs(run));
    std::string text = ReadFile(conf).value();
    text = ReplaceAll(
        text, "@USER@",
        fmt::format("{} {}", ::getpwuid(::geteuid())->pw_name, ::getgrgid(::getegid())->gr_name));
    text = ReplaceAll(text, "@RUN@", PathToUtf8(run));
    for (const auto& [name, value] : names) text = ReplaceAll(text, "@" + name + "@", value);
    // Another program may take a free port first: then other ones.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
      std::string filled = text;
      for (const std::string& name : ports) {
        ports_[name] = FreePort();
        filled = ReplaceAll(filled, "@" + name + "@", std::to_string(ports_[name]));
      }
      EXPECT_FALSE(WriteFile(run / "nginx.conf", filled));
      auto p = std::make_unique<Subprocess>(
          Launch{.argv = {PathToUtf8(kNginxProgram), "-p", PathToUtf8(run), "-c",
                          PathToUtf8(run / "nginx.conf"), "-e", PathToUtf8(run / "error.log")},
                 .env = {},
                 .unset = {},
                 .cwd = {}});
      if (ready(*p, std::chrono::seconds(20))) process_ = std::move(p);
    }
  }
  ~TestNginx() {
    if (!process_) return;
    process_->kill(SIGQUIT);  // finishes the requests in flight, then ends
    if (!process_->wait(std::chrono::seconds(10))) process_->kill(SIGKILL);
  }
  TestNginx(const TestNginx&) = delete;
  TestNginx& operator=(const TestNginx&) = delete;

  bool running() const { return process_ != nullptr; }
  int port(const std::string& name = "PORT") const { return ports_.at(name); }
  // "http://127.0.0.1:PORT" of the port named `name`.
  std::string BaseURL(const std::string& name = "PORT") const {
    return fmt::format("http://127.0.0.1:{}", port(name));
  }
  std::string Log(const char* name) const { return ReadFile(run_ / name).value_or(""); }

 private:
  // nginx writes its pid file only once it listens. A connection that is accepted proves
  // less: another test's server may have taken the port first.
  bool ready(Subprocess& p, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const std::string pid = std::to_string(p.pid()) + "\n";
    while (std::chrono::steady_clock::now() < until) {
      if (ReadFile(run_ / "nginx.pid").value_or("") == pid) return true;
      if (p.wait(std::chrono::milliseconds(10))) return false;  // it ended: a port was taken
    }
    return false;
  }

  Path run_;
  std::map<std::string, int> ports_;
  std::unique_ptr<Subprocess> process_;
};

}  // namespace norva::testing
