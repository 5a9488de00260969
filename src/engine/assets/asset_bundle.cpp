/*
 * Opens asset bundles, at once on the calling thread or through a pool of workers, and loads and
 * caches the assets inside them. An asynchronous open goes from the queue to Run, which reads
 * without holding the pool lock, and then to Deliver, which registers the bundle or logs the
 * error. That last step happens in Poll at the start of a frame or in a call to Bundle(). The
 * mutex guards the queue, the states of queued jobs and the worker counts; the lists of open
 * bundles, orphans and pending opens have no lock and belong to the main thread.
 */
#include "engine/assets/asset_bundle.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/assets/asset_decode.h"
#include "engine/assets/bundle_reader.h"
#include "engine/assets/scene_tree.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/async_results.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace engine {

namespace assets_detail {

enum class JobState { Queued, Running, Finished };

struct OpenJob {
  // Set at creation.
  std::string path;  // empty for a stream
  StreamPtr stream;
  std::string source;
  // Written by whoever runs the job; read once Finished (under the pool lock).
  std::atomic<float> progress{0.0f};
  JobState state = JobState::Queued;
  std::unique_ptr<BundleReader> reader;
  std::string error;
  // Main thread only.
  bool deterministic = false;  // started under a virtual clock: due at the next poll
  bool delivered = false;
  std::shared_ptr<AssetBundle> bundle;
};

}  // namespace assets_detail

using assets_detail::JobState;
using assets_detail::OpenJob;

namespace {

struct System {
  // Open bundles and the leftovers of bundles closed without their objects (main thread).
  std::vector<std::shared_ptr<AssetBundle>> open;
  // An orphan stays here until UnloadUnusedAssets finds that this list holds the last reference to
  // it.
  std::vector<std::shared_ptr<Asset>> orphans;

  // The worker pool.
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable done;
  std::deque<std::shared_ptr<OpenJob>> queue;
  std::vector<std::thread> threads;
  // Every asynchronous open not yet delivered, in the order they were started (main thread).
  std::vector<std::shared_ptr<OpenJob>> pending;
  int workerCount = 2;
  // Jobs in the hands of workers; those run by Complete or Poll on the main thread are not
  // counted.
  int running = 0;
  bool stopping = false;

  ~System() { StopThreads(); }

  // Workers finish the job they hold and leave; queued jobs stay queued. The flag is cleared at
  // the end so that a new set of threads can start.
  void StopThreads() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    // Joined without the lock, because a worker needs it to wake up and to record its finished
    // job.
    for (auto& t : threads) t.join();
    threads.clear();
    std::lock_guard lock(mutex);
    stopping = false;
  }

  void EnsureThreads() {  // with the lock held
    while (static_cast<int>(threads.size()) < workerCount) threads.emplace_back([this] { WorkerLoop(); });
  }

  void WorkerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      auto job = queue.front();
      queue.pop_front();
      job->state = JobState::Running;
      ++running;
      // The Running state, set under the lock, keeps Complete and Poll from taking this job while
      // it is read unlocked.
      lock.unlock();
      Run(*job);
      lock.lock();
      --running;
      job->state = JobState::Finished;
      done.notify_all();
    }
  }

  // Leaves either a reader or an error text in the job. Exceptions are caught here because one
  // escaping a worker thread would end the process.
  static void Run(OpenJob& job) {
    try {
      if (!job.path.empty()) job.stream = OpenFile(job.path, FileMode::Open, FileAccess::Read);
      job.reader = std::make_unique<BundleReader>(std::move(job.stream), job.source,
                                                  [&job](float p) { job.progress.store(p); });
    } catch (const BundleError& e) {
      job.error = e.what();
    } catch (const std::exception& e) {
      job.error = "bundle " + job.source + ": " + e.what();
    }
    job.stream.reset();
  }
};

System& Sys() {
  static System s;
  return s;
}

// Gives the file name without directories or its last extension: "ui/icon.png" becomes "icon" and
// "a.tar.gz" becomes "a.tar". A leading dot is no extension, so ".hidden" stays whole.
std::string Stem(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace

void AssetSystem::Deliver(OpenJob& job) {
  if (job.delivered) return;
  job.delivered = true;
  // Reading can succeed and registering still fail, on a name clash; Register then fills job.error
  // and the bundle stays null.
  if (job.reader) job.bundle = AssetBundle::Register(std::move(job.reader), &job.error);
  if (!job.bundle) {
    if (job.error.empty()) job.error = "bundle " + job.source + ": open failed";
    Console::Error(job.error);
  }
}

// Finishes one job now: runs it here if no worker has taken it, else waits for the worker.
// Either way the result is the same, which is what lets a virtual-clock run wait here.
void AssetSystem::Complete(const std::shared_ptr<OpenJob>& job) {
  auto& s = Sys();
  if (job->delivered) return;
  std::unique_lock lock(s.mutex);
  if (job->state == JobState::Queued) {
    // A Queued job is certain to be in the queue, since workers and Poll remove it and change its
    // state under one hold of the lock.
    s.queue.erase(std::find(s.queue.begin(), s.queue.end(), job));
    job->state = JobState::Running;
    lock.unlock();
    System::Run(*job);
    lock.lock();
    job->state = JobState::Finished;
  } else {
    s.done.wait(lock, [&] { return job->state == JobState::Finished; });
  }
  lock.unlock();
  // job must not refer to an element of s.pending, which erase would shift. Poll passes elements
  // of its own snapshot and Bundle() passes the request's handle.
  std::erase(s.pending, job);
  Deliver(*job);
}

std::shared_ptr<BundleOpenRequest> AssetSystem::Enqueue(std::shared_ptr<OpenJob> job) {
  struct Request : BundleOpenRequest {};
  auto req = std::make_shared<Request>();
  auto& s = Sys();
  // Read once here, so the open keeps the same delivery rule for its whole life.
  job->deterministic = DeterministicResults();
  s.pending.push_back(job);
  {
    std::lock_guard lock(s.mutex);
    s.queue.push_back(job);
    // With no workers the job waits in the queue until Poll or Bundle() runs it on the main
    // thread.
    if (s.workerCount > 0) s.EnsureThreads();
  }
  s.work.notify_one();
  static_cast<BundleOpenRequest&>(*req).job_ = std::move(job);
  return req;
}

// ---- BundleOpenRequest ----

BundleOpenRequest::~BundleOpenRequest() = default;

// Done means delivered, not merely read, so a finished worker alone does not turn this true.
bool BundleOpenRequest::IsDone() const { return job_ && job_->delivered; }

float BundleOpenRequest::Progress() const {
  if (!job_) return 0.0f;
  if (job_->delivered) return 1.0f;
  if (job_->deterministic) return 0.0f;  // the worker's pace is the machine's
  // Capped because a fully read bundle still awaits delivery: a worker's 1.0 shows as 0.99.
  return std::min(job_->progress.load(), 0.99f);
}

// Blocks until the open is finished and delivers it on the spot. Null means there is no job or the
// open failed, in which case Error() has the reason.
std::shared_ptr<AssetBundle> BundleOpenRequest::Bundle() {
  if (!job_) return nullptr;
  AssetSystem::Complete(job_);
  return job_->bundle;
}

// Stays empty until delivery, so job_->error is not read while a worker may be writing it.
std::string BundleOpenRequest::Error() const { return job_ && job_->delivered ? job_->error : std::string(); }

// ---- AssetBundle ----

std::shared_ptr<AssetBundle> AssetBundle::Register(std::unique_ptr<BundleReader> reader, std::string* error) {
  auto& s = Sys();
  for (const auto& b : s.open)
    if (b->Name() == reader->Name()) {
      std::string msg = "bundle " + reader->Source() + ": another bundle named '" + reader->Name() +
                        "' is already open (unload it first)";
      if (error) *error = msg;
      return nullptr;
    }
  auto bundle = std::make_shared<AssetBundle>(PassKey{}, std::move(reader));
  s.open.push_back(bundle);
  return bundle;
}

// The base is built first, so the name is read before reader is moved from. deps_ reads through
// reader_, which therefore has to be declared ahead of it in the class.
AssetBundle::AssetBundle(PassKey, std::unique_ptr<BundleReader> reader)
    : Object(reader->Name()), reader_(std::move(reader)), deps_(reader_->Dependencies()) {
  footprint_ = reader_->FootprintBytes();
  memory::AddBundleBytes(footprint_);
}

AssetBundle::~AssetBundle() {
  // Close resets reader_ and returns the footprint itself, so a closed bundle must not give it
  // back a second time.
  if (reader_) memory::AddBundleBytes(-footprint_);
}

// Runs every step on the calling thread, past the queue and the pending list, so no other thread
// sees the job and its state needs no lock. On success error is set to an empty string.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
  auto job = std::make_shared<OpenJob>();
  job->path = path;
  job->source = path;
  System::Run(*job);
  job->state = JobState::Finished;
  AssetSystem::Deliver(*job);
  if (error) *error = job->error;
  return job->bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromStream(StreamPtr stream, std::string* error, std::string source) {
  auto job = std::make_shared<OpenJob>();
  job->stream = std::move(stream);
  job->source = std::move(source);
  System::Run(*job);
  job->state = JobState::Finished;
  AssetSystem::Deliver(*job);
  if (error) *error = job->error;
  return job->bundle;
}

std::shared_ptr<BundleOpenRequest> AssetBundle::LoadFromFileAsync(std::string path) {
  auto job = std::make_shared<OpenJob>();
  // Copied before the next line moves path away.
  job->source = path;
  job->path = std::move(path);
  return AssetSystem::Enqueue(std::move(job));
}

std::shared_ptr<BundleOpenRequest> AssetBundle::LoadFromStreamAsync(StreamPtr stream, std::string source) {
  auto job = std::make_shared<OpenJob>();
  job->stream = std::move(stream);
  job->source = std::move(source);
  return AssetSystem::Enqueue(std::move(job));
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() { return Sys().open; }

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  // A copy, because each Unload removes its bundle from the open list during the loop.
  auto all = Sys().open;
  for (auto& b : all) b->Unload(unloadAllObjects);
}

// Searches in the order the bundles were opened. The first one holding a scene of that name
// decides the result, even if loading it then fails.
std::shared_ptr<SceneAsset> AssetBundle::FindScene(std::string_view name) {
  auto all = Sys().open;
  for (auto& b : all)
    if (b->TypeOf(name) == &SceneAsset::StaticType()) return b->LoadAsset<SceneAsset>(name);
  return nullptr;
}

bool AssetBundle::Contains(std::string_view name) const { return reader_ && reader_->Find(name); }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  if (reader_)
    for (const auto& e : reader_->Entries())
      if (e.kind != bundle::AssetKind::Scene) out.push_back(e.name);
  return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  if (reader_)
    for (const auto& e : reader_->Entries())
      if (e.kind == bundle::AssetKind::Scene) out.push_back(e.name);
  return out;
}

const AssetType* AssetBundle::TypeOf(std::string_view name) const {
  const BundleEntry* e = reader_ ? reader_->Find(name) : nullptr;
  return e ? &bundle::TypeOfKind(e->kind) : nullptr;
}

// Finds the entry, checks the wanted type, and returns the cached object or decodes and caches a
// new one. Decoding calls back into this method for the assets an entry refers to, so those come
// from this bundle and share its cache.
std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, const AssetType& type, std::string* error) {
  auto fail = [&](std::string why) -> std::shared_ptr<Asset> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!reader_) return fail("bundle '" + Name() + "' is unloaded");
  const BundleEntry* e = reader_->Find(name);
  if (!e) return fail("bundle '" + Name() + "' has no asset '" + std::string(name) + "'");
  const AssetType& actual = bundle::TypeOfKind(e->kind);
  // A picture asked for as a sprite is a sprite of the whole picture (as a sprite entry with
  // only its texture), made once like any loaded asset.
  if (&type == &Sprite::StaticType() && &actual == &Texture2D::StaticType()) {
    // The suffix keeps the sprite apart from its texture in the cache: "icon.png" holds the
    // picture and the longer key its sprite.
    const std::string key = e->name + "\n(sprite)";
    auto cached = cache_.find(key);
    if (cached != cache_.end() && !cached->second->IsDestroyed()) return cached->second;
    auto tex = std::dynamic_pointer_cast<Texture2D>(LoadAsset(e->name, Texture2D::StaticType(), error));
    if (!tex) return nullptr;
    auto sprite = std::make_shared<Sprite>(tex, Rect{0, 0, static_cast<float>(tex->Width()), static_cast<float>(tex->Height())},
                                           glm::vec2{0.5f, 0.5f}, 100.0f, glm::vec4{0, 0, 0, 0}, Stem(e->name));
    cache_[key] = sprite;
    loaded_.push_back(sprite);
    return sprite;
  }
  if (!actual.IsA(type))
    return fail("asset '" + e->name + "' in bundle '" + Name() + "' is a " + std::string(actual.name) + ", not a " +
                std::string(type.name));
  auto cached = cache_.find(e->name);
  if (cached != cache_.end()) {
    if (!cached->second->IsDestroyed()) return cached->second;
    // A destroyed asset is loaded afresh; its old entry must go, because emplace below would not
    // replace it.
    cache_.erase(cached);
  }
  std::shared_ptr<Asset> asset;
  try {
    std::vector<uint8_t> bytes = reader_->ReadEntry(*e);
    asset = DecodeAsset(e->kind, bytes, Stem(e->name), [this](std::string_view sib, const AssetType& t) {
      std::string why;
      auto a = LoadAsset(sib, t, &why);
      // Throwing stops the decoding, so a failed sibling makes this asset fail through the catch
      // below.
      if (!a) throw std::runtime_error(why);
      return a;
    });
  } catch (const std::exception& ex) {
    std::string msg = std::string(ex.what());
    // Text that already starts with "bundle " passes unchanged, so such a message is not wrapped
    // again at each level of nested loads.
    if (msg.rfind("bundle ", 0) != 0) msg = "bundle '" + Name() + "': asset '" + e->name + "' cannot be read: " + msg;
    Console::Error(msg);
    return fail(msg);
  }
  cache_.emplace(e->name, asset);
  // Sweeps dead weak pointers only after the list has grown well past the last survivors. With
  // prunedAt_ at 20 the sweep comes at 56 entries; if 30 survive, the next comes at 76.
  if (loaded_.size() >= 2 * prunedAt_ + 16) {
    std::erase_if(loaded_, [](const std::weak_ptr<Asset>& w) { return w.expired(); });
    prunedAt_ = loaded_.size();
  }
  loaded_.push_back(asset);
  if (error) error->clear();
  return asset;
}

void AssetBundle::Close(bool unloadAllLoadedObjects) {
  // A null reader_ marks the bundle as closed, so a second call changes nothing.
  if (!reader_) return;
  auto& s = Sys();
  auto self = std::find_if(s.open.begin(), s.open.end(), [this](const auto& b) { return b.get() == this; });
  std::shared_ptr<AssetBundle> keep;
  if (self != s.open.end()) {
    keep = *self;  // this object may be held by nothing else
    s.open.erase(self);
  }
  reader_.reset();
  memory::AddBundleBytes(-footprint_);
  if (unloadAllLoadedObjects) {
    auto loaded = std::move(loaded_);
    // Emptying the cache first frees assets nobody else holds; lock() then finds only those still
    // in use, and these are destroyed under their holders.
    cache_.clear();
    for (auto& w : loaded)
      if (auto a = w.lock()) a->DestroyNow();
  } else {
    for (auto& [name, a] : cache_) s.orphans.push_back(std::move(a));
    cache_.clear();
  }
  loaded_.clear();
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  // Close drops the open list's reference, which may be the last; this one keeps the object alive
  // through DestroyNow.
  auto keep = std::static_pointer_cast<AssetBundle>(shared_from_this());
  Close(unloadAllLoadedObjects);
  DestroyNow();
}

void AssetBundle::OnDestroyNow() { Close(false); }

int AssetBundle::DropUnused() {
  int n = 0;
  for (auto it = cache_.begin(); it != cache_.end();) {
    // A count of 1 means only the cache holds the asset; the weak pointers in loaded_ do not
    // count.
    if (it->second.use_count() == 1) {
      it = cache_.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

// ---- AssetSystem ----

void AssetSystem::Poll() {
  auto& s = Sys();
  bool inline_;
  {
    std::lock_guard lock(s.mutex);
    inline_ = s.workerCount == 0;
  }
  // Due opens no worker has taken yet are run here, from the back of the queue while the workers
  // take from the front, so waiting for them costs as little as the machine allows.
  for (;;) {
    std::unique_lock lock(s.mutex);
    auto due = std::find_if(s.queue.rbegin(), s.queue.rend(), [&](auto& j) { return j->deterministic || inline_; });
    if (due == s.queue.rend()) break;
    auto job = *due;
    // base() of a reverse iterator points one past its element, so stepping on first yields the
    // forward iterator to that same element.
    s.queue.erase(std::next(due).base());
    job->state = JobState::Running;
    lock.unlock();
    System::Run(*job);
    lock.lock();
    job->state = JobState::Finished;
  }
  // Delivery may unload bundles but starts no opens; a snapshot keeps the order anyway.
  auto pending = std::move(s.pending);
  s.pending.clear();
  std::vector<std::shared_ptr<OpenJob>> later;
  for (auto& job : pending) {
    if (job->delivered) continue;
    if (job->deterministic || inline_) {
      // Waits if a worker still has the job, so a deterministic open arrives at this poll however
      // fast the machine is.
      Complete(job);
      continue;
    }
    bool finished;
    {
      std::lock_guard lock(s.mutex);
      // Seeing Finished under the lock also makes the worker's reader and error visible here.
      finished = job->state == JobState::Finished;
    }
    if (finished) Deliver(*job);
    else later.push_back(std::move(job));
  }
  // Unfinished opens go back in front, which keeps the order in which they were started.
  s.pending.insert(s.pending.begin(), later.begin(), later.end());
}

void AssetSystem::Install(Engine& engine) { engine.AddHook(Phase::FrameStart, [] { Poll(); }); }

int AssetSystem::UnloadUnusedAssets() {
  auto& s = Sys();
  int total = 0;
  // Releasing one asset can release what it held (a sprite its texture), so repeat until quiet.
  for (;;) {
    int n = 0;
    for (auto it = s.orphans.begin(); it != s.orphans.end();) {
      if (it->use_count() == 1) {
        it = s.orphans.erase(it);
        ++n;
      } else {
        ++it;
      }
    }
    auto open = s.open;
    for (auto& b : open) n += b->DropUnused();
    // If a texture is visited before the sprite that alone holds it, pass one drops the sprite,
    // pass two the texture and pass three nothing, for a total of 2.
    if (n == 0) break;
    total += n;
  }
  return total;
}

void AssetSystem::SetWorkerCount(int n) {
  auto& s = Sys();
  // Must come before the lock below, since StopThreads takes the same non-recursive mutex. Queued
  // jobs survive the change; zero or a negative count leaves them to the main thread.
  s.StopThreads();
  std::lock_guard lock(s.mutex);
  s.workerCount = std::max(0, n);
  if (s.workerCount > 0 && !s.queue.empty()) {
    s.EnsureThreads();
    s.work.notify_all();
  }
}

int AssetSystem::WorkerCount() {
  auto& s = Sys();
  std::lock_guard lock(s.mutex);
  return s.workerCount;
}

void AssetSystem::WaitForWorkers() {
  auto& s = Sys();
  std::unique_lock lock(s.mutex);
  // Without workers nothing would drain the queue during the wait, so it would never end.
  if (s.workerCount == 0) return;
  s.done.wait(lock, [&] { return s.queue.empty() && s.running == 0; });
}

// Opens already read but not yet delivered count too.
int AssetSystem::PendingOpens() {
  auto& s = Sys();
  return static_cast<int>(std::count_if(s.pending.begin(), s.pending.end(), [](auto& j) { return !j->delivered; }));
}

}  // namespace engine
