// Shared fixture of the resource tests: bundles written with the bundle writer and served from
// memory by a bundle opener, a virtual clock, and the "ResMgr" log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_writer.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/ui/controls.h"
#include "resource/ResourceManager.h"
#include "resource/ResourceUtils.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "resource/bundle/CleanupTask.h"
#include "resource/bundle/ObjectBundleData.h"
#include "resource/bundle/ResourceData.h"
#include "util/log/LogSystem.h"

namespace restest {

using namespace com::corvel::plugin::res;
using namespace com::corvel::plugin::res::loader;
using namespace com::corvel::plugin::res::loader::bundle;

// An open the test finishes by hand.
class HeldRequest : public engine::BundleOpenRequest {
 public:
  bool done = false;
  float progress = 0;
  std::shared_ptr<engine::AssetBundle> result;
  // Left empty for a name with no file, in which case finishing yields a null bundle.
  std::function<std::shared_ptr<engine::AssetBundle>()> make;  // run when finished
  bool IsDone() const override { return done; }
  float Progress() const override { return done ? 1.0f : progress; }
  std::shared_ptr<engine::AssetBundle> Bundle() override {
    // Asking for the bundle early completes the open on the spot, so a caller that doesn't wait
    // still gets its result.
    if (!done) Finish();
    return result;
  }
  void Finish() {
    done = true;
    // The `!result` test makes Finish() repeatable: a request finished by hand and then again by
    // FinishHeld() keeps its first bundle instead of opening a second one under the same name.
    if (make && !result) result = make();
  }
};

// Serves bundles from `files` and lets a test pick how an open fails: a refused name returns no
// request, while an unknown name returns a request that ends with a null bundle. The synchronous
// path returns null for an unknown name.
class MemoryOpener : public IAssetBundlerLoader {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> refuseAsync;  // no open is started
  bool holdOpens = false;             // async opens wait for the test
  std::vector<std::shared_ptr<HeldRequest>> held;
  // Counted before the lookups, so refused and failed attempts are included.
  std::map<std::string, int> syncOpens, asyncOpens;
  int inits = 0;

  void Init() override { ++inits; }
  std::shared_ptr<engine::AssetBundle> LoadBundle(const std::string& name) override {
    ++syncOpens[name];
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    return engine::AssetBundle::LoadFromStream(std::make_unique<engine::MemoryStream>(it->second), nullptr, name);
  }
  std::shared_ptr<engine::BundleOpenRequest> LoadBundleAsync(const std::string& name) override {
    ++asyncOpens[name];
    // Checked before `holdOpens`, so a refused name never ends up in `held`.
    if (refuseAsync.count(name)) return nullptr;
    auto it = files.find(name);
    if (holdOpens) {
      auto r = std::make_shared<HeldRequest>();
      if (it != files.end()) {
        // The bytes are copied into the closure, so replacing or removing the entry in `files`
        // before the open finishes does not affect it.
        auto bytes = it->second;
        r->make = [bytes, name] {
          return engine::AssetBundle::LoadFromStream(std::make_unique<engine::MemoryStream>(bytes), nullptr, name);
        };
      }
      // The test and the caller share the same request. Requests are kept in the order they were
      // issued, which lets tests pick one by index.
      held.push_back(r);
      return r;
    }
    if (it == files.end()) {  // an open that finishes with nothing
      auto r = std::make_shared<HeldRequest>();
      r->done = true;
      return r;
    }
    return engine::AssetBundle::LoadFromStreamAsync(std::make_unique<engine::MemoryStream>(it->second), name);
  }
  // Finishes in issue order and then forgets the requests. `holdOpens` stays as it was, so later
  // opens may be held again.
  void FinishHeld() {
    for (auto& r : held) r->Finish();
    held.clear();
  }
};

struct Entry {
  std::string path;
  std::string prefabJson;  // empty: a text asset
};

class ResourceTest : public ::testing::Test {
 protected:
  // Pool, manager and tunables are static and outlive a test, so they are reset here as well as in
  // TearDown. The opener is installed after ResourceManager::ResetForTests(), so that the reset
  // cannot undo it.
  void SetUp() override {
    engine::RegisterUiComponents();
    engine::AssetSystem::SetWorkerCount(0);
    BundlePool::ResetForTests();
    ResourceManager::ResetForTests();
    ResourceData::ClearPool();
    CleanupTask::ResetTunablesForTests();
    CleanupTask::ManagedHeapBytes = nullptr;
    CleanupTask::CollectManagedHeap = nullptr;
    opener = std::make_shared<MemoryOpener>();
    ResourceManager::m_AssetBundleLoader = opener;
    // The handler captures this fixture, which is why TearDown detaches it before anything else.
    com::Log::plugin::BaseLogSystem::OnOutput = [this](com::Log::plugin::Log_Type, const std::string& line) {
      lines.push_back(line);
    };
  }
  void TearDown() override {
    com::Log::plugin::BaseLogSystem::OnOutput = nullptr;
    ResourceManager::ResetForTests();
    BundlePool::ResetForTests();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    engine::AssetSystem::UnloadUnusedAssets();
    engine::AssetSystem::SetWorkerCount(2);
  }

  // A name added twice keeps only the later bundle. An entry without JSON becomes a text asset
  // whose content is "text of " plus its path.
  void AddBundle(const std::string& name, const std::vector<Entry>& entries) {
    engine::BundleWriter w(name);
    for (const auto& e : entries) {
      if (e.prefabJson.empty()) w.AddText(e.path, "text of " + e.path);
      else w.AddJson(e.path, engine::bundle::AssetKind::Prefab, e.prefabJson);
    }
    opener->files[name] = w.Finish();
  }
  // Writes a bundle holding one scene with a single root object. `rootName` is pasted into the
  // JSON as it is, so it must need no escaping.
  void AddScene(const std::string& bundle, const std::string& path, const std::string& rootName) {
    engine::BundleWriter w(bundle);
    w.AddJson(path, engine::bundle::AssetKind::Scene, R"({"roots": [{"name": ")" + rootName + R"("}]})");
    opener->files[bundle] = w.Finish();
  }

  static std::shared_ptr<BundleResConfig> Cfg(const std::string& path, std::vector<std::string> bundles) {
    auto c = std::make_shared<BundleResConfig>();
    c->AssetPath = path;
    c->BundleNameArray = std::move(bundles);
    return c;
  }

  // Counts matching lines, not occurrences: a line containing the text twice adds one.
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.find(text) != std::string::npos; }));
  }
  bool Logged(const std::string& text) const { return Count(text) > 0; }

  static std::shared_ptr<BundleData> Rec(const std::string& name) { return BundlePool::GetBundleData(name); }
  // Gives -100 when the pool has no record, which keeps "no record" apart from 0, a record that
  // nobody holds.
  static int Refs(const std::string& name) {
    auto r = Rec(name);
    return r ? r->RefCount : -100;
  }

  engine::VirtualClock* clock() { return engine.virtualClock(); }

  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  std::shared_ptr<MemoryOpener> opener;
  std::vector<std::string> lines;
};

inline constexpr const char* kPrefab = R"({"name": "Panel", "components": [{"type": "Text", "fields": {"text": "hi"}}]})";

// A bundle loader started with recording callbacks; Frame() is one engine frame for it.
class LoaderTest : public ResourceTest {
 protected:
  // The callbacks are set before Init(), and the loader is created only once the base fixture has
  // reset the pool and installed the opener. Both resource callbacks also append to `order`, so
  // tests can compare delivery across single and array requests.
  void SetUp() override {
    ResourceTest::SetUp();
    loader = std::make_unique<BundleResourceLoader>();
    loader->ResourceCallBack = [this](int i, const engine::ObjectPtr& o) { single.emplace_back(i, o); order.push_back(i); };
    loader->ResourceArrayCallBack = [this](int i, const ObjectArray& a) { arrays.emplace_back(i, a); order.push_back(i); };
    loader->SceneLoadedCallBack = [this](const std::string& n, LoadSceneState s, float p, int e) {
      scenes.push_back({n, s, p, e});
    };
    loader->Init();
  }
  // The loader goes first, while the pool, the opener and the vectors its callbacks write to still
  // exist.
  void TearDown() override {
    loader.reset();
    ResourceTest::TearDown();
  }
  // Polling comes before the tick, so asset work completed by this poll can be seen by the loader
  // in the same frame.
  void Frame() {
    engine::AssetSystem::Poll();
    loader->Tick(16);
  }
  // Looks at the index only, so a request answered with a null object counts as delivered.
  bool Delivered(int index) const { return std::find(order.begin(), order.end(), index) != order.end(); }

  struct SceneReport {
    std::string name;
    LoadSceneState state;
    float progress;
    int error;
  };
  std::unique_ptr<BundleResourceLoader> loader;
  std::vector<std::pair<int, engine::ObjectPtr>> single;
  std::vector<std::pair<int, ObjectArray>> arrays;
  std::vector<int> order;
  std::vector<SceneReport> scenes;
};

}  // namespace restest
