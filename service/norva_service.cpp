// norva-service: the operator's service beside the store (report and crash intake, the
// computed status, the dashboard), until SIGINT or SIGTERM; and the subcommands that edit
// the status document's news and notice.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/command_line.h"
#include "base/strings.h"
#include "service/admin_auth.h"
#include "service/content.h"
#include "service/schema.h"
#include "service/service.h"

namespace {

using namespace norva;
using namespace norva::service;

constexpr std::string_view kDefaultDatabase = "sqlite:norva-service.db";

// Written by the signal handler and read by the loop in serve; the language lets a handler write a
// variable of this type.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
  stopRequested = 1;
}

// Exit status 2 marks a command line of the wrong shape; a flag's bad value and errors met at work
// go through fail, which gives 1.
int usage() {
  std::fputs(
      "usage: norva-service --store DIR --pub HEX [--listen ADDR:PORT] [--base /v2]\n"
      "                     [--game HOST:PORT[,PORT...]] [--db URL] [--keep 30d]\n"
      "                     [--admin-token-file FILE] [--trust-proxy ADDR[,ADDR...]]\n"
      "                     [--rate-source 5/20] [--rate-address 200/400] [--workers 128]\n"
      "       norva-service news [--db URL] show | set FILE.json | clear\n"
      "       norva-service notice [--db URL] show | set TEXT | clear\n"
      "  URL is sqlite:PATH (the default: sqlite:norva-service.db) or postgresql://...\n",
      stderr);
  return 2;
}

int fail(const Error& err) {
  fmt::print(stderr, "norva-service: {}\n", err.Message());
  return 1;
}

// Items are trimmed and empty ones dropped: "a, ,b," gives "a" and "b". When no comma is left,
// substr takes the whole rest and the loop ends.
std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (auto item = TrimSpace(rest.substr(0, comma)); !item.empty()) out.emplace_back(item);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// news and notice: [--db URL] VERB [ARGUMENT]
int editContent(std::string_view what, std::vector<std::string> args) {
  std::string url(kDefaultDatabase);
  // --db counts only before the verb and with a value after it; what remains is the verb and its
  // argument.
  if (args.size() >= 2 && args[0] == "--db") {
    url = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string verb = args[0];
  // Only "set" takes an argument, and exactly one. "set" alone and "show x" fail the first test;
  // "show a b" passes it, as neither side holds, and is caught by the second.
  if ((verb == "set") != (args.size() == 2) || args.size() > 2) return usage();
  auto db = OpenServiceDatabase(url);
  if (!db) return fail(db.error());
  if (what == "notice") {
    if (verb == "show") {
      auto notice = ReadNotice(**db);
      if (!notice) return fail(notice.error());
      fmt::print("{}\n", *notice);
      return 0;
    }
    if (verb != "set" && verb != "clear") return usage();
    const Error err = WriteNotice(**db, verb == "set" ? args[1] : "");
    return err ? fail(err) : 0;
  }
  if (verb == "show") {
    auto news = ReadNews(**db);
    if (!news) return fail(news.error());
    fmt::print("{}\n", NewsJson(*news));
    return 0;
  }
  std::vector<NewsItem> items;
  // "clear" leaves `items` empty and so stores an empty list. A file that cannot be read or parsed
  // returns before WriteNews, so the stored news stays as it was.
  if (verb == "set") {
    auto text = ReadFile(PathFromUtf8(args[1]));
    if (!text) return fail(text.error());
    auto parsed = ParseNews(*text);
    if (!parsed) return fail(parsed.error());
    items = std::move(*parsed);
  } else if (verb != "clear") {
    return usage();
  }
  const Error err = WriteNews(**db, items);
  return err ? fail(err) : 0;
}

Expected<int> positive(std::string_view flag, const std::string& value) {
  try {
    // stoi stops at the first character that is no digit, so `used` must reach the end: "12x" uses
    // 2 of 3 characters and is refused. Text without a number, or with one beyond int, makes it
    // throw, which ends in the same error.
    std::size_t used = 0;
    const int n = std::stoi(value, &used);
    if (used == value.size() && n > 0) return n;
  } catch (const std::exception&) {
  }
  return std::unexpected(Errorf("{}: expected a positive whole number", flag));
}

// Settings are checked before the pool, the signal handlers and the service are set up, so a wrong
// one ends the process before anything is served.
int serve(const std::vector<std::string>& args) {
  ServiceOptions options;
  std::string url(kDefaultDatabase);
  std::string pubHex;
  // Kept as text and parsed after the loop, so the default goes through ParseKeep like a given
  // value.
  std::string keep = "30d";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A flag at the very end lacks its value. The loop body steps `i` over the value as well, so a
    // value is not read as a flag.
    if (i + 1 == args.size()) return usage();
    const std::string_view flag = args[i];
    const std::string value(args[++i]);
    Error err;
    if (flag == "--listen") {
      options.listen = value;
    } else if (flag == "--base") {
      options.base = value;
    } else if (flag == "--store") {
      options.store = PathFromUtf8(value);
    } else if (flag == "--pub") {
      pubHex = value;
    } else if (flag == "--game") {
      auto game = ParseGameServer(value);
      if (!game) return fail(game.error());
      options.game = std::move(*game);
    } else if (flag == "--db") {
      url = value;
    } else if (flag == "--admin-token-file") {
      auto token = ReadAdminToken(PathFromUtf8(value));
      if (!token) return fail(token.error());
      options.adminToken = std::move(*token);
    } else if (flag == "--keep") {
      keep = value;
    } else if (flag == "--trust-proxy") {
      // Adds to the list, so the flag may be repeated; a second --db or --listen replaces the
      // first.
      for (std::string& a : splitCommas(value)) options.trustedProxies.push_back(std::move(a));
    } else if (flag == "--rate-source" || flag == "--rate-address") {
      auto limit = ParseRateLimit(value);
      if (!limit) return fail(limit.error());
      (flag == "--rate-source" ? options.intake.rates.perSource : options.intake.rates.perAddress) =
          *limit;
    } else if (flag == "--workers") {
      auto n = positive(flag, value);
      if (!n) return fail(n.error());
      options.workers = *n;
    } else {
      return usage();
    }
  }
  if (options.store.empty() || pubHex.empty()) return usage();
  if (auto info = Stat(options.store); !info || info->kind != FileKind::kDirectory) {
    return fail(Errorf("--store {}: not a folder", Quote(PathToUtf8(options.store))));
  }
  if (!options.base.starts_with('/')) return fail(Error::New("--base must begin with \"/\""));
  auto pub = HexDecode(pubHex);
  // Two hexadecimal characters make one byte, so 64 characters give the 32 required here.
  if (!pub || pub->size() != 32) {
    return fail(Error::New("--pub: expected the release key as 64 hexadecimal characters"));
  }
  options.pub = std::move(*pub);
  auto keepFor = ParseKeep(keep);
  if (!keepFor) return fail(keepFor.error());
  options.retention.keep = *keepFor;

  DatabaseOptions dbOptions;
  // Every request task may wait on the writer, which holds one connection; the status, the
  // retention and the dashboard share the rest.
  dbOptions.connections = 8;
  // A database that is down at start is waited for: the status is answered meanwhile.
  auto db = Database::Open(url, dbOptions);
  if (!db) return fail(db.error());

  // Set before the start, so a signal that arrives meanwhile is kept in the flag and ends the wait
  // loop at once.
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // Without this, writing to a connection the peer has closed could end the process; now the write
  // fails with an error.
  std::signal(SIGPIPE, SIG_IGN);
  auto service = Service::Start(std::move(options), std::shared_ptr<Database>(std::move(*db)));
  if (!service) return fail(service.error());
  fmt::print("norva-service: serving at {}\n", (*service)->BaseURL());
  // Output to a pipe or a file is buffered, and the line could otherwise stay unseen while the
  // service runs.
  std::fflush(stdout);
  // A signal handler may only set a flag; the main thread looks at it a few times a second.
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (*service)->Stop();
  fmt::print("norva-service: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = CommandLineArguments(argc, argv);
  // The subcommands are recognised only as the first argument; anything else is read as the
  // server's flags.
  if (!args.empty() && (args[0] == "news" || args[0] == "notice")) {
    const std::string what = args[0];
    args.erase(args.begin());
    return editContent(what, std::move(args));
  }
  return serve(args);
}
