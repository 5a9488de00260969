// When asynchronous bundle opens reach the frames: under a virtual clock in the frame after the
// one that started them, whatever the worker count; under the real clock as soon as a worker is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bundle_fixtures.h"
#include "engine/assets/asset_bundle.h"
#include "engine/core/engine.h"

namespace engine {
namespace {

using namespace testing_assets;

// A bundle stream whose reads wait until the test opens the gate: a worker that is as slow as we like.
class GatedStream final : public Stream {
 public:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> reading{false};
    void Open() {
      {
        std::lock_guard lock(m);
        open = true;
      }
      cv.notify_all();
    }
  };
  GatedStream(std::vector<uint8_t> bytes, std::shared_ptr<Gate> gate)
      : inner_(std::move(bytes), false), gate_(std::move(gate)) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return true; }
  int64_t Length() const override { return inner_.Length(); }
  int64_t Position() const override { return inner_.Position(); }
  void SetPosition(int64_t v) override { inner_.SetPosition(v); }
  int Read(uint8_t* buffer, int offset, int count) override {
    gate_->reading = true;
    std::unique_lock lock(gate_->m);
    gate_->cv.wait(lock, [&] { return gate_->open; });
    return inner_.Read(buffer, offset, count);
  }
  void Write(const uint8_t*, int, int) override { throw NotSupportedError("read-only"); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_.Seek(offset, origin); }
  void SetLength(int64_t) override { throw NotSupportedError("read-only"); }
  void Flush() override {}
  void Close() override { inner_.Close(); }
  bool IsClosed() const override { return inner_.IsClosed(); }

 private:
  MemoryStream inner_;
  std::shared_ptr<Gate> gate_;
};

class AsyncResultsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AssetBundle::UnloadAllAssetBundles(true);
    AssetSystem::UnloadUnusedAssets();
    AssetSystem::SetWorkerCount(2);
  }
};

std::shared_ptr<BundleOpenRequest> Open(const std::string& name, int extraEntries = 0) {
  BundleWriter w = SampleWriter(name);
  // Bigger bundles keep a worker busy longer.
  for (int i = 0; i < extraEntries; ++i) w.AddText("Assets/Filler/f" + std::to_string(i) + ".txt", std::string(512, 'x'));
  return AssetBundle::LoadFromStreamAsync(std::make_unique<MemoryStream>(w.Finish(), false), name);
}

std::string OpenNames() {
  std::string out;
  for (const auto& b : AssetBundle::GetAllLoadedAssetBundles()) out += (out.empty() ? "" : " ") + b->Name();
  return out;
}

// What each frame start saw: "frame: bundles done so far" after every frame.
std::string RunFramesWithWorkers(int workers) {
  AssetSystem::SetWorkerCount(workers);
  Engine engine(std::make_shared<VirtualClock>());
  AssetSystem::Install(engine);
  std::vector<std::shared_ptr<BundleOpenRequest>> reqs;
  std::string trace;
  auto record = [&](const char* when) {
    trace += std::to_string(engine.time().frameCount) + when + ":";
    for (auto& r : reqs) trace += r->IsDone() ? (r->Bundle() ? "+" : "x") : "-";
    trace += " ";
  };
  // Work started in frame 1's update, in frame 2 between frames, and by a sizeable batch in frame 3.
  engine.AddHook(Phase::Input, [&] { record("in"); });
  engine.AddHook(Phase::Update, [&] {
    if (engine.time().frameCount == 1)
      for (int i = 0; i < 3; ++i) reqs.push_back(Open("a" + std::to_string(i), 40 * i));
    if (engine.time().frameCount == 3)
      for (int i = 0; i < 6; ++i) reqs.push_back(Open("c" + std::to_string(i), 60));
  });
  engine.Step(1.0 / 60);
  AssetSystem::WaitForWorkers();  // finished on the workers, still not handed over
  record("gap");
  for (auto& r : reqs) {
    if (r->Progress() != 0.0f) trace += "progress-moved ";
  }
  reqs.push_back(Open("b0"));
  for (int f = 0; f < 4; ++f) engine.Step(1.0 / 60);
  trace += "| " + OpenNames();
  return trace;
}

TEST_F(AsyncResultsTest, UnderAVirtualClockOpensArriveInTheFrameAfterTheirStartWhateverTheWorkers) {
  const std::string expected =
      "1in: 1gap:--- 2in:++++ 3in:++++ 4in:++++++++++ 5in:++++++++++ "
      "| a0 a1 a2 b0 c0 c1 c2 c3 c4 c5";
  for (int workers : {0, 1, 2, 4, 8}) {
    EXPECT_EQ(RunFramesWithWorkers(workers), expected) << workers << " workers";
    AssetBundle::UnloadAllAssetBundles(true);
  }
}

TEST_F(AsyncResultsTest, AFrameStartWaitsForTheWorkerOfAnOpenThatIsDue) {
  AssetSystem::SetWorkerCount(1);
  Engine engine(std::make_shared<VirtualClock>());
  AssetSystem::Install(engine);
  auto gate = std::make_shared<GatedStream::Gate>();
  auto req = AssetBundle::LoadFromStreamAsync(std::make_unique<GatedStream>(SampleBundle("slow"), gate), "slow");
  while (!gate->reading) std::this_thread::yield();  // a worker holds it
  // Opened only once the frame has begun waiting (give it time to get there).
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate->Open();
  });
  bool seenInFrame = false;
  engine.AddHook(Phase::Input, [&] { seenInFrame = req->IsDone(); });
  engine.Step(1.0 / 60);
  opener.join();
  EXPECT_TRUE(seenInFrame);
  ASSERT_TRUE(req->Bundle());
  EXPECT_EQ(req->Bundle()->Name(), "slow");
}

TEST_F(AsyncResultsTest, RealClockFramesRunOnWhileAWorkerIsBusy) {
  AssetSystem::SetWorkerCount(1);
  Engine engine;  // the real clock
  AssetSystem::Install(engine);
  auto gate = std::make_shared<GatedStream::Gate>();
  auto slow = AssetBundle::LoadFromStreamAsync(std::make_unique<GatedStream>(SampleBundle("slow"), gate), "slow");
  while (!gate->reading) std::this_thread::yield();
  for (int f = 0; f < 3; ++f) engine.Tick();  // none of these waits for the worker
  EXPECT_FALSE(slow->IsDone());
  gate->Open();
  AssetSystem::WaitForWorkers();
  EXPECT_FALSE(slow->IsDone()) << "handed over by a frame start, not by the worker";
  engine.Tick();
  EXPECT_TRUE(slow->IsDone());
  EXPECT_TRUE(slow->Bundle());
}

TEST_F(AsyncResultsTest, DeterminismFollowsTheRunningEngine) {
  EXPECT_FALSE(DeterministicResults()) << "no engine";
  {
    Engine real;
    EXPECT_FALSE(DeterministicResults());
    {
      Engine virt(std::make_shared<VirtualClock>());
      EXPECT_TRUE(DeterministicResults());
    }
    EXPECT_FALSE(DeterministicResults());
  }
}

}  // namespace
}  // namespace engine
