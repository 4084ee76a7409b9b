#include "tools/patch_server.h"

#include <charconv>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/manifest.h"
#include "depot/patch_server.h"
#include "net/http_serving.h"

namespace norva::tools {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWorkers = 64;
constexpr std::size_t kRequestsPerConnection = 100000;
constexpr time_t kIdleSeconds = 1;

using net::ListenAddress;

bool IsLoopbackIPv4(std::string_view host) {
  int octets = 0;
  int first = -1;
  for (std::string_view rest = host; octets < 4;) {
    int value = -1;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || value > 255 || end == rest.data() || end - rest.data() > 3) {
      return false;
    }
    if (first < 0) first = value;
    ++octets;
    rest.remove_prefix(end - rest.data());
    if (octets == 4) return rest.empty() && first == 127;
    if (rest.empty() || rest.front() != '.') return false;
    rest.remove_prefix(1);
  }
  return false;
}

Expected<ListenAddress> ParseListen(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(Errorf("listen address {} has no port", Quote(text)));
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  ListenAddress address;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (ec != std::errc() || end != port.data() + port.size() || address.port < 0 ||
      address.port > 65535) {
    return std::unexpected(Errorf("listen address {}: bad port", Quote(text)));
  }
  if (host == "[::1]") host = "::1";
  if (host != "::1" && !IsLoopbackIPv4(host)) {
    return std::unexpected(
        Errorf("listen address {} is not a loopback address (127.x.x.x or [::1])", Quote(text)));
  }
  address.host = std::string(host);
  return address;
}

std::string ContentType(std::string_view rel) {
  return rel.ends_with(".json") ? "application/json" : "application/octet-stream";
}

// The status document when no status file is named: the game online, no news, and the
// release that latest.json points at (read without checking its signature, which the
// server has no key for).
std::string DefaultStatus(const Path& store) {
  nlohmann::json status = {{"version", ""},
                           {"build_id", ""},
                           {"game", {{"online", true}}},
                           {"news", nlohmann::json::array()},
                           {"notice", ""},
                           {"downloading", 0}};
  auto raw = ReadFile(store / PathFromUtf8(depot::kLatestPath));
  if (!raw) return status.dump();
  try {
    const auto latest =
        nlohmann::json::parse(nlohmann::json::parse(*raw).at("signed").get<std::string>());
    status["version"] = latest.value("version", "");
    status["build_id"] = latest.value("build_id", "");
  } catch (const nlohmann::json::exception&) {
    // An unreadable pointer leaves the version empty: the status is still served.
  }
  return status.dump();
}

// The body as one line of compact JSON with its keys in the order they came, or nullopt
// when it is not JSON.
std::optional<std::string> CompactLine(const std::string& body) {
  try {
    return nlohmann::ordered_json::parse(body).dump() + "\n";
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void Reply(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain");
}

}  // namespace

struct PatchServer::Impl {
  PatchServerOptions options;
  ListenAddress address;
  httplib::Server server;
  std::mutex appendMu;  // one line at a time into the report files
  net::AcceptLoop serving;

  void Routes() {
    const std::string prefix(depot::kPatchPathPrefix);
    server.Get(prefix + "/" + std::string(depot::kStatusPath),
               [this](const auto&, auto& res) { Status(res); });
    for (std::string_view kind : {depot::kReportPath, depot::kCrashPath}) {
      server.Post(prefix + "/" + std::string(kind), [this, kind](const auto& req, auto& res) {
        Append(std::string(kind) + ".jsonl", req, res);
      });
    }
    server.Get(prefix + "/(.+)", [this](const auto& req, auto& res) { File(req, res); });
  }

  void Status(httplib::Response& res) {
    if (!options.status) return res.set_content(DefaultStatus(options.store), "application/json");
    auto text = ReadFile(*options.status);
    if (!text) return Reply(res, 500, text.error().Message());
    res.set_content(std::move(*text), "application/json");
  }

  void Append(const std::string& file, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> line = CompactLine(req.body);
    if (!line) return Reply(res, 400, "the body is not JSON");
    if (!options.reports) return Reply(res, 200, "ok");
    std::lock_guard lock(appendMu);
    auto out = FileHandle::Open(*options.reports / file, OpenMode::Append(0644));
    Error err = out ? out->WriteAll(line->data(), line->size()) : out.error();
    if (!err) err = out->Close();
    if (err) return Reply(res, 500, err.Message());
    Reply(res, 200, "ok");
  }

  void File(const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    if (options.onFile) options.onFile(rel);
    if (depot::CheckRel(rel)) return Reply(res, 404, "not found");
    const Path path = options.store / PathFromUtf8(rel);
    auto info = Stat(path);
    if (!info || info->kind != FileKind::kRegular) return Reply(res, 404, "not found");
    auto bytes = ReadFile(path);
    if (!bytes) {
      return Is(bytes.error(), ErrNotExist) ? Reply(res, 404, "not found")
                                            : Reply(res, 500, bytes.error().Message());
    }
    res.set_content(std::move(*bytes), ContentType(rel));
  }
};

Expected<std::unique_ptr<PatchServer>> PatchServer::Start(PatchServerOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->address = NORVA_TRY(ParseListen(options.listen));
  if (options.reports) NORVA_CHECK(MakeDirs(*options.reports));
  impl->options = std::move(options);
  impl->server.set_payload_max_length(kMaxReportBody);
  // Connections are kept alive, so a run's thousands of chunk requests reuse a few of
  // them. Each open connection holds a worker: room for every download of a few launchers.
  // An idle connection holds Stop until its time-out, hence a short one.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  impl->server.set_keep_alive_max_count(kRequestsPerConnection);
  impl->server.set_keep_alive_timeout(kIdleSeconds);
  // The headers and the body go out in two writes: without this, the body's last segment
  // of every answer on a kept-alive connection waits for the client's delayed ACK.
  impl->server.set_tcp_nodelay(true);
  impl->Routes();

  NORVA_CHECK(net::Bind(impl->server, impl->address, impl->options.listen));
  impl->serving.Start(impl->server);
  return std::unique_ptr<PatchServer>(new PatchServer(std::move(impl)));
}

PatchServer::PatchServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PatchServer::~PatchServer() {
  Stop();
}

int PatchServer::Port() const {
  return impl_->address.port;
}

std::string PatchServer::BaseURL() const {
  return net::HttpOrigin(impl_->address) + std::string(depot::kPatchPathPrefix);
}

void PatchServer::Stop() {
  impl_->serving.Stop(impl_->server);
}

}  // namespace norva::tools
