#include "launcher/ui_module/ui_server.h"

#include <openssl/rand.h>

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/context.h"
#include "base/strings.h"
#include "base/sync.h"
#include "launcher/main/ascultare.h"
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

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto kCaTuplu = asio::experimental::as_tuple(asio::use_awaitable);

Expected<std::string> prefixAleator() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return std::unexpected(Error::New("no random bytes for the page address"));
  }
  return "/" + HexEncode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes)) + "/";
}

// A request head, as far as serving files needs it.
struct cerere {
  std::string metoda;
  std::string cale;  // percent-decoded, without the query; empty when it cannot be decoded
  std::vector<std::string> gazde;  // every Host header's value
  // The connection cannot carry another request after this one: the client asks to close,
  // speaks HTTP/1.0, or sent a body that is not read.
  bool ultima = false;
};

int cifraHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodeazaProcente(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int sus = i + 2 < s.size() ? cifraHex(s[i + 1]) : -1;
    const int jos = sus >= 0 ? cifraHex(s[i + 2]) : -1;
    if (jos < 0) return std::nullopt;
    out += static_cast<char>(sus * 16 + jos);
    i += 2;
  }
  return out;
}

bool contineJeton(std::string_view lista, std::string_view jeton) {
  while (!lista.empty()) {
    const auto virgula = lista.find(',');
    if (EqualFold(TrimSpace(lista.substr(0, virgula)), jeton)) return true;
    if (virgula == std::string_view::npos) break;
    lista.remove_prefix(virgula + 1);
  }
  return false;
}

// The head up to and including its empty line; nothing when it is malformed.
std::optional<cerere> citesteCererea(std::string_view cap) {
  auto linie = [&cap]() {
    const auto sfarsit = cap.find("\r\n");
    const std::string_view l = cap.substr(0, sfarsit);
    cap.remove_prefix(sfarsit == std::string_view::npos ? cap.size() : sfarsit + 2);
    return l;
  };
  const std::string_view prima = linie();
  const auto spatiu1 = prima.find(' '), spatiu2 = prima.rfind(' ');
  if (spatiu1 == std::string_view::npos || spatiu1 == spatiu2) return std::nullopt;
  const std::string_view versiune = prima.substr(spatiu2 + 1);
  if (!versiune.starts_with("HTTP/1.")) return std::nullopt;
  std::string_view tinta = prima.substr(spatiu1 + 1, spatiu2 - spatiu1 - 1);
  tinta = tinta.substr(0, tinta.find_first_of("?#"));
  cerere c;
  c.metoda = std::string(prima.substr(0, spatiu1));
  c.cale = decodeazaProcente(tinta).value_or("");
  c.ultima = versiune != "HTTP/1.1";
  for (std::string_view l = linie(); !l.empty(); l = linie()) {
    const auto doua = l.find(':');
    if (doua == std::string_view::npos || doua == 0 || l[0] == ' ' || l[0] == '\t') {
      return std::nullopt;
    }
    const std::string_view nume = l.substr(0, doua), valoare = TrimSpace(l.substr(doua + 1));
    if (EqualFold(nume, "Host")) c.gazde.emplace_back(valoare);
    if (EqualFold(nume, "Connection") && contineJeton(valoare, "close")) c.ultima = true;
    if (EqualFold(nume, "Transfer-Encoding")) c.ultima = true;
    if (EqualFold(nume, "Content-Length") && valoare != "0") c.ultima = true;
  }
  return c;
}

struct conexiune {
  explicit conexiune(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  // Since when it has been waiting for a request head (from its opening or from the end of
  // the answer before); empty while it is being answered.
  std::optional<Clock::time_point> asteaptaDin = Clock::now();
};

// One server, on a task of its own for the life of the process. Everything here runs on
// that task only.
struct serverUI {
  asio::io_context io{1};
  tcp::acceptor ascultare{io};
  std::map<std::string, std::string_view> tree;
  std::string prefix;
  std::string gazda;  // "127.0.0.1:PORT", the only Host answered
  optiuniServerUI o;
  std::list<std::shared_ptr<conexiune>> deschise;
};

struct raspuns {
  std::string cap;
  std::string_view corp;
};

raspuns raspunsPentru(const serverUI& s, const std::optional<cerere>& c) {
  const bool fisier = c && (c->metoda == "GET" || c->metoda == "HEAD") && c->gazde.size() == 1 &&
                      c->gazde[0] == s.gazda && c->cale.starts_with(s.prefix);
  const auto gasit = fisier ? s.tree.find(c->cale.substr(s.prefix.size())) : s.tree.end();
  const bool inchide = !c || c->ultima;
  raspuns r;
  std::string_view tip = "text/plain";
  if (gasit == s.tree.end()) {
    r.cap = "HTTP/1.1 404 Not Found\r\n";
    r.corp = "404 Not Found";
  } else {
    r.cap = "HTTP/1.1 200 OK\r\n";
    r.corp = gasit->second;
    tip = tipContinut(gasit->first);
  }
  r.cap += "Content-Type: " + std::string(tip) + "\r\n";
  r.cap += "Content-Length: " + std::to_string(r.corp.size()) + "\r\n";
  if (inchide) r.cap += "Connection: close\r\n";
  r.cap += "\r\n";
  if (c && c->metoda == "HEAD") r.corp = {};
  return r;
}

void scoate(serverUI& s, const std::shared_ptr<conexiune>& c) {
  std::error_code ignored;
  c->socket.close(ignored);
  s.deschise.remove(c);
}

asio::awaitable<void> servesteConexiunea(serverUI& s, std::shared_ptr<conexiune> c) {
  std::string intrare;  // what arrived and is not yet taken, across pipelined requests
  for (;;) {
    asio::steady_timer ceasAntete(s.io, s.o.timpAntete);
    auto citit =
        co_await (asio::async_read_until(c->socket, asio::dynamic_buffer(intrare, s.o.marimeAntete),
                                         "\r\n\r\n", kCaTuplu) ||
                  ceasAntete.async_wait(kCaTuplu));
    c->asteaptaDin.reset();
    if (citit.index() != 0) break;  // the head took too long
    const auto [eroareCitire, lungime] = std::get<0>(citit);
    if (eroareCitire) break;  // closed, too large, or the connection was let go
    const auto cererea = citesteCererea(std::string_view(intrare).substr(0, lungime));
    intrare.erase(0, lungime);
    const raspuns r = raspunsPentru(s, cererea);
    asio::steady_timer ceasRaspuns(s.io, s.o.timpRaspuns);
    auto scris =
        co_await (asio::async_write(
                      c->socket, std::array{asio::buffer(r.cap), asio::buffer(r.corp)}, kCaTuplu) ||
                  ceasRaspuns.async_wait(kCaTuplu));
    const bool trimis = scris.index() == 0 && !std::get<0>(std::get<0>(scris));
    if (!trimis || !cererea || cererea->ultima) break;
    c->asteaptaDin = Clock::now();
  }
  scoate(s, c);
}

// Makes room for one more connection when every place is taken: the one that has waited
// longest for a request head goes. False when all are being answered.
bool faLoc(serverUI& s) {
  if (s.deschise.size() < s.o.conexiuni) return true;
  std::shared_ptr<conexiune> cea;
  for (const auto& c : s.deschise) {
    if (c->asteaptaDin && (!cea || *c->asteaptaDin < *cea->asteaptaDin)) cea = c;
  }
  if (!cea) return false;
  scoate(s, cea);
  return true;
}

// Holds `socket` when there is room for it; else it closes here.
void primeste(serverUI& s, tcp::socket socket) {
  if (!faLoc(s)) return;
  s.deschise.push_back(std::make_shared<conexiune>(std::move(socket)));
  asio::co_spawn(s.io, servesteConexiunea(s, s.deschise.back()), asio::detached);
}

}  // namespace

Expected<std::string> servesteUI(std::map<std::string, std::string_view> tree,
                                 const optiuniServerUI& o) {
  const std::string prefix = NORVA_TRY(prefixAleator());
  auto s = std::make_unique<serverUI>();
  auto ascultare = ascultaPeLoopback(s->io, 0);
  if (!ascultare) {
    return std::unexpected(Wrapf(ascultare.error(), "cannot listen on 127.0.0.1 for the page"));
  }
  s->ascultare = std::move(*ascultare);
  std::error_code ec;
  const std::string port = std::to_string(s->ascultare.local_endpoint(ec).port());
  s->tree = std::move(tree);
  s->prefix = prefix;
  s->gazda = "127.0.0.1:" + port;
  s->o = o;
  // The server lives as long as the process: it is never stopped.
  serverUI* server = s.release();
  asio::co_spawn(
      server->io,
      acceptaMereu(
          server->ascultare, [server](tcp::socket c) { primeste(*server, std::move(c)); },
          server->o.pauzaAcceptare),
      asio::detached);
  Spawn([server] {  // not joined: serves until the process ends
    auto keep = asio::make_work_guard(server->io);
    server->io.run();
  });
  return "http://" + server->gazda + prefix + "index.html";
}

Expected<std::string> servesteUI() {
  return servesteUI(uiFS());
}

}  // namespace norva::launcher
