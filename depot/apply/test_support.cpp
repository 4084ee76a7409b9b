/*
 * Prepares releases and serves them to the code under test. Publish writes files to a scratch
 * folder, runs the publisher on it and reads the resulting manifest back from the store; a Server
 * on the store's root then answers requests from that folder unless the current hook answers
 * first. Errors while preparing become exceptions through Must. Handlers run on pool threads, so
 * the hook and the two maps are used under mu_ and the counters are atomic.
 */
#include "depot/apply/test_support.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "depot/store.h"
#include "depot/testing/http_server.h"
#include "tools/publish.h"

namespace norva::depot::testing {

namespace {

template <typename T>
T Must(Expected<T> value) {
  if (!value) throw std::runtime_error(value.error().Message());
  return std::move(*value);
}

void Must(const Error& err) {
  if (err) throw std::runtime_error(err.Message());
}

}  // namespace

// Each draw of the generator fills eight bytes, and the last copy is cut to what is left: for n =
// 10 the second one copies 2 bytes. n = 0 draws nothing.
std::string Bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
  }
  return out;
}

void Put(const Path& root, std::string_view rel, std::string_view content) {
  const Path p = root / PathFromUtf8(rel);
  Must(MakeDirs(p.parent_path()));
  Must(WriteFile(p, content));
}

void Write(const Path& root, const Folder& files) {
  for (const auto& [rel, content] : files) Put(root, rel, content);
}

std::vector<std::string> Tree(const Path& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    // "/" between folders, as in manifests, on Windows too.
    const std::u8string rel = e.path().lexically_relative(root).generic_u8string();
    out.emplace_back(reinterpret_cast<const char*>(rel.data()), rel.size());
  }
  // The iterator's order is unspecified, and callers compare the result with sorted lists.
  std::sort(out.begin(), out.end());
  return out;
}

Store::Store() : key_(Must(tools::ReleaseKey::Generate())) {}

Release Store::Publish(const Folder& files, const std::string& version,
                       const std::vector<std::string>& deleted) {
  // The scratch folder goes away on return; only the store keeps the release.
  TempDir src;
  Write(src.path(), files);
  tools::PublishOptions opt;
  opt.src = src.path();
  opt.store = root();
  opt.version = version;
  opt.allowDowngrade = true;  // the tests' versions ("v1", "v2") are not ordered
  opt.buildId = "build-" + version;
  opt.deleted = deleted;
  opt.workers = 2;
  const tools::PublishResult published = Must(tools::Publish(opt, key_));
  Release r;
  r.raw = Must(ReadFile(root() / PathFromUtf8(published.latest.Manifest)));
  r.man = Must(DecodeManifest(r.raw, &published.latest));
  return r;
}

std::string Store::Object(const Chunk& c) const {
  return Must(ReadFile(root() / PathFromUtf8(ChunkPath(c.ID))));
}

Server::Server(Path root) : root_(std::move(root)), server_(std::make_unique<TestHttpServer>()) {
  // Every keep-alive connection holds a pool task: room for all downloads of a run.
  server_->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->http.Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    const bool chunk = rel.starts_with("chunks/");
    const int now = ++concurrent_;
    // Raises the recorded peak. A failed exchange reloads seen, so with a peak of 3 and now = 5
    // the loop stores 5, or stops if another thread has stored 6 meanwhile.
    for (int seen = max_concurrent_;
         now > seen && !max_concurrent_.compare_exchange_weak(seen, now);) {
    }
    int earlier;
    Hook hook;
    {
      std::lock_guard lock(mu_);
      earlier = requests_[rel]++;
      // The hook is copied and called after the lock is released, because hooks may wait and may
      // call Requests, which takes the same mutex.
      hook = hook_;
    }
    if (chunk) std::this_thread::sleep_for(delay_.load());
    std::optional<Answer> answer = hook ? hook(rel, earlier) : std::nullopt;
    if (!answer) {
      auto body = ReadFile(root_ / PathFromUtf8(rel));
      answer = body ? Answer{200, std::move(*body)} : Answer{404, "not here"};
      // Answers made by a hook and missing files stay out of served_.
      if (body && chunk) {
        std::lock_guard lock(mu_);
        ++served_[rel];
      }
    }
    res.status = answer->status;
    res.set_content(answer->body, "application/octet-stream");
    --concurrent_;
  });
  server_->start();
}

Server::~Server() = default;

std::string Server::Base() const {
  return server_->url();
}

std::shared_ptr<Fetcher> Server::Fetch() const {
  auto http = std::make_shared<HTTP>();
  http->Base = Base();
  http->Client = std::make_shared<net::HttpClient>();
  return http;
}

void Server::SetHook(Hook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

int Server::Requests(const std::string& rel) const {
  std::lock_guard lock(mu_);
  const auto it = requests_.find(rel);
  return it == requests_.end() ? 0 : it->second;
}

std::map<std::string, int> Server::Served() const {
  std::lock_guard lock(mu_);
  return served_;
}

}  // namespace norva::depot::testing
