// The queued side of the bundle loader on the virtual clock.
#include "resource_fixture.h"

namespace restest {
namespace {

// Gives the loader one bundle "t" with 50 texts and a prefab, plus "dep". Most tests call Frame,
// which delivers into order, single and arrays; some call the loader's tick steps by hand to stop
// between completion and delivery.
class QueueTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    std::vector<Entry> entries;
    for (int i = 0; i < 50; ++i) entries.push_back({"Assets/T/" + std::to_string(i) + ".txt", ""});
    entries.push_back({"Assets/T/Panel.prefab", kPrefab});
    AddBundle("t", entries);
    AddBundle("dep", {{"Assets/D/d.txt", ""}});
  }
  // Names both bundles, so a delivered text holds "t" and "dep" once each. PanelCfg names "t"
  // alone, and the expected counts below depend on that difference.
  static std::shared_ptr<BundleResConfig> T(int i) { return Cfg("Assets/T/" + std::to_string(i) + ".txt", {"t", "dep"}); }
  static std::shared_ptr<BundleResConfig> PanelCfg() { return Cfg("Assets/T/Panel.prefab", {"t"}); }
  size_t PipeSize(int p) { return loader->m_MultiPipeLoadResourceDic[p].size(); }
};

TEST(QueueBeforeInit, RequestsAreRefused) {
  BundleResourceLoader l;
  auto c = std::make_shared<BundleResConfig>();
  c->AssetPath = "x";
  EXPECT_EQ(l.LoadResourceAsync(c, 0), -1);
  EXPECT_EQ(l.InstantiateGameObjectAsync(ResConfigArray{c}, true, 1), -1);
  // Keys start at 1, so 0 stands for "no key" before the loader is initialised.
  EXPECT_EQ(l.GenerateIndex(ResourcePriority_Def), 0u);
}

TEST_F(QueueTest, PrioritiesSelectTheirPipesAndOutOfRangeOnesFallBack) {
  struct Case {
    int priority;
    int pipe;
  } cases[] = {{5, -1}, {-3, -1}, {-1, -1}, {0, 0}, {1, 1}};
  // The same asset is queued five times, and each call adds an entry: requests are not merged.
  // Priorities 5, -3 and -1 share pipe -1, which gives it the keys 1 to 3.
  for (const auto& c : cases) {
    size_t before = PipeSize(c.pipe);
    EXPECT_GE(loader->LoadResourceAsync(T(0), c.priority), 0);
    EXPECT_EQ(PipeSize(c.pipe), before + 1) << "priority " << c.priority;
  }
  // Keys count per pipe from 1.
  EXPECT_EQ(loader->m_MultiPipeLoadResourceDic[-1].begin()->first, 1u);
  EXPECT_EQ(loader->m_MultiPipeLoadResourceDic[-1].rbegin()->first, 3u);
  // A config of the wrong kind throws instead of returning -1, so it is kept apart from an
  // ordinary refusal.
  EXPECT_THROW(loader->LoadResourceAsync(std::make_shared<EditorResConfig>(), 0), ResConfigTypeError);
}

TEST_F(QueueTest, NothingIsDeliveredInsideTheCallAndTheEarliestDeliveryIsTheTickAfterTheBatchStarts) {
  // Bundles already open: the batch starts in one tick and completes in the next.
  ASSERT_TRUE(loader->LoadResource(T(1)));
  int a = loader->LoadResourceAsync(T(0), 0);
  int b = loader->LoadResourceAsync(T(2), 0);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(order.empty());
  Frame();
  EXPECT_TRUE(order.empty());
  // Pipe 0 starts one request per batch. The first frame starts a, the second delivers a and
  // starts b, the third delivers b.
  EXPECT_EQ(loader->m_AsyncResourceDataList.size(), 1u);
  Frame();
  ASSERT_EQ(order, std::vector<int>{a});
  EXPECT_EQ(single[0].second->Name(), "0");
  Frame();
  EXPECT_EQ(order, (std::vector<int>{a, b}));
  // Each delivered load holds its bundles once more.
  EXPECT_EQ(Refs("t"), 3);
  EXPECT_EQ(Refs("dep"), 3);
}

TEST_F(QueueTest, BatchesComeFromTheHighestPipeAndPipeMinusOneWaitsForPipeZero) {
  loader->LoadResource(T(0));
  // Queued before everything else and still expected last, since the pipe outranks the order of
  // arrival.
  int low = loader->LoadResourceAsync(T(1), -1);
  std::vector<int> def;
  for (int i = 2; i < 5; ++i) def.push_back(loader->LoadResourceAsync(T(i), 0));
  std::vector<int> urgent;
  for (int i = 5; i < 15; ++i) urgent.push_back(loader->LoadResourceAsync(T(i), 1));

  Frame();
  // Pipe 1 starts up to six requests at once, so ten urgent ones go as 6 and then 4. Pipes 0 and
  // -1 follow with one per batch.
  EXPECT_EQ(loader->m_AsyncResourceDataList.size(), 6u);
  Frame();
  EXPECT_EQ(order.size(), 6u);
  EXPECT_EQ(loader->m_AsyncResourceDataList.size(), 4u);
  Frame();
  EXPECT_EQ(order.size(), 10u);
  // Four single-request batches remain, one delivered per frame, so five frames leave one to
  // spare.
  for (int f = 0; f < 5; ++f) Frame();
  ASSERT_EQ(order.size(), 14u);
  // Newest first inside one delivery step; pipe order across batches.
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6),
            (std::vector<int>{urgent[5], urgent[4], urgent[3], urgent[2], urgent[1], urgent[0]}));
  EXPECT_EQ(std::vector<int>(order.begin() + 10, order.end()), (std::vector<int>{def[0], def[1], def[2], low}));
}

TEST_F(QueueTest, OpensAreSharedAndHeldWhileInFlight) {
  // Keeps asynchronous opens pending until FinishHeld, which lets the test look at a batch in
  // flight.
  opener->holdOpens = true;
  int a = loader->LoadResourceAsync(T(0), 1);
  int b = loader->LoadResourceAsync(T(1), 1);
  Frame();
  EXPECT_EQ(opener->asyncOpens["t"], 1);
  EXPECT_EQ(opener->asyncOpens["dep"], 1);
  // Two requests share one open but hold the bundle separately, so giving up one could not close
  // it under the other.
  EXPECT_EQ(Refs("t"), 2);  // one in-flight hold per request
  Frame();
  Frame();
  EXPECT_TRUE(order.empty());  // the queue waits for its opens
  opener->FinishHeld();
  Frame();  // completed and delivered in the same tick
  EXPECT_EQ(order, (std::vector<int>{b, a}));
  EXPECT_EQ(Refs("t"), 2);  // in-flight holds gone, asset holds taken
}

TEST_F(QueueTest, CallbacksRunNewestFirstWithinFiveMillisecondsOfRealTime) {
  loader->LoadResource(T(0));
  std::vector<int> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(loader->LoadResourceAsync(T(i % 50), 1));
  // Replaces the fixture's callback, so deliveries here are recorded in order but not in single.
  loader->ResourceCallBack = [&](int i, const engine::ObjectPtr&) {
    order.push_back(i);
    clock()->Advance(0.002);  // each callback costs 2 ms
  };
  // Runs the tick steps without the delivery step, so finished loads pile up. Forty requests make
  // seven batches of at most six, and a batch finishes one round after it starts: eight rounds are
  // just enough.
  for (int f = 0; f < 8; ++f) {
    engine::AssetSystem::Poll();
    loader->TickRemoveResource();
    bool done = loader->internal_TickLoadResourceAsyncDone();
    loader->TickPriorityLoadResource(done);
    loader->TickLoadResource(done);
  }
  ASSERT_EQ(loader->m_LoadedResourceDataList.size(), 40u);
  loader->TickLoadedResource();
  EXPECT_TRUE(Logged("回调队列长度:40"));
  // 0, 2 and 4 ms are inside the budget; at 6 ms the step stops.
  EXPECT_EQ(order, (std::vector<int>{ids[39], ids[38], ids[37]}));
  // Cleared so that the second length message cannot be matched by the first. Three callbacks ran,
  // so 40 drops to 37, and the next step takes ids[36], ids[35] and ids[34].
  lines.clear();
  loader->TickLoadedResource();
  EXPECT_EQ(order.size(), 6u);
  EXPECT_EQ(order[3], ids[36]);
  EXPECT_TRUE(Logged("回调队列长度:37"));
}

TEST_F(QueueTest, AFailingCallbackIsLoggedAndDeliveryGoesOn) {
  loader->LoadResource(T(0));
  int a = loader->LoadResourceAsync(T(0), 1);
  int b = loader->LoadResourceAsync(T(1), 1);
  loader->ResourceCallBack = [&](int i, const engine::ObjectPtr&) {
    order.push_back(i);
    // b is the newer request and runs first, so its exception comes before a is delivered and
    // would cost a its callback if it stopped the loop.
    if (i == b) throw std::runtime_error("script blew up");
  };
  Frame();
  Frame();
  EXPECT_EQ(order, (std::vector<int>{b, a}));
  EXPECT_TRUE(Logged("[ResMgr][Error]:script blew up "));
  // The failed entry is removed as well: a callback that throws is not tried again.
  EXPECT_TRUE(loader->m_LoadedResourceDataList.empty());
}

TEST_F(QueueTest, ARequestWhoseBundleCannotBeOpenedIsDroppedAndTheOthersStillLoad) {
  opener->refuseAsync.insert("gone");
  int bad = loader->LoadResourceAsync(Cfg("Assets/X/x.txt", {"gone"}), 0);
  // The first element could load and the second cannot. The array is dropped as a whole, and its
  // hold on "t" is given back.
  int badArray = loader->LoadResourceAsync(ResConfigArray{T(3), Cfg("Assets/X/y.txt", {"t", "gone"})}, 0);
  int good = loader->LoadResourceAsync(T(0), 0);
  for (int f = 0; f < 6; ++f) Frame();
  EXPECT_TRUE(Logged("Failed to LoadBundleAsync: gone"));
  EXPECT_TRUE(Logged("资源加载失败2 ！！gone "));
  EXPECT_TRUE(Logged("4Load Resource Failed!! resPath = Assets/X/x.txt"));
  EXPECT_TRUE(Logged("资源加载失败1 ！！gone "));
  EXPECT_TRUE(Logged("3Load Resource Failed!! resPath = Assets/X/y.txt"));
  EXPECT_FALSE(Delivered(bad));
  EXPECT_FALSE(Delivered(badArray));
  EXPECT_TRUE(Delivered(good));
  // The remaining hold belongs to the good request; a higher count would mean that a dropped
  // request kept one.
  EXPECT_EQ(Refs("t"), 1);
}

TEST_F(QueueTest, AnAssetMissingAtCompletionDropsTheRequestAndAnArrayGivesBackItsEarlierHolds) {
  loader->LoadResource(T(9));  // keeps the bundles open and counted once
  int missing = loader->LoadResourceAsync(Cfg("Assets/T/none.txt", {"t"}), 0);
  // The first two elements are found and take holds before the third turns out to be missing. Both
  // must be returned, which brings "t" and "dep" back to the single hold of T(9).
  int arr = loader->LoadResourceAsync(ResConfigArray{T(0), T(1), Cfg("Assets/T/none.txt", {"t"})}, 0);
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_TRUE(Logged("t 资源不存在 Assets/T/none.txt ！！！"));
  EXPECT_FALSE(Delivered(missing));
  EXPECT_FALSE(Delivered(arr));
  EXPECT_EQ(Refs("t"), 1);
  EXPECT_EQ(Refs("dep"), 1);
}

TEST_F(QueueTest, ArraysAreDeliveredTogetherInRequestOrder) {
  int arr = loader->LoadResourceAsync(ResConfigArray{T(2), T(1)}, 0);
  for (int f = 0; f < 4; ++f) Frame();
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, arr);
  ASSERT_EQ(arrays[0].second.size(), 2u);
  EXPECT_EQ(arrays[0].second[0]->Name(), "2");
  EXPECT_EQ(arrays[0].second[1]->Name(), "1");
  // One hold per element, not one for the whole array.
  EXPECT_EQ(Refs("t"), 2);
}

TEST_F(QueueTest, StoppingAQueuedRequestSkipsItQuietlyAndUnknownIndicesDoNothing) {
  loader->LoadResource(T(0));
  int a = loader->LoadResourceAsync(T(0), 0);
  int b = loader->LoadResourceAsync(T(1), 0);
  loader->StopLoading(a);
  loader->StopLoading(a);
  loader->StopLoading(123456);
  // Stopping a twice leaves one entry because it is a set, and 123456, an index not handed out
  // here, adds none.
  EXPECT_EQ(loader->m_StopResourceSet.size(), 1u);
  for (int f = 0; f < 4; ++f) Frame();
  EXPECT_EQ(order, std::vector<int>{b});
  EXPECT_FALSE(Logged("Not Find"));
  // An ended request is not queued or waiting any more.
  loader->StopLoading(b);
  Frame();
  EXPECT_TRUE(Logged(util::Format("RemoveResource {0} Not Find!!", b)));
}

TEST_F(QueueTest, StoppingAWaitingRequestDropsItsHoldAndDestroysItsClone) {
  loader->LoadResource(T(0));
  int load = loader->LoadResourceAsync(T(1), 1);
  int inst = loader->InstantiateGameObjectAsync(PanelCfg(), true, 1);
  loader->ResourceCallBack = [](int, const engine::ObjectPtr&) {};
  // Steps by hand up to the point where both requests are finished but not delivered; Frame would
  // deliver them.
  loader->TickRemoveResource();
  loader->TickResource();  // batch starts
  bool done = loader->internal_TickLoadResourceAsyncDone();
  ASSERT_TRUE(done);
  loader->TickInstantiateResource();
  ASSERT_EQ(loader->m_LoadedResourceDataList.size(), 2u);
  auto clone = loader->m_LoadedResourceDataList[1]->gameObject;
  ASSERT_TRUE(clone);
  // One hold from T(0), one from the finished load and one from the clone. After both stops just
  // the first is left.
  EXPECT_EQ(Refs("t"), 3);
  loader->StopLoading(load);
  loader->StopLoading(inst);
  Frame();
  // Runs the pending destruction, so that IsDestroyed can be checked right away.
  engine.FlushDestroyed();
  EXPECT_TRUE(clone->IsDestroyed());
  EXPECT_EQ(Refs("t"), 1);
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(BundlePool::FindGameObjBundleDataByGameObj(clone));
}

TEST_F(QueueTest, ARequestInFlightCannotBeStopped) {
  opener->holdOpens = true;
  int a = loader->LoadResourceAsync(T(0), 0);
  Frame();
  loader->StopLoading(a);
  Frame();
  // Once its batch has started, a request is in neither the queue nor the waiting list, so the
  // stop finds nothing and the load is still delivered. Callers must expect a callback after such
  // a stop.
  EXPECT_TRUE(Logged(util::Format("RemoveResource {0} Not Find!!", a)));
  opener->FinishHeld();
  Frame();
  EXPECT_TRUE(Delivered(a));
}

TEST_F(QueueTest, QueueReplaceMovesARequestWithinItsPipe) {
  loader->LoadResource(T(0));
  int first = loader->LoadResourceAsync(T(0), 0);
  int second = loader->LoadResourceAsync(T(1), 0);
  int third = loader->LoadResourceAsync(T(2), 0);
  // Moves the entry with key 1 to key 100. An absent source key returns false, and a target that
  // is already taken throws, so no request is overwritten.
  EXPECT_TRUE(loader->LoadingQueueReplace(0, 1, 100));
  EXPECT_FALSE(loader->LoadingQueueReplace(0, 7, 8));
  EXPECT_THROW(loader->LoadingQueueReplace(0, 2, 3), std::invalid_argument);
  EXPECT_EQ(PipeSize(0), 3u);  // a refused move keeps the request
  int fourth = loader->LoadResourceAsync(T(3), 0);  // key 4, still before 100
  for (int f = 0; f < 6; ++f) Frame();
  // Pipe 0 is worked off in key order, here 2, 3, 4, 100, which puts the first request at the end.
  EXPECT_EQ(order, (std::vector<int>{second, third, fourth, first}));
}

TEST_F(QueueTest, KeysTakenByAReplaceAreSkippedWhenQueuing) {
  loader->LoadResourceAsync(T(0), 0);
  // The entry moves from key 1 to key 2, which is the key the next request would get.
  EXPECT_TRUE(loader->LoadingQueueReplace(0, 1, 2));
  loader->LoadResourceAsync(T(1), 0);  // key 2 is taken: gets 3
  auto& pipe = loader->m_MultiPipeLoadResourceDic[0];
  ASSERT_EQ(pipe.size(), 2u);
  EXPECT_EQ(pipe.rbegin()->first, 3u);
}

TEST_F(QueueTest, InstantiateRequestsAreClonedUnbudgetedAndTheirCloneOwnsTheHold) {
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(loader->InstantiateGameObjectAsync(PanelCfg(), false, 1));
  for (int f = 0; f < 3; ++f) Frame();
  ASSERT_EQ(single.size(), 3u);
  auto* clone = dynamic_cast<engine::SceneObject*>(single[0].second.get());
  ASSERT_NE(clone, nullptr);
  // The second argument of the request decides whether the clone is active, and it was false.
  EXPECT_FALSE(clone->activeSelf());
  EXPECT_EQ(Refs("t"), 3);
  // Each clone carries one hold, and destroying it returns that hold: 3 drops to 0.
  for (auto& [i, o] : single) loader->DestoryGameObject(o);
  EXPECT_EQ(Refs("t"), 0);
}

TEST_F(QueueTest, AnInstantiateOfANonTemplateDeliversNullAndGivesBackItsHold) {
  loader->LoadResource(T(5));
  int single1 = loader->InstantiateGameObjectAsync(T(0), true, 1);
  // A text cannot be cloned. In an array it leaves a null at its position instead of failing the
  // rest, so indices still match the request.
  int arr = loader->InstantiateGameObjectAsync(ResConfigArray{PanelCfg(), T(1)}, true, 1);
  for (int f = 0; f < 3; ++f) Frame();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].first, single1);
  EXPECT_EQ(single[0].second, nullptr);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, arr);
  ASSERT_EQ(arrays[0].second.size(), 2u);
  EXPECT_TRUE(arrays[0].second[0]);
  EXPECT_EQ(arrays[0].second[1], nullptr);
  EXPECT_EQ(Refs("t"), 2);  // our own load and the prefab's clone
}

TEST_F(QueueTest, ACloneDestroyedByASceneChangeBeforeDeliveryArrivesAsAnEmptyArray) {
  loader->LoadResource(T(0));
  int id = loader->InstantiateGameObjectAsync(PanelCfg(), true, 1);
  Frame();
  ASSERT_TRUE(loader->internal_TickLoadResourceAsyncDone());
  // The clone now exists and owns its hold, but has not been delivered.
  loader->TickInstantiateResource();
  auto clone = loader->m_LoadedResourceDataList.at(0)->gameObject;
  ASSERT_TRUE(clone);
  EXPECT_EQ(Refs("t"), 2);
  clone->DestroyNow();  // its scene went away
  Frame();
  // The callback for single objects is not used for a lost clone. A caller of the single form must
  // also handle an array answer, which here is empty.
  EXPECT_TRUE(single.empty());
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].first, id);
  EXPECT_TRUE(arrays[0].second.empty());
  // The destroyed clone gave back its own hold, so delivery must not release it a second time.
  EXPECT_EQ(Refs("t"), 1);
}

TEST_F(QueueTest, ABundleThatKeepsOpeningEmptyIsReopenedABoundedNumberOfTimes) {
  // "void" opens always finish without a bundle.
  int bad = loader->LoadResourceAsync(Cfg("Assets/V/v.txt", {"void"}), 0);
  // Shares pipe 0 with the failing request and has to wait behind it. Without a bound on the
  // reopens it would not get its turn.
  int good = loader->LoadResourceAsync(T(0), 0);
  for (int f = 0; f < 12; ++f) Frame();
  EXPECT_TRUE(Logged("Error!!6!! keyvoid"));
  // One first open and three reopens make four.
  EXPECT_EQ(opener->asyncOpens["void"], 1 + BundleResourceLoader::kMaxBundleReloads);
  EXPECT_TRUE(Logged("Bundle void gave no bundle after 3 reopens"));
  EXPECT_FALSE(Delivered(bad));
  EXPECT_TRUE(Delivered(good));
  // Giving up also returns the in-flight hold and clears the pending entry, so nothing of the
  // failed open is left behind.
  EXPECT_EQ(Refs("void"), 0);
  EXPECT_TRUE(loader->m_vBundleAsyncDataDic.empty());
}

TEST_F(QueueTest, AReopenThatCannotStartIsRetriedNextTickWithinTheSameBound) {
  int bad = loader->LoadResourceAsync(Cfg("Assets/V/v.txt", {"void"}), 0);
  Frame();  // the open starts and finishes empty
  // From here on a reopen cannot even start. Such an attempt still counts, so the request ends
  // after three of them instead of retrying in every tick.
  opener->refuseAsync.insert("void");
  for (int f = 0; f < 8; ++f) Frame();
  EXPECT_EQ(Count("Failed to Reload, BundleNamevoid"), BundleResourceLoader::kMaxBundleReloads);
  EXPECT_TRUE(Logged("Bundle void gave no bundle after 3 reopens"));
  EXPECT_FALSE(Delivered(bad));
  int good = loader->LoadResourceAsync(T(0), 0);
  for (int f = 0; f < 3; ++f) Frame();
  EXPECT_TRUE(Delivered(good));
}

TEST_F(QueueTest, ForceAsyncEndCompletesTheBatchAtOnceAndDeliversLater) {
  opener->holdOpens = true;
  int a = loader->LoadResourceAsync(T(0), 1);
  Frame();
  // Completes the batch although its opens are still held back. The result waits in the delivery
  // list, so no callback runs inside this call.
  loader->ForceAsyncEnd();
  EXPECT_TRUE(loader->m_AsyncResourceDataList.empty());
  ASSERT_EQ(loader->m_LoadedResourceDataList.size(), 1u);
  EXPECT_TRUE(order.empty());
  Frame();
  EXPECT_TRUE(Delivered(a));
}

TEST_F(QueueTest, ReleaseEmptiesTheQueueAndUnloadsEverything) {
  // The test keeps its pointer, yet Release destroys the asset behind it: the object outlives the
  // call as memory, not as a usable asset.
  auto held = loader->LoadResource(T(0));
  loader->LoadResourceAsync(T(1), 0);
  loader->InstantiateGameObjectAsync(PanelCfg(), true, 1);
  loader->Release();
  for (int p : {-1, 0, 1}) EXPECT_EQ(PipeSize(p), 0u);
  EXPECT_TRUE(loader->m_ResouceDic.empty());
  EXPECT_TRUE(BundlePool::m_vBundleDataDic().empty());
  EXPECT_TRUE(held->IsDestroyed());
  // The key counter starts over, so keys from before Release can come up again.
  EXPECT_EQ(loader->GenerateIndex(ResourcePriority_Def), 1u);
  EXPECT_TRUE(loader->cleanupTask()->forceMemClean);
}

}  // namespace
}  // namespace restest
