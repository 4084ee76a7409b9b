#include "launcher/ui_module/ui_server.h"

#include <openssl/rand.h>

#include <memory>

#include <httplib.h>

#include "base/strings.h"
#include "base/sync.h"
#include "launcher/ui_module/ui_files.h"

namespace norva::launcher {

std::string_view tipContinut(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTipuri[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  };
  for (const auto& [ext, tip] : kTipuri) {
    if (path.ends_with(ext)) return tip;
  }
  return "application/octet-stream";
}

namespace {

Expected<std::string> prefixAleator() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return std::unexpected(Error::New("no random bytes for the page address"));
  }
  return "/" + HexEncode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes)) + "/";
}

}  // namespace

Expected<std::string> servesteUI(std::map<std::string, std::string_view> tree) {
  const std::string prefix = NORVA_TRY(prefixAleator());
  // The server lives as long as the process: it is never stopped.
  auto* server = new httplib::Server();
  server->Get(
      ".*", [tree = std::move(tree), prefix](const httplib::Request& req, httplib::Response& res) {
        const auto file =
            req.path.starts_with(prefix) ? tree.find(req.path.substr(prefix.size())) : tree.end();
        if (file == tree.end()) {
          res.status = 404;
          res.set_content("404 Not Found", "text/plain");
          return;
        }
        res.set_content(std::string(file->second), std::string(tipContinut(file->first)));
      });
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port < 0) {
    delete server;
    return std::unexpected(Error::New("cannot listen on 127.0.0.1 for the page"));
  }
  Spawn([server] { server->listen_after_bind(); });  // not joined: serves until the process ends
  return "http://127.0.0.1:" + std::to_string(port) + prefix + "index.html";
}

Expected<std::string> servesteUI() {
  return servesteUI(uiFS());
}

}  // namespace norva::launcher
