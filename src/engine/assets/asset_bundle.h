// Open bundles: from a file or any seekable stream, synchronously or on the worker pool.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/stream.h"

namespace engine {

class BundleReader;
class Engine;
class SceneAsset;
namespace assets_detail {
struct OpenJob;
}

// Work that finishes on a later frame; polled each frame by whoever waits for it.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool IsDone() const = 0;
  virtual float Progress() const = 0;  // 0..1; 1 once done
};

class AssetBundle;

// An asynchronous open. It completes on the main thread, in AssetSystem::Poll, or at once when
// its bundle is asked for; when Poll hands it over follows engine/core/async_results.h.
// Subclasses may stand in for it (tests of code that waits on opens).
class BundleOpenRequest : public AsyncOperation {
 public:
  ~BundleOpenRequest() override;
  bool IsDone() const override;
  // The worker's progress; under a virtual clock 0 until done, so it is the same on every machine.
  float Progress() const override;
  // The opened bundle, or nullptr if the open failed. An unfinished open is finished now,
  // on the calling thread if no worker has started it yet.
  virtual std::shared_ptr<AssetBundle> Bundle();
  // Why the open failed; empty while running or after success.
  virtual std::string Error() const;

 protected:
  BundleOpenRequest() = default;

 private:
  friend class AssetSystem;
  friend class AssetBundle;
  std::shared_ptr<assets_detail::OpenJob> job_;
};

class AssetBundle final : public Object {
  struct PassKey {};

 public:
  // On failure: nullptr, the reason in `error` (if given) and on the engine console.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::string* error = nullptr);
  // `source` names the stream in messages (a package entry, say).
  static std::shared_ptr<AssetBundle> LoadFromStream(StreamPtr stream, std::string* error = nullptr,
                                                     std::string source = "stream");
  static std::shared_ptr<BundleOpenRequest> LoadFromFileAsync(std::string path);
  static std::shared_ptr<BundleOpenRequest> LoadFromStreamAsync(StreamPtr stream, std::string source = "stream");

  // Every open bundle, in the order they were opened.
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  static void UnloadAllAssetBundles(bool unloadAllObjects);
  // The scene of that name in any open bundle, or nullptr.
  static std::shared_ptr<SceneAsset> FindScene(std::string_view name);

  AssetBundle(PassKey, std::unique_ptr<BundleReader> reader);
  ~AssetBundle() override;

  std::string_view TypeName() const override { return "AssetBundle"; }
  bool IsOpen() const { return reader_ != nullptr; }
  bool Contains(std::string_view name) const;
  std::vector<std::string> GetAllAssetNames() const;
  std::vector<std::string> GetAllScenePaths() const;
  const std::vector<std::string>& Dependencies() const { return deps_; }
  // The type of the named entry, or nullptr.
  const AssetType* TypeOf(std::string_view name) const;

  // The named asset if it is of `type` (or derives from it). The same object comes back while
  // it lives. Missing name or wrong type: nullptr, quietly (callers log in their own words);
  // corrupt data: nullptr and a console error. `error` gets the reason in every case.
  std::shared_ptr<Asset> LoadAsset(std::string_view name, const AssetType& type = AssetType::Object(),
                                   std::string* error = nullptr);
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view name) {
    return AssetCast<T>(LoadAsset(name, T::StaticType()));
  }

  // Closes the bundle and destroys this handle. With `unloadAllLoadedObjects` every object
  // loaded from it is destroyed now; without, they stay usable until nothing refers to them
  // and AssetSystem::UnloadUnusedAssets runs.
  void Unload(bool unloadAllLoadedObjects);

 protected:
  void OnDestroyNow() override;

 private:
  friend class AssetSystem;
  static std::shared_ptr<AssetBundle> Register(std::unique_ptr<BundleReader> reader, std::string* error);
  void Close(bool unloadAllLoadedObjects);
  int DropUnused();

  std::unique_ptr<BundleReader> reader_;
  std::vector<std::string> deps_;
  int64_t footprint_ = 0;
  std::unordered_map<std::string, std::shared_ptr<Asset>> cache_;
  std::vector<std::weak_ptr<Asset>> loaded_;  // everything ever handed out, for Unload(true)
  size_t prunedAt_ = 0;
};

// The asset system's per-frame and global operations.
class AssetSystem {
 public:
  // Hands over finished opens, in the order they were started; the frame loop calls it once per
  // frame, in its frame-start phase, on the main thread. Opens started under a virtual clock are
  // all due at the next poll, which waits for the workers (or runs a queued open itself), so they
  // arrive in the frame after the one that started them. Without workers every open runs here.
  static void Poll();
  // The frame-start hook that polls.
  static void Install(Engine& engine);
  // Releases assets nothing refers to any more (closed bundles' leftovers and cached assets of
  // open bundles). Returns how many were released.
  static int UnloadUnusedAssets();
  // Worker threads for asynchronous opens (2 by default); 0 runs every open inside Poll.
  static void SetWorkerCount(int n);
  static int WorkerCount();
  // Blocks until the workers have finished every queued open (not yet completed: Poll does that).
  static void WaitForWorkers();
  // Asynchronous opens not yet handed over (main thread).
  static int PendingOpens();

 private:
  friend class AssetBundle;
  friend class BundleOpenRequest;
  static void Deliver(assets_detail::OpenJob& job);
  static void Complete(const std::shared_ptr<assets_detail::OpenJob>& job);
  static std::shared_ptr<BundleOpenRequest> Enqueue(std::shared_ptr<assets_detail::OpenJob> job);
};

}  // namespace engine
