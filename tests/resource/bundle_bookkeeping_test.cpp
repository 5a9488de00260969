// Holds, release and cleaning through the loader's synchronous operations.
#include "engine/assets/scene_tree.h"
#include "engine/assets/text_asset.h"
#include "resource_fixture.h"

namespace restest {
namespace {

class BookkeepingTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    AddBundle("ui", {{"Assets/UI/a.txt", ""}, {"Assets/UI/Panel.prefab", kPrefab}});
    AddBundle("common", {{"Assets/Common/c.txt", ""}});
  }
  // The first name is the bundle that holds the asset and the second is its dependency. Each call
  // builds a new config, so repeated loads share nothing through the request object.
  std::shared_ptr<BundleResConfig> A() { return Cfg("Assets/UI/a.txt", {"ui", "common"}); }
};

TEST_F(BookkeepingTest, HoldsCountPerLoadAndBundlesStayOpenUntilTheNextClean) {
  auto first = loader->LoadResource(A());
  auto second = loader->LoadResource(A());
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // Both loads share one set. Each of them raises the count of the set and of both bundles it
  // names, hence 2 everywhere but only one key in the dictionary.
  auto set = BundlePool::GetObjectBundleDataByAsset(first);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->RefCount, 2);
  EXPECT_EQ(Refs("ui"), 2);
  EXPECT_EQ(Refs("common"), 2);
  EXPECT_EQ(loader->m_vKeyBundleDataDic.size(), 1u);

  loader->DestroyResource(first);
  EXPECT_EQ(Refs("ui"), 1);
  // One hold is left, so this clean must pass the bundle over.
  BundlePool::ClearUnuseAsset();
  EXPECT_TRUE(Rec("ui")->HasBundle());

  loader->DestroyResource(first);
  EXPECT_EQ(Refs("ui"), 0);
  EXPECT_EQ(Refs("common"), 0);
  EXPECT_TRUE(Rec("ui")->HasBundle());  // count 0 changes nothing at once
  EXPECT_FALSE(BundlePool::FindGameObjBundleDataByAsset(first));

  BundlePool::ClearUnuseAsset();
  EXPECT_TRUE(Logged("1卸载资源Bundle:ui"));
  EXPECT_FALSE(BundlePool::ContainBundleData("ui"));
  // The test's own pointer keeps the object readable after the unload, so its destroyed flag can
  // still be checked.
  EXPECT_TRUE(first->IsDestroyed());  // unloaded with its objects

  auto again = loader->LoadResource(A());
  ASSERT_TRUE(again);
  // After the clean nothing is cached: the bundle is opened a second time and yields a new object.
  EXPECT_NE(again, first);
  EXPECT_EQ(opener->syncOpens["ui"], 2);
}

TEST_F(BookkeepingTest, ReleasedAssetComesBackFromTheCacheAndACleanOfAHeldBundleOnlyForgetsIt) {
  auto b = loader->LoadResource(Cfg("Assets/Common/c.txt", {"common"}));  // keeps "common" held
  auto asset = loader->LoadResource(A());
  // The last release moves the asset from the loaded map to the removed map of its bundle. The
  // bundle itself stays open, since no clean has run.
  loader->DestroyResource(asset);
  auto ui = Rec("ui");
  EXPECT_EQ(ui->m_vRemoveResObjDic.count("Assets/UI/a.txt"), 1u);
  EXPECT_TRUE(Logged("卸载资源:ui Assets/UI/a.txt "));
  // This load moves the entry back to the loaded map, which is why the same object returns and the
  // open count stays at 1.
  auto back = loader->LoadResource(A());
  EXPECT_EQ(back, asset);
  EXPECT_EQ(ui->m_vLoadedResObjDic.count("Assets/UI/a.txt"), 1u);
  EXPECT_EQ(opener->syncOpens["ui"], 1);

  // Held: the clean only forgets the released-asset entry.
  BundlePool::ClearUnuseAsset();
  EXPECT_TRUE(Logged("卸载资源:BundleName:ui ,asset path:Assets/UI/a.txt "));
  EXPECT_TRUE(ui->m_vRemoveResObjDic.empty());
  EXPECT_TRUE(ui->HasBundle());
  EXPECT_FALSE(back->IsDestroyed());
}

TEST_F(BookkeepingTest, ACachedAssetAnswersOnlyARequestForItsOwnType) {
  auto typed = [&](const engine::AssetType& t) {
    auto c = A();
    // The config stores only the address of the type, so the argument must outlive the config.
    c->LoadType = &t;
    return c;
  };
  auto text = loader->LoadResource(A());  // untyped: cached under the path
  ASSERT_TRUE(text);
  auto ui = Rec("ui");
  // Cached as loaded, then as released: neither hands the text to a request for a prefab.
  for (const char* where : {"loaded", "released"}) {
    EXPECT_EQ(ui->Load("Assets/UI/a.txt", &engine::Prefab::StaticType()), nullptr) << where;
    EXPECT_EQ(ui->Load("Assets/UI/a.txt", &engine::TextAsset::StaticType()), text) << where;
    // A null type accepts whatever is cached under the path.
    EXPECT_EQ(ui->Load("Assets/UI/a.txt", nullptr), text) << where;
    ui->DestroyResource(text);
  }
  // One refusal in each of the two rounds; the requests that were answered add no such line.
  EXPECT_EQ(Count("ui 资源不存在 Assets/UI/a.txt ！！！"), 2);
  EXPECT_EQ(loader->LoadResource(typed(engine::Prefab::StaticType())), nullptr);
  // The refused request just before must not have disturbed the cached text.
  EXPECT_EQ(loader->LoadResource(typed(engine::TextAsset::StaticType())), text);
}

TEST_F(BookkeepingTest, CountingErrorsAreLoggedAndNeverRaise) {
  auto rec = std::make_shared<BundleData>();
  rec->BundleName = "x";
  // A bundle record already at 0 logs the error and stays at 0.
  rec->DecrRef();
  EXPECT_EQ(rec->RefCount, 0);
  EXPECT_TRUE(Logged("引用计数出错！！！0 x null"));

  ObjectBundleData set;
  set.mainBundle = rec;
  // A null entry stands for a dependency that has been lost.
  set.DependBundleList.push_back(nullptr);
  set.DecrRef();
  // Unlike a bundle record, the set does go below zero, to -1, and reports it.
  EXPECT_EQ(set.RefCount, -1);
  EXPECT_TRUE(Logged("资源引用计数小于0 ??"));
  EXPECT_TRUE(Logged("DecrRef关联资源丢失????"));
  set.IncrRef();
  EXPECT_TRUE(Logged("IncrRef关联资源丢失????"));
  // The null dependency is logged and skipped while the main bundle is still counted, from 0 to 1.
  EXPECT_EQ(rec->RefCount, 1);

  BundlePool::RemoveBundleData("nope");
  EXPECT_TRUE(Logged("Cann't find bundle from pool ,bundleName nope"));
}

TEST_F(BookkeepingTest, ClonesAreRecordedOnceAndTheLastOneReleasesTheAsset) {
  // The false argument leaves the clone inactive, as the next check shows.
  auto clone = loader->InstantiateGameObject(Cfg("Assets/UI/Panel.prefab", {"ui"}), false);
  ASSERT_TRUE(clone);
  EXPECT_FALSE(clone->activeSelf());
  ASSERT_NE(clone->GetComponent<engine::Text>(), nullptr);
  EXPECT_EQ(clone->GetComponent<engine::Text>()->text(), "hi");
  EXPECT_EQ(Refs("ui"), 1);
  auto ui = Rec("ui");
  auto asset = ui->m_vLoadedResObjDic.at("Assets/UI/Panel.prefab");
  // Recording the same clone again is refused with a log line. Clones are kept per asset instance
  // ID, and a duplicate entry would keep the asset held after its last clone is gone.
  ui->IncrRefGameObject(clone, asset);
  EXPECT_TRUE(Logged("IncrRefGameObject error "));
  EXPECT_EQ(ui->m_vInstanceGoMap.at(asset->GetInstanceID()).size(), 1u);

  // This was the only clone, so its hold is dropped and the asset moves to the removed map.
  loader->DestoryGameObject(clone);
  EXPECT_EQ(Refs("ui"), 0);
  EXPECT_EQ(ui->m_vRemoveResObjDic.count("Assets/UI/Panel.prefab"), 1u);
  // Destruction is carried out when the engine flushes, so the flag is checked only afterwards.
  engine.FlushDestroyed();
  EXPECT_TRUE(clone->IsDestroyed());
  // A second destroy, a foreign object and null are ignored.
  loader->DestoryGameObject(clone);
  loader->DestroyResource(engine::SceneObject::Create("stranger"));
  loader->DestroyResource(nullptr);
  EXPECT_EQ(Refs("ui"), 0);
  // The repeated destroy must not reach the counters, where a decrement at 0 would log this error.
  EXPECT_FALSE(Logged("引用计数出错"));
  // The asset stays registered with count 0; a later load counts on it again.
  auto set = BundlePool::GetObjectBundleDataByAsset(asset);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->RefCount, 0);
  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/Panel.prefab", {"ui"})), asset);
  // The set found before the load is the one that is counted, which shows that it was reused and
  // not replaced.
  EXPECT_EQ(set->RefCount, 1);
}

TEST_F(BookkeepingTest, InstantiatingANonTemplateGivesNothingAndLeavesTheCounts) {
  // A text asset cannot be cloned, so no hold may remain on its bundle or on the dependency.
  EXPECT_EQ(loader->InstantiateGameObject(A(), true), nullptr);
  EXPECT_EQ(Refs("ui"), 0);
  EXPECT_EQ(Refs("common"), 0);
}

TEST_F(BookkeepingTest, ResolutionFailuresAreLoggedAndReturnTheSetToTheFreeQueue) {
  // The queue is shared by the whole process, so its length is compared with the starting value.
  size_t freeBefore = ResourceUtils::FreeObjectBundleDataCount();
  // A missing dependency and a missing main bundle are told apart by the digit in the log: 1 here,
  // 2 further down where the missing name comes first.
  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/a.txt", {"ui", "missing"})), nullptr);
  EXPECT_TRUE(Logged("Failed to AssetBundleLoader.LoadBundle: missing"));
  EXPECT_TRUE(Logged("资源加载失败1 ！！missing "));
  // The extra entry means the load had made a new set: one taken from the queue and put back would
  // leave the length unchanged.
  EXPECT_EQ(ResourceUtils::FreeObjectBundleDataCount(), freeBefore + 1);

  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/none.txt", {"ui"})), nullptr);
  EXPECT_TRUE(Logged("ui 资源不存在 Assets/UI/none.txt ！！！"));
  // A failed load must leave no key behind, or a later request would find a set without an asset.
  EXPECT_EQ(loader->m_vKeyBundleDataDic.count("Assets/UI/none.txt"), 0u);

  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/a.txt", {"missing"})), nullptr);
  EXPECT_TRUE(Logged("资源加载失败2 ！！missing "));

  // Wrong type: a text asked for as a prefab.
  auto typed = Cfg("Assets/UI/a.txt", {"ui"});
  typed->LoadType = &engine::Prefab::StaticType();
  EXPECT_EQ(loader->LoadResource(typed), nullptr);
  EXPECT_EQ(Refs("ui"), 0);

  size_t before = lines.size();
  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/a.txt", {})), nullptr);
  EXPECT_EQ(lines.size(), before);  // no bundle names: nothing logged

  // A config of the wrong class raises an exception, while the failed loads above only log and
  // return null.
  EXPECT_THROW(loader->LoadResource(std::make_shared<EditorResConfig>()), ResConfigTypeError);
}

TEST_F(BookkeepingTest, CorruptBundleIsRefusedWithoutHarm) {
  auto bytes = opener->files["ui"];
  // Half of a real bundle starts out valid and then breaks off, so the damage is a truncated body
  // and not an unknown file.
  bytes.resize(bytes.size() / 2);
  opener->files["broken"] = bytes;
  EXPECT_EQ(loader->LoadResource(Cfg("Assets/UI/a.txt", {"broken"})), nullptr);
  EXPECT_TRUE(Logged("Failed to AssetBundleLoader.LoadBundle: broken"));
  EXPECT_EQ(Refs("broken"), 0);
}

TEST_F(BookkeepingTest, MissingDependencyAtLoadTimeIsLoggedAndTheAssetStillLoads) {
  auto asset = loader->LoadResource(A());
  auto set = BundlePool::GetObjectBundleDataByAsset(asset);
  // The bundle is unloaded behind its record's back, so the set still lists the dependency but
  // finds it closed. That is logged by name and the main asset loads all the same.
  Rec("common")->Bundle()->Unload(true);
  EXPECT_TRUE(set->Load("Assets/UI/a.txt", IResConfig::DefaultLoadType()));
  EXPECT_TRUE(Logged("依赖包丢失， DependBundle:common, Load asset: Assets/UI/a.txt "));
}

TEST_F(BookkeepingTest, SynchronousLoadFinishesTheOpensInFlightFirst) {
  // Held opens stay pending, which lets the synchronous load arrive while both are in flight.
  opener->holdOpens = true;
  int index = loader->LoadResourceAsync(A(), 0);
  Frame();  // the batch starts: both opens in flight
  ASSERT_EQ(opener->held.size(), 2u);
  EXPECT_EQ(Refs("ui"), 1);  // the queued request's in-flight hold
  auto asset = loader->LoadResource(A());
  ASSERT_TRUE(asset);
  EXPECT_TRUE(Logged("ForceAsyncEnd,m_vBundleAsyncDataDic.Count = 2"));
  EXPECT_TRUE(loader->m_vBundleAsyncDataDic.empty());
  // No synchronous open was needed, since the load finished the pending ones and used their
  // result.
  EXPECT_EQ(opener->syncOpens["ui"], 0);
  EXPECT_EQ(Refs("ui"), 2);  // the queued request's asset hold and ours
  // The queued request is delivered by the frame loop, not by the synchronous load that completed
  // its bundles.
  Frame();
  EXPECT_TRUE(Delivered(index));
}

TEST_F(BookkeepingTest, ForceAsyncEndWithNothingInFlightOnlyWarns) {
  loader->ForceAsyncEnd();
  EXPECT_TRUE(Logged("[ResMgr][Warn]:ForceAsyncEnd,m_vBundleAsyncDataDic.Count = 0"));
}

TEST_F(BookkeepingTest, PooledRecordsComeBackOldestFirst) {
  auto a = ResourceUtils::NewObjectBundleData();
  auto b = ResourceUtils::NewObjectBundleData();
  a->Key = "a";
  // Raw addresses identify the records after the owning pointers have been given away.
  auto* rawA = a.get();
  auto* rawB = b.get();
  ResourceUtils::DeleteObjectBundleData(a);
  ResourceUtils::DeleteObjectBundleData(b);
  // Deleting takes the pointer by reference and clears it, so the caller cannot go on using a
  // pooled record.
  EXPECT_EQ(a, nullptr);
  auto c = ResourceUtils::NewObjectBundleData();
  EXPECT_EQ(c.get(), rawA);
  EXPECT_TRUE(c->Valid);
  // A reused record comes back reset; the key set above must not leak into its next use.
  EXPECT_EQ(c->Key, "");
  EXPECT_EQ(ResourceUtils::NewObjectBundleData().get(), rawB);

  auto r = ResourceData::InstantiateResourceData();
  r->index = 7;
  r->isInstantiate = true;
  ResourceData::RecycleResourceData(r);
  ResourceData::RecycleResourceData(nullptr);
  // Only the real record was pooled; the null was ignored.
  EXPECT_EQ(ResourceData::PoolSize(), 1u);
  auto again = ResourceData::InstantiateResourceData();
  EXPECT_EQ(again, r);
  EXPECT_EQ(again->index, -1);
  EXPECT_FALSE(again->isInstantiate);
}

}  // namespace
}  // namespace restest
