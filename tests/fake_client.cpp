// A stand-in for the game client, for tests: Norva-Main.exe, carrying the tunnel's marker.
// It reads what to do from client-test.txt beside itself (key=value lines) and appends what
// it saw to client-log.txt there:
//   start cwd=<working folder> tunel=<NORVA_TLS_TUNNEL_V1 or -> retea=<retea.txt in the
//         working folder, trimmed, or ->
//   args=<arguments>    when it was given any, separated by single spaces
//   echo=ok|fail        with port=N: sent a line to 127.0.0.1:N and read it back
//   end exit=N          last, before it exits with code N (exit=N, default 0)
// With asteapta=NAME it waits until a file NAME appears beside itself (at most 30 s) before
// it ends. With nume=NAME (Linux) the process list shows it as NAME from its start on, so
// that only the launcher of the test that chose NAME counts it as an open client.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "base/files.h"
#include "base/strings.h"
#include "base/testing/wait.h"
#include "platform/system.h"

namespace {

using norva::Path;

// The tunnel's marker, which a launcher built with a game TLS identity looks for before it
// starts a client: the content of a section named ".nvtls", in ELF and PE programs alike.
[[gnu::used, gnu::section(".nvtls")]] const char kTunnelMarker[20] = "NORVA_TLS_TUNNEL_V1";

std::map<std::string, std::string> ReadConfig(const Path& file) {
  std::map<std::string, std::string> config;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) config[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return config;
}

// Two clients of one test may log at the same moment: each line goes to the end in one
// write of an append-only handle. A C runtime's append mode on Windows seeks to the end
// before each write, and one client's line could overwrite the other's. A line that cannot
// be written shows as a missing line to the test that reads the log.
void Log(const Path& folder, const std::string& line) {
  auto log = norva::FileHandle::Open(folder / "client-log.txt", norva::OpenMode::Append());
  if (!log) return;
  const std::string text = line + "\n";
  (void)log->WriteAll(text.data(), text.size());
}

bool Echo(int port) {
  try {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    const std::string line = "salut\n";
    asio::write(socket, asio::buffer(line));
    std::string back(line.size(), '\0');
    asio::read(socket, asio::buffer(back));
    return back == line;
  } catch (const std::exception&) {
    return false;
  }
}

void WaitForFile(const Path& file) {
  // At the limit the client goes on as if it had come.
  (void)norva::testing::WaitUntil([&] { return std::filesystem::exists(file); },
                                  {.period = std::chrono::milliseconds(10)});
}

}  // namespace

int main(int argc, char** argv) {
  auto exe = norva::platform::ExecutablePath();
  if (!exe) return 100;
  const Path here = exe->parent_path();
  auto config = ReadConfig(here / "client-test.txt");
#ifdef __linux__
  if (config.contains("nume")) ::prctl(PR_SET_NAME, config["nume"].c_str(), 0, 0, 0);
#endif

  const char* tunnel = std::getenv("NORVA_TLS_TUNNEL_V1");
  auto retea = norva::ReadFile("retea.txt");
  Log(here, "start cwd=" + norva::PathToUtf8(std::filesystem::current_path()) +
                " tunel=" + (tunnel ? tunnel : "-") +
                " retea=" + (retea ? std::string(norva::TrimSpace(*retea)) : "-"));
  if (argc > 1) {
    std::string args = argv[1];
    for (int i = 2; i < argc; ++i) args += std::string(" ") + argv[i];
    Log(here, "args=" + args);
  }

  if (config.contains("port")) Log(here, Echo(std::stoi(config["port"])) ? "echo=ok" : "echo=fail");
  if (config.contains("asteapta")) WaitForFile(here / config["asteapta"]);

  const int code = config.contains("exit") ? std::stoi(config["exit"]) : 0;
  Log(here, "end exit=" + std::to_string(code));
  return code;
}
