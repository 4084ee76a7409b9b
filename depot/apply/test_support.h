// Helpers of the engine's tests: reproducible file contents, releases published with the
// real release publisher, and a store server on 127.0.0.1 that counts requests and lets a
// test answer them itself.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "depot/http.h"
#include "depot/manifest.h"
#include "tools/release_key.h"

namespace norva::depot::testing {

class TestHttpServer;

inline constexpr std::size_t KiB = 1024;

// `n` bytes that depend only on `seed`.
std::string Bytes(std::size_t n, std::uint64_t seed);
// Writes a file, creating its folders.
void Put(const Path& root, std::string_view rel, std::string_view content);
// Relative paths of every file under `root` (".norva" included), sorted.
std::vector<std::string> Tree(const Path& root);

// A folder's files by relative path.
using Folder = std::map<std::string, std::string>;
void Write(const Path& root, const Folder& files);

struct Release {
  Manifest man;
  std::string raw;  // the manifest's stored bytes
};

// A chunk store that the real publisher fills; every release goes into the same store.
class Store {
 public:
  Store();
  const Path& root() const { return dir_.path(); }
  Release Publish(const Folder& files, const std::string& version,
                  const std::vector<std::string>& deleted = {});
  // The stored object of a chunk.
  std::string Object(const Chunk& c) const;

 private:
  TempDir dir_;
  tools::ReleaseKey key_;
};

// Serves a folder over HTTP on 127.0.0.1. Fetchers made by `Fetch` must be gone before it
// is destroyed.
class Server {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  // Sees every request (the path relative to the base, and how many times it was asked
  // for before); an answer replaces the folder's file.
  using Hook = std::function<std::optional<Answer>(const std::string& rel, int earlier)>;

  explicit Server(Path root);
  ~Server();

  std::string Base() const;
  std::shared_ptr<Fetcher> Fetch() const;
  void SetHook(Hook hook);
  // Keeps each chunk request this long, so that overlapping requests can be seen.
  void SetDelay(std::chrono::milliseconds d) { delay_ = d; }

  int Requests(const std::string& rel) const;
  // Chunk objects served whole and unchanged from the folder, by path.
  std::map<std::string, int> Served() const;
  int MaxConcurrent() const { return max_concurrent_; }

 private:
  Path root_;
  std::unique_ptr<TestHttpServer> server_;
  mutable std::mutex mu_;
  Hook hook_;
  std::map<std::string, int> requests_;
  std::map<std::string, int> served_;
  std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
  std::atomic<int> concurrent_{0};
  std::atomic<int> max_concurrent_{0};
};

}  // namespace norva::depot::testing
