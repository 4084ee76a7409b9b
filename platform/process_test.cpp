#include "platform/process.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/testing/temp_dir.h"
#include "platform/named_object.h"
#include "tests/fake_client.h"

namespace norva::platform {
namespace {

using namespace std::chrono_literals;
using norva::testing::ClientLog;
using norva::testing::InstallFakeClient;
using norva::testing::WaitLogged;

StartOptions clientIn(const TempDir& dir) {
  return {dir.path() / "Norva-Main.exe", {}, dir.path(), {}};
}

TEST(Process, RunsInItsFolderWithTheGivenEnvironment) {
  TempDir home, work;
  InstallFakeClient(home.path());
  auto environment = Environment();
  environment.push_back("NORVA_TLS_TUNNEL_V1=1");
  auto process = Process::Start({home.path() / "Norva-Main.exe", {}, work.path(), environment});
  ASSERT_TRUE(process) << process.error().Message();
  auto status = process->Wait();
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_TRUE(status->Success());
  ASSERT_FALSE(ClientLog(home.path()).empty());
  EXPECT_EQ(ClientLog(home.path())[0], "start cwd=" + PathToUtf8(work.path()) + " tunel=1 retea=-");
}

TEST(Process, ExitStatusAndStartFailures) {
  TempDir dir;
  InstallFakeClient(dir.path(), "exit=7\n");
  auto process = Process::Start(clientIn(dir));
  ASSERT_TRUE(process) << process.error().Message();
  auto status = process->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  EXPECT_FALSE(status->Success());
  EXPECT_FALSE(process->Wait()) << "the status is collected once";

  const Path missing = dir.path() / "missing.exe";
  auto failed = Process::Start({missing, {}, dir.path(), {}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("cannot start " + missing.string() + ": "))
      << failed.error().Message();
}

TEST(Process, ListedByNameUntilTerminated) {
  TempDir dir;
  InstallFakeClient(dir.path(), "asteapta=never\n");
  auto process = Process::Start(clientIn(dir));
  ASSERT_TRUE(process) << process.error().Message();
  auto listed = [&] {
    const auto list = ListProcesses();
    for (const auto& entry : list.value()) {
      if (entry.pid == process->Pid()) return entry.name;
    }
    return std::string();
  };
  EXPECT_EQ(listed(), "Norva-Main.exe");
  auto image = process->ImagePath();
  ASSERT_TRUE(image) << image.error().Message();
  EXPECT_TRUE(std::filesystem::equivalent(*image, dir.path() / "Norva-Main.exe"));
  EXPECT_FALSE(process->WaitFor(20ms).value());

  // Found in the list, a process is opened by id and ended.
  auto opened = Process::Open(process->Pid());
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_FALSE(opened->Terminate());
  EXPECT_TRUE(opened->WaitFor(10s).value());
  ASSERT_TRUE(process->Wait());
  EXPECT_EQ(listed(), "");
}

// A process that ended after it was listed is told apart from one that cannot be reached.
TEST(Process, AnEndedProcessIsGone) {
  TempDir dir;
  InstallFakeClient(dir.path(), "asteapta=never\n");
  auto process = Process::Start(clientIn(dir));
  ASSERT_TRUE(process) << process.error().Message();
  EXPECT_TRUE(process->OfThisUser().value());
  auto opened = Process::Open(process->Pid());
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_FALSE(process->Terminate());
  ASSERT_TRUE(process->WaitFor(10s).value());
  // Ended but not yet collected: a question that cannot be answered any more says why.
  auto image = opened->ImagePath();
  if (!image) {
    EXPECT_TRUE(Is(image.error(), ErrProcessGone)) << image.error().Message();
  }
  auto owner = opened->OfThisUser();
  if (!owner) {
    EXPECT_TRUE(Is(owner.error(), ErrProcessGone)) << owner.error().Message();
  }
  // Once collected and with no handle left, the id names nothing (Wine may still open the
  // ended process for a moment: then it must show as ended).
  const std::uint32_t pid = process->Pid();
  ASSERT_TRUE(process->Wait());
  *process = Process();
  *opened = Process();
  auto again = Process::Open(pid);
  if (again) {
    EXPECT_TRUE(again->WaitFor(0ms).value());
  } else {
    EXPECT_TRUE(Is(again.error(), ErrProcessGone)) << again.error().Message();
  }
}

TEST(Process, StartedProgramsKeepNoHandleOfOurs) {
  TempDir dir;
  InstallFakeClient(dir.path(), "asteapta=stop\n");
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  const auto endpoint = listener.local_endpoint();
  const std::string name = "Local\\NorvaProcessTest" + std::to_string(endpoint.port());
  auto object = NamedObject::Create(name);
  ASSERT_TRUE(object);

  auto process = Process::Start(clientIn(dir));
  ASSERT_TRUE(process) << process.error().Message();
  ASSERT_TRUE(WaitLogged(dir.path(), "start", 1));
  listener.close();
  object->Close();

  // With the client still running, the port and the name are free again.
  asio::ip::tcp::acceptor again(io);
  again.open(endpoint.protocol());
  std::error_code ec;
  again.bind(endpoint, ec);
  EXPECT_FALSE(ec) << ec.message();
  auto recreated = NamedObject::Create(name);
  ASSERT_TRUE(recreated);
  EXPECT_FALSE(recreated->Existed());

  ASSERT_FALSE(WriteFile(dir.path() / "stop", ""));
  EXPECT_TRUE(process->Wait());
}

}  // namespace
}  // namespace norva::platform
