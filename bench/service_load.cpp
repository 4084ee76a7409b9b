// service_load: simulated launchers against the patch server's dynamic paths, as launchers
// behave: the status every 30 s, a report at each phase change and every 3 s while
// "downloading", a final "done", and a crash report of about 1 MiB from 1 % of them. Each
// launcher has an address of its own in 127.0.0.0/8 (so that a per-address limit sees many
// sources) and a kept-alive connection. Bounded: it sends nothing after --duration and gives
// up on what is still in flight after --drain. Prints one JSON object with the counts and
// latency percentiles of each kind of request.
//
//   service_load --target 127.0.0.1:PORT [--base /v2] [--launchers 10000] [--duration 60]
//                [--ramp 10] [--threads 4] [--crash-percent 1] [--crash-bytes 1048576]
//                [--reference-path /v2/reference] [--reference-every 10] [--first 127.1.0.1]
//                [--raw 1]
// One process holds at most as many launchers as it may open files; bench/service.sh runs
// several side by side, each from addresses of its own, for more.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Filled by parse, which checks the ranges, then kept by main as one constant copy. Launchers on
// all threads hold a reference to it and read it without a lock, so it must not change once they
// are created.
struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string base = "/v2";
  int launchers = 10000;
  double duration = 60;  // seconds of sending
  double ramp = 10;      // launchers start spread over this many seconds
  double drain = 20;     // the longest wait for answers after the sending ends
  int threads = 4;
  double crashPercent = 1;
  std::size_t crashBytes = 1 << 20;
  std::string referencePath;  // the same report POSTed here too, every referenceEvery-th time
  int referenceEvery = 10;
  bool raw = false;  // every latency too, so that the runs of several processes can be merged
  std::uint32_t first = (127u << 24) | (1u << 16) | 1u;  // 127.1.0.1
};

// kKinds is the number of kinds and sizes the arrays of Tally. kKindNames follows the same order,
// and its strings become the keys of the printed JSON, so a new kind needs an entry in both.
enum Kind { kReport, kStatus, kCrash, kReference, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"report", "status", "crash", "reference"};

// What one thread saw; merged at the end.
struct Tally {
  std::array<std::vector<float>, kKinds> latencyMs;  // answered requests only
  // HTTP status to number of answers; status 0 collects answers whose three status characters did
  // not parse.
  std::array<std::map<int, std::int64_t>, kKinds> statuses;
  std::array<std::int64_t, kKinds> failures{};  // no answer: refused, reset, timed out
  // Every successful connect, a launcher's first one included: a launcher whose connection lasts
  // the whole run adds 1.
  std::int64_t reconnects = 0;
};

// What request needs from an answer: the status to count, and whether the connection must be
// closed before the next request.
struct Answer {
  int status = 0;
  bool close = false;
};

// One simulated launcher, driven by the single coroutine Run. It awaits each request before it
// starts the next, so one socket and one buffer are enough and answers cannot be mixed up. All its
// work happens on the thread of its io_context. The coroutine uses the object throughout, so the
// object must outlive it.
class Launcher {
 public:
  Launcher(asio::io_context& io, const Options& o, Tally& tally, int index, std::uint64_t seed)
      : socket_(io), timer_(io), options_(o), tally_(tally), index_(index), random_(seed) {
    agent_ = fmt::format("NorvaLansator/2 (bench-{})", index);
    const std::uint32_t raw = o.first + static_cast<std::uint32_t>(index);
    address_ = asio::ip::address_v4(raw);
  }

  // Draws the launcher's whole schedule first, then sleeps until the earliest of the next status,
  // report or crash is due and sends what is due. The order of the draws matters for
  // repeatability: one added in between changes all the later ones.
  asio::awaitable<void> Run(Clock::time_point start, Clock::time_point end) {
    std::uniform_real_distribution<double> unit(0, 1);
    const auto begin = start + toDuration(unit(random_) * options_.ramp);
    // Between 20 and 80 s, so in a run of 60 s some launchers never get past the downloading
    // phase.
    const double downloadFor = 20 + unit(random_) * 60;
    const bool crashes = unit(random_) * 100 < options_.crashPercent;
    // With the defaults the latest crash falls at 10 + 48 = 58 s, still within the 60 s of
    // sending. A ramp longer than a fifth of the duration can push some crashes past the end, and
    // those are not sent.
    const auto crashAt = begin + toDuration(unit(random_) * options_.duration * 0.8);
    co_await sleepUntil(begin);

    auto nextStatus = begin;
    auto nextReport = begin;
    int step =
        0;  // 0 verifying, 1 planning, then downloading until downloadFor, then cleanup, done
    // Launchers that do not crash count as having sent theirs already, so one flag covers both
    // cases.
    bool crashSent = !crashes;
    const auto downloadEnd = begin + toDuration(downloadFor);
    while (Clock::now() < end) {
      auto next = std::min(nextStatus, nextReport);
      if (!crashSent) next = std::min(next, crashAt);
      if (next >= end) break;
      co_await sleepUntil(next);
      const auto now = Clock::now();
      if (now >= nextStatus) {
        co_await request(kStatus, get("status"));
        // Counted from the time it was due, not from the answer, so slow answers do not stretch
        // the interval; a launcher that fell behind catches up.
        nextStatus += 30s;
      }
      // The clock is read again because the status request before it may have taken long enough
      // for the crash or the report to fall due.
      if (!crashSent && Clock::now() >= crashAt) {
        co_await request(kCrash, post("crash", crashBody()));
        crashSent = true;
      }
      if (Clock::now() >= nextReport && step >= 0) {
        // Built once, so that the reference path gets exactly the same bytes as the report and the
        // two latencies compare like with like.
        const std::string body = reportBody(step, downloadEnd);
        co_await request(kReport, post("report", body));
        if (!options_.referencePath.empty() && ++reports_ % options_.referenceEvery == 0) {
          co_await request(kReference, post(options_.referencePath, body, true));
        }
        // Verifying and planning take one report each; downloading repeats until downloadEnd has
        // passed, after which cleanup and done follow. With instant answers and a download of 20
        // s, the reports go out at about 0, 0.1, 0.2, 3.2 and so on to 21.2, then cleanup at 21.3
        // and done at 21.4.
        if (step < 2 || Clock::now() >= downloadEnd) {
          ++step;
          nextReport = Clock::now() + 100ms;  // the next phase follows at once
        } else {
          nextReport += 3s;
        }
        if (step > 4) {
          step = -1;  // done: only the status from now on
          // The latest possible time, so that the minimum at the top of the loop no longer picks
          // the report.
          nextReport = Clock::time_point::max();
        }
      }
    }
    asio::error_code ignored;
    socket_.close(ignored);
  }

 private:
  static Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  // Returns at once for a time already past, which is how overdue requests go out without a pause.
  // The timer's error goes into ec because an exception would end the launcher's coroutine.
  asio::awaitable<void> sleepUntil(Clock::time_point at) {
    if (at <= Clock::now()) co_return;
    timer_.expires_at(at);
    asio::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  // A relative path gets the base in front: "status" becomes /v2/status. An absolute one is
  // written as given and so must bring its own leading slash. The extra POST lines end in their
  // own line break, so the last one in the format is always the empty line that closes the
  // headers.
  std::string head(std::string_view method, std::string_view path, std::size_t length,
                   bool absolute) const {
    return fmt::format(
        "{} {}{} HTTP/1.1\r\nHost: {}:{}\r\nUser-Agent: {}\r\n{}\r\n", method,
        absolute ? "" : options_.base + "/", path, options_.host, options_.port, agent_,
        method == "POST"
            ? fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", length)
            : "");
  }
  std::string get(std::string_view path) const { return head("GET", path, 0, false); }
  std::string post(std::string_view path, const std::string& body, bool absolute = false) const {
    return head("POST", path, body.size(), absolute) + body;
  }

  std::string reportBody(int step, Clock::time_point downloadEnd) {
    static constexpr std::array<const char*, 5> kPhases = {"verifying", "planning", "downloading",
                                                           "cleanup", "done"};
    const std::int64_t total = 400ll << 20;
    const double left = std::chrono::duration<double>(downloadEnd - Clock::now()).count();
    // Worked back from the time left at 5,000,000 bytes per second, so the count reaches the total
    // at downloadEnd however long the download lasts. With 20 s left it is 419,430,400 -
    // 100,000,000 = 319,430,400. Past the end the time left is negative and the clamp holds the
    // count at the total.
    const std::int64_t got =
        step >= 3 ? total : std::clamp<std::int64_t>(total - std::int64_t(left * 5e6), 0, total);
    nlohmann::json r = {{"launcher", "NorvaLansator/2"},
                        {"local_version", step == 4 ? "20270115-090000" : "20270101-120000"},
                        {"target_version", "20270115-090000"},
                        {"phase", kPhases[static_cast<std::size_t>(step)]},
                        {"files_to_patch", step >= 1 ? 37 : 0},
                        {"bytes_total", step >= 1 ? total : 0},
                        {"bytes_got", step >= 2 ? got : 0},
                        {"bytes_reused", step >= 1 ? 3ll << 30 : 0},
                        {"speed", step == 2 ? 4.75 + index_ % 20 : 0.0}};
    return r.dump();
  }

  std::string crashBody() {
    // Base64 of random bytes: what a dump that compressed badly looks like on the wire.
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounded down to a multiple of 4, the length of Base64 without padding: 1,000,001 becomes
    // 1,000,000.
    std::string dump(options_.crashBytes / 4 * 4, 'A');
    // Modulo 64 and not the size of the array, which also holds the terminating zero.
    for (char& c : dump) c = kAlphabet[random_() % 64];
    return nlohmann::json{{"host", fmt::format("BENCH-{}", index_)},
                          {"launcher", "NorvaLansator/2"},
                          {"version", "20270101-120000"},
                          {"error", "nu pot porni jocul: exit status 3221225477"},
                          {"syserr", "device lost\n"},
                          {"dmp_name", "Norva-Main.dmp"},
                          {"dmp_gz_b64", std::move(dump)}}
        .dump();
  }

  // Starts from a closed socket each time, so it serves both the first connection and a retry.
  // Each step runs only if the ones before it succeeded, and ec carries the first error to the
  // result.
  asio::awaitable<bool> connect() {
    asio::error_code ec;
    socket_.close(ec);
    socket_.open(tcp::v4(), ec);
    if (!ec) socket_.set_option(tcp::no_delay(true), ec);
    if (!ec) socket_.bind(tcp::endpoint(address_, 0), ec);
    if (!ec) {
      co_await socket_.async_connect(tcp::endpoint(asio::ip::make_address(options_.host),
                                                   static_cast<unsigned short>(options_.port)),
                                     asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return !ec;
  }

  // Sends one request and records one outcome, an answer or a failure, however many attempts it
  // took. The text is taken by value so that it stays whole for a second attempt. The caller has
  // built it already, so the cost of a crash body is not in the latency, while connecting and
  // retrying are.
  asio::awaitable<void> request(Kind kind, std::string text) {
    const auto sent = Clock::now();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!socket_.is_open()) {
        // A connection that cannot be made is not tried again; only a lost exchange earns the
        // second attempt.
        if (!co_await connect()) break;
        ++tally_.reconnects;
      }
      const std::optional<Answer> answer = co_await exchange(text);
      if (!answer) {
        // A kept-alive connection the server closed meanwhile: once more on a new one.
        asio::error_code ec;
        socket_.close(ec);
        continue;
      }
      const float ms = std::chrono::duration<float, std::milli>(Clock::now() - sent).count();
      tally_.latencyMs[kind].push_back(ms);
      ++tally_.statuses[kind][answer->status];
      if (answer->close) {
        asio::error_code ec;
        socket_.close(ec);
      }
      co_return;
    }
    ++tally_.failures[kind];
  }

  // Writes the request and reads one answer, headers first and then the body by its length. An
  // empty result means the connection is no longer usable, and request closes it.
  asio::awaitable<std::optional<Answer>> exchange(const std::string& text) {
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(text),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    // May read past the headers. headEnd counts the bytes up to and including the empty line; what
    // follows stays in buffer_ as the start of the body.
    const std::size_t headEnd = co_await asio::async_read_until(
        socket_, buffer_, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    std::string headers(asio::buffers_begin(buffer_.data()),
                        asio::buffers_begin(buffer_.data()) + static_cast<long>(headEnd));
    buffer_.consume(headEnd);
    Answer answer;
    if (headers.size() < 12) co_return std::nullopt;
    // In "HTTP/1.1 200" the status begins at offset 9 and ends before 12, hence the length check
    // above.
    std::from_chars(headers.data() + 9, headers.data() + 12, answer.status);
    std::size_t length = 0;
    // Header names are case-insensitive, so the searches below run on a lowered copy.
    std::string lower = headers;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      // 17 is the length of the searched text: 2 for the line break and 15 for the name with its
      // colon.
      std::size_t i = at + 17;
      while (i < lower.size() && lower[i] == ' ') ++i;
      std::from_chars(lower.data() + i, lower.data() + lower.size(), length);
    }
    answer.close = lower.find("\r\nconnection: close") != std::string::npos;
    if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) answer.close = true;
    // Part of the body may have come with the headers: of 500 bytes with 120 already here, 380 are
    // read.
    if (buffer_.size() < length) {
      co_await asio::async_read(socket_, buffer_, asio::transfer_exactly(length - buffer_.size()),
                                asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return std::nullopt;
    }
    // The body is dropped unread, so that the next answer on this connection starts at its status
    // line.
    buffer_.consume(std::min(length, buffer_.size()));
    co_return answer;
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  asio::streambuf buffer_;
  const Options& options_;
  // Shared with the other launchers of the same thread.
  Tally& tally_;
  int index_;
  std::mt19937_64 random_;
  std::string agent_;
  asio::ip::address_v4 address_;
  // Advances only when a reference path is set, since the test in Run stops before it otherwise.
  std::int64_t reports_ = 0;
};

// The nearest-rank percentile: the 99th of 250 values is at rank 248 (247.5 rounded up), index
// 247. q must be above 0, or the rank would be 0. It reorders v, and an empty v gives 0.
double percentile(std::vector<float>& v, double q) {
  if (v.empty()) return 0;
  const std::size_t rank = static_cast<std::size_t>(std::ceil(q / 100 * v.size()));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(rank - 1), v.end());
  return v[rank - 1];
}

int usage() {
  std::fputs(
      "usage: service_load --target HOST:PORT [--base /v2] [--launchers N] [--duration S]\n"
      "                    [--ramp S] [--drain S] [--threads N] [--crash-percent P]\n"
      "                    [--crash-bytes B] [--reference-path PATH] [--reference-every N]\n"
      "                    [--first 127.1.0.1] [--raw 1]\n",
      stderr);
  return 2;
}

// Reads flags in pairs of name and value. An unknown flag or a number that does not parse gives an
// empty result, which main answers with the usage text.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (flag == "--target") {
        const auto colon = value.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        o.host = value.substr(0, colon);
        o.port = std::stoi(value.substr(colon + 1));
      } else if (flag == "--base") {
        o.base = value;
      } else if (flag == "--launchers") {
        o.launchers = std::stoi(value);
      } else if (flag == "--duration") {
        o.duration = std::stod(value);
      } else if (flag == "--ramp") {
        o.ramp = std::stod(value);
      } else if (flag == "--drain") {
        o.drain = std::stod(value);
      } else if (flag == "--threads") {
        o.threads = std::stoi(value);
      } else if (flag == "--crash-percent") {
        o.crashPercent = std::stod(value);
      } else if (flag == "--crash-bytes") {
        o.crashBytes = std::stoul(value);
      } else if (flag == "--reference-path") {
        o.referencePath = value;
      } else if (flag == "--reference-every") {
        // At least 1, because Run takes a remainder by it.
        o.referenceEvery = std::max(1, std::stoi(value));
      } else if (flag == "--raw") {
        o.raw = value == "1";
      } else if (flag == "--first") {
        o.first = asio::ip::make_address_v4(value).to_uint();
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // Loopback only: every simulated launcher's address, and the target.
  const std::uint32_t last = o.first + static_cast<std::uint32_t>(o.launchers);
  const bool loopback = (o.first >> 24) == 127 && ((last - 1) >> 24) == 127 &&
                        asio::ip::make_address(o.host).is_loopback();
  // The port starts at 0, which makes --target mandatory.
  if (o.port <= 0 || o.launchers <= 0 || o.threads <= 0 || o.duration <= 0 || !loopback) {
    return std::nullopt;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed;
  try {
    // The loopback check in parse throws for a host that is not a numeric address, such as
    // localhost; that also ends in the usage text.
    parsed = parse(argc, argv);
  } catch (const std::exception&) {
  }
  if (!parsed) return usage();
  const Options o = *parsed;
  // One socket per launcher, and some to spare.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < static_cast<rlim_t>(o.launchers) + 256) {
    // The soft limit can go no higher than the hard one. Where that is too low, the launchers that
    // get no socket show up as failures.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, o.launchers + 256);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // Sized once, because launchers keep references to the elements. Each element is written by one
  // thread only, so no lock is needed, and it is read after the threads have joined.
  std::vector<Tally> tallies(static_cast<std::size_t>(o.threads));
  std::vector<std::unique_ptr<Launcher>> launchers;
  for (int t = 0; t < o.threads; ++t) contexts.push_back(std::make_unique<asio::io_context>(1));
  // A little ahead, to leave time for creating launchers; one whose start has passed by then
  // begins at once.
  const auto start = Clock::now() + 200ms;
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(o.duration));
  for (int i = 0; i < o.launchers; ++i) {
    // Dealt out in turn: with 4 threads, launcher 5 runs on thread 1.
    const std::size_t t = static_cast<std::size_t>(i % o.threads);
    launchers.push_back(
        std::make_unique<Launcher>(*contexts[t], o, tallies[t], i, 1000003u * i + 17));
    // Only queues the coroutine; it starts when a thread runs the context.
    asio::co_spawn(*contexts[t], launchers.back()->Run(start, end), asio::detached);
  }
  std::vector<std::thread> threads;
  const auto giveUp =
      end + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.drain));
  for (auto& io : contexts) {
    threads.emplace_back([&io, giveUp] {
      // Returns early once every launcher of this context has finished, otherwise at giveUp with
      // some still waiting.
      io->run_until(giveUp);
      io->stop();
    });
  }
  for (auto& t : threads) t.join();

  Tally all;
  for (Tally& t : tallies) {
    for (int k = 0; k < kKinds; ++k) {
      all.latencyMs[k].insert(all.latencyMs[k].end(), t.latencyMs[k].begin(), t.latencyMs[k].end());
      for (const auto& [status, n] : t.statuses[k]) all.statuses[k][status] += n;
      all.failures[k] += t.failures[k];
    }
    all.reconnects += t.reconnects;
  }
  nlohmann::json out = {
      {"launchers", o.launchers}, {"duration_s", o.duration}, {"reconnects", all.reconnects}};
  for (int k = 0; k < kKinds; ++k) {
    nlohmann::json statuses = nlohmann::json::object();
    for (const auto& [status, n] : all.statuses[k]) statuses[std::to_string(status)] = n;
    auto& v = all.latencyMs[k];
    out[kKindNames[k]] = {{"answered", v.size()},
                          {"statuses", statuses},
                          {"failures", all.failures[k]},
                          {"p50_ms", percentile(v, 50)},
                          {"p99_ms", percentile(v, 99)},
                          {"max_ms", v.empty() ? 0 : *std::max_element(v.begin(), v.end())}};
    // After the percentiles, which reordered v, so the raw values are not in the order of the
    // answers.
    if (o.raw) out[kKindNames[k]]["raw_ms"] = v;
  }
  std::puts(out.dump(2).c_str());
  // _Exit does not flush the standard streams, so without this the result could be lost when the
  // output is a pipe or a file.
  std::fflush(stdout);
  // Launchers still waiting for an answer when the drain ended hold their sockets; nothing
  // is left to clean up that the system does not.
  std::_Exit(0);
}
