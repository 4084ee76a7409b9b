#include "platform/named_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace norva::platform {
namespace {

std::string uniqueName(std::string_view base) {
  return fmt::format("Local\\{}.{}", base, std::random_device()());
}

TEST(NamedObject, ExistsWhileAnyHandleHoldsIt) {
  const std::string name = uniqueName("NorvaTest");
  auto none = NamedObject::Open(name);
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), ErrNotExist)) << none.error().Message();

  auto first = NamedObject::Create(name);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_FALSE(first->Existed());
  auto second = NamedObject::Create(name);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->Existed());
  EXPECT_TRUE(NamedObject::Open(name));

  first->Close();
  EXPECT_TRUE(NamedObject::Open(name)) << "the second handle still holds it";
  second->Close();
  EXPECT_FALSE(NamedObject::Open(name));
  auto again = NamedObject::Create(name);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->Existed());
}

TEST(NamedObject, NamesThatDifferInAnyByteAreDifferentObjects) {
  const std::string base = uniqueName("NorvaTest");
  // Windows keeps the backslash for its namespaces, so a colon stands for the bytes that
  // need escaping elsewhere.
  auto a = NamedObject::Create(base + ":x");
  ASSERT_TRUE(a) << a.error().Message();
  for (const std::string& other : {base + "_x", base + "/x", base + "%3Ax", base + ":X"}) {
    auto b = NamedObject::Create(other);
    ASSERT_TRUE(b) << other;
    EXPECT_FALSE(b->Existed()) << other;
  }
}

TEST(NamedObject, OfCreatorsRacingExactlyOneFindsItNew) {
  for (int round = 0; round < 20; ++round) {
    const std::string name = uniqueName("NorvaRace");
    std::atomic<bool> go = false;
    std::atomic<int> fresh = 0;
    std::vector<NamedObject> held(16);
    std::vector<std::thread> threads;
    for (auto& slot : held) {
      threads.emplace_back([&] {
        while (!go) {
        }
        auto object = NamedObject::Create(name);
        if (object && !object->Existed()) ++fresh;
        if (object) slot = std::move(*object);
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(fresh, 1) << "round " << round;
  }
}

#ifndef _WIN32
// Nothing stays on disk once the last handle is closed, also for a name that a killed process
// left behind.
TEST(NamedObject, LeavesNoFileBehind) {
  TempDir runtime;
  norva::testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  const std::string name = uniqueName("NorvaTest");
  {
    auto first = NamedObject::Create(name);
    ASSERT_TRUE(first) << first.error().Message();
    auto second = NamedObject::Open(name);
    ASSERT_TRUE(second) << second.error().Message();
    first->Close();
    EXPECT_EQ(ListDir(runtime.path()).value().size(), 1u) << "still held";
  }
  EXPECT_TRUE(ListDir(runtime.path()).value().empty());

  // A file that no process holds, as a killed holder leaves it.
  const Path left = runtime.path() / "norva-left.lock";
  ASSERT_FALSE(WriteFile(left, ""));
  EXPECT_FALSE(NamedObject::Open("left"));
  auto again = NamedObject::Create("left");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->Existed());
  again->Close();
  EXPECT_TRUE(ListDir(runtime.path()).value().empty());
}
#endif

}  // namespace
}  // namespace norva::platform
