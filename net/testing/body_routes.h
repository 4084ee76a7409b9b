// Routes of a test HTTP server whose answers take the form a path asks for, for tests of
// statuses, body limits and encodings:
//   /status/N   status N, with the body "body" (none for 204)
//   /sized/N    N bytes "x" with a Content-Length
//   /chunked/N  N bytes "x" in pieces of at most 1 MiB, no Content-Length
//   /gzip/N     N bytes "y", gzip-encoded; 406 unless the request accepts gzip
#pragma once

#include <algorithm>
#include <string>

#include <httplib.h>

#include "net/gzip.h"

namespace norva::net::testing {

inline void AddBodyRoutes(httplib::Server& h) {
  h.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    if (res.status != 204) res.set_content("body", "text/plain");
  });
  h.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
  });
  h.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t total = std::stoul(req.matches[1]);
    res.set_chunked_content_provider(
        "application/octet-stream",
        [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          const std::string piece(std::min<std::size_t>(1 << 20, total - sent), 'x');
          sent += piece.size();
          sink.write(piece.data(), piece.size());
          if (sent == total) sink.done();
          return true;
        });
  });
  h.Get(R"(/gzip/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
      res.status = 406;
      return;
    }
    res.set_header("Content-Encoding", "gzip");
    res.set_content(net::Gzip(std::string(std::stoul(req.matches[1]), 'y'), 1).value(),
                    "application/octet-stream");
  });
}

}  // namespace norva::net::testing
