// The memory watchdog on the virtual clock with a pluggable managed heap.
#include "engine/core/console.h"
#include "resource/ResouceManagerConfig.h"
#include "resource_fixture.h"

namespace restest {
namespace {

class CleanupTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    task = loader->cleanupTask();
    // The tests give the heap in megabytes and the hook reports bytes: 300 becomes 314572800.
    CleanupTask::ManagedHeapBytes = [this] { return heapMB << 20; };
    // Stores the blocking flag of each collection, so tests can check both how many ran and of
    // what kind.
    CleanupTask::CollectManagedHeap = [this](bool blocking) { collections.push_back(blocking); };
    AddBundle("ui", {{"Assets/UI/a.txt", ""}});
  }
  void TearDown() override {
    // Undoes the switch made by the huge-heap test, so that it does not carry over to later tests.
    engine::Console::SetEnabled(true);
    LoaderTest::TearDown();
  }
  // Takes an absolute time on the virtual clock, not a delay.
  void At(double seconds) { clock()->WaitUntil(seconds); }
  CleanupTask* task = nullptr;
  int64_t heapMB = 10;
  std::vector<bool> collections;
};

TEST_F(CleanupTest, MemoryAboveTheLimitSchedulesACleanForTheNextTickAtMostOncePerInterval) {
  auto a = loader->LoadResource(Cfg("Assets/UI/a.txt", {"ui"}));
  // Released but not yet cleaned, so whether "ui" is still in the pool shows if a clean has run.
  loader->DestroyResource(a);
  heapMB = 300;
  CleanupTask::MemoryTimeInterval = 5;
  At(5);
  EXPECT_FALSE(task->TickCleanup(16));  // not armed before 10 s
  EXPECT_FALSE(task->forceMemClean);
  At(11);
  // This tick only measures and sets the flag; the bundle goes on the following tick.
  EXPECT_TRUE(task->TickCleanup(16));
  EXPECT_TRUE(task->forceMemClean);
  EXPECT_EQ(task->TotalReservedMemoryTime, 11);
  EXPECT_GE(task->TotalReservedMemory, 300);
  EXPECT_TRUE(BundlePool::ContainBundleData("ui"));
  EXPECT_TRUE(task->TickCleanup(16));  // the clean
  EXPECT_FALSE(BundlePool::ContainBundleData("ui"));
  EXPECT_FALSE(task->forceMemClean);
  // The last measurement was at 11 s and the interval is 5 s: 14 is too early, 17 is past it.
  At(14);
  task->TickCleanup(16);
  EXPECT_FALSE(task->forceMemClean);  // the interval has not passed
  At(17);
  task->TickCleanup(16);
  EXPECT_TRUE(task->forceMemClean);
}

TEST_F(CleanupTest, AHugeHeapIsCollectedOnceThenWatchedForTenTicks) {
  heapMB = 2000;
  engine::Console::SetEnabled(false);
  EXPECT_TRUE(task->TickCleanup(16));
  // The single entry is true, a blocking collection, unlike the periodic ones.
  EXPECT_EQ(collections, std::vector<bool>{true});
  EXPECT_EQ(task->waitMonoFrame, 10);
  // Nine ticks bring the countdown from 10 to 1 without a report. The tenth logs the error and
  // sets -1, which ends the watch.
  for (int i = 0; i < 9; ++i) task->TickCleanup(16);
  EXPECT_FALSE(Logged("Mono Memory!"));
  task->TickCleanup(16);
  EXPECT_TRUE(Logged("[ResMgr][Error]:Mono Memory!"));
  EXPECT_EQ(task->waitMonoFrame, -1);
  EXPECT_EQ(collections.size(), 1u);
  // The heap is still at 2000 MB and the watch is over, so the next tick collects again.
  task->TickCleanup(16);
  EXPECT_EQ(collections.size(), 2u);
}

TEST_F(CleanupTest, PeriodicCollectionEveryMinuteUnlessSwitchedOff) {
  At(58);
  task->TickCleanup(16);
  EXPECT_TRUE(collections.empty());
  At(59.5);
  task->TickCleanup(16);
  EXPECT_EQ(collections, std::vector<bool>{false});
  // Only 40.5 s after the last collection, so nothing is due.
  At(100);
  task->TickCleanup(16);
  EXPECT_EQ(collections.size(), 1u);
  CleanupTask::MonoCleanSize = 0;
  // 65.5 s after the last one a collection is due, but with a clean size of 0 only its time is
  // moved on.
  At(125);
  EXPECT_TRUE(task->TickCleanup(16));  // re-timed without collecting
  EXPECT_EQ(collections.size(), 1u);
  EXPECT_FLOAT_EQ(task->lastGCTime, 125);
  CleanupTask::GCMono = false;
  // 175 s have passed, yet with the switch off the tick does nothing and returns false.
  At(300);
  EXPECT_FALSE(task->TickCleanup(16));
  EXPECT_EQ(collections.size(), 1u);
}

TEST_F(CleanupTest, ReleaseCleansOnTheNextTickAndPostponesTheCollection) {
  // Late enough for a periodic collection, so its absence below is due to Release restarting the
  // time.
  At(70);
  task->Release();
  EXPECT_TRUE(task->forceMemClean);
  int cleans = 0;
  ResourceManager::Singleton().MemCleanCallBack = [&] { ++cleans; };
  task->TickCleanup(16);
  EXPECT_EQ(cleans, 1);
  EXPECT_TRUE(Logged("ForceAsyncEnd,m_vBundleAsyncDataDic.Count = 0"));
  At(125);
  task->TickCleanup(16);
  EXPECT_TRUE(collections.empty());  // postponed to 130 s
}

TEST(ResouceManagerConfigTest, FirstUseSetsItsOwnDefaultsAndWritesThrough) {
  CleanupTask::ResetTunablesForTests();
  // Read before the config class is touched, because its first use replaces this 300 with its own
  // 5.
  EXPECT_EQ(CleanupTask::MemoryTimeInterval, 300);
  EXPECT_EQ(corvel::ResouceManager::ResouceManagerConfig::MemoryTimeInterval(), 5);
  EXPECT_EQ(CleanupTask::MemoryTimeInterval, 5);
  corvel::ResouceManager::ResouceManagerConfig::MemCleanSize(512);
  EXPECT_EQ(CleanupTask::MemCleanSize, 512);
  EXPECT_EQ(corvel::ResouceManager::ResouceManagerConfig::GCMonoKey(), "GCMono");
  // The values are static, so they are reset for the tests that follow.
  CleanupTask::ResetTunablesForTests();
}

}  // namespace
}  // namespace restest
