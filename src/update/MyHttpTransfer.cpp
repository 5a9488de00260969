/*
 * Moves queued byte ranges from the network into staging files and checks each complete file's
 * hash. A range goes from queued_ to the network thread, which numbers and requests it, then hands
 * the body to the writer thread that owns the file; the writer writes and hashes it and posts an
 * outcome for Take(). One mutex guards the queues, counters and outcomes the threads share. A
 * change that lets work go on must wake the network thread in two ways, through changed_ and
 * through the driver, as it may be sleeping on either.
 */
#include "update/MyHttpTransfer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "update/Durability.h"
#include "update/FileUtility.h"
#include "update/MyHttp.h"
#include "update/Settings.h"
#include "update/Util.h"

namespace BundleSolutionSDK {

namespace {

// Received ranges waiting for a writer; past this the network thread asks nothing new, so a
// slow disk slows the download instead of filling memory.
constexpr int64_t kMaxBuffered = int64_t{64} << 20;
// The largest number sorts the final sync outcome behind the range outcomes taken in the same
// call.
constexpr uint64_t kSyncSequence = std::numeric_limits<uint64_t>::max();

}  // namespace

// Feeds MD5 strictly in file order. With ranges of 100 bytes arriving at 0, 200 and 100, the one
// at 200 is copied and waits; the one at 100 moves next_ to 200, and the loop then feeds the
// waiting one. After an overflow further data is ignored, since the digest will come from disk.
void RangeHash::Add(int64_t offset, std::span<const uint8_t> data) {
  if (overflow_) return;
  if (offset != next_) {
    aheadBytes_ += static_cast<int64_t>(data.size());
    if (aheadBytes_ > maxAhead_) {
      overflow_ = true;
      ahead_.clear();
      return;
    }
    ahead_.emplace(offset, std::vector<uint8_t>(data.begin(), data.end()));
    return;
  }
  Feed(data);
  for (auto it = ahead_.find(next_); it != ahead_.end(); it = ahead_.find(next_)) {
    aheadBytes_ -= static_cast<int64_t>(it->second.size());
    Feed(it->second);
    ahead_.erase(it);
  }
}

void RangeHash::Feed(std::span<const uint8_t> data) {
  md5_update(&ctx_, data.size(), data.data());
  next_ += static_cast<int64_t>(data.size());
}

// Call once, after the last byte: md5_digest also resets the context.
std::string RangeHash::Hex() {
  std::array<uint8_t, 16> digest{};
  md5_digest(&ctx_, digest.size(), digest.data());
  return BundleSolution::Util::HashToString(digest);
}

MyHttpTransfer::MyHttpTransfer(const MyHttp& http, std::shared_ptr<FileSystem> fileSystem, std::vector<File> files,
                               int concurrent, bool paced)
    : http_(http),
      fileSystem_(std::move(fileSystem)),
      files_(std::move(files)),
      states_(files_.size()),
      concurrent_(std::max(1, concurrent)),
      paced_(paced) {
  // Rounds up to whole chunks: a chunk size of 4 and a file of 10 bytes give 3. An empty file
  // counts as 1, so its single zero-length range still completes it. Ranges have to be queued in
  // these same chunks, or the written count will not meet this number.
  for (size_t i = 0; i < files_.size(); ++i) {
    const int64_t size = files_[i].size;
    states_[i].chunks = std::max<int64_t>(1, size / BundleSolution::Settings::chunkSize +
                                                 (size % BundleSolution::Settings::chunkSize ? 1 : 0));
  }
  // MD5 is the slowest stage: files are hashed on a few threads at once. Paced runs use one,
  // so writes (and a disk that fills up) happen in one repeatable order.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0, hence the floor of 2, which leaves at least one writer; 8
  // cores give 3. The vector gets its full size before a thread starts, because each thread keeps
  // a reference to its element.
  writers_ = std::vector<Writer>(paced_ ? 1 : std::min<size_t>(3, cores - 1));
  for (size_t i = 0; i < writers_.size(); ++i) writers_[i].thread = std::thread([this, i] { WriterLoop(i); });
  network_ = std::thread([this] { NetworkLoop(); });
}

// stop_ is set under the lock so that a thread about to sleep cannot miss it. The network thread
// is joined first because it still hands jobs to the writers. A write under way finishes, but jobs
// still waiting are dropped.
MyHttpTransfer::~MyHttpTransfer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (auto& w : writers_) w.wake.notify_all();
  driver_.Wakeup();
  network_.join();
  for (auto& w : writers_) w.thread.join();
}

void MyHttpTransfer::Queue(size_t file, int64_t offset, int32_t length) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queued_.empty();
    // The 0 is a placeholder; the network thread gives the sequence number when it asks for the
    // range.
    queued_.push_back({0, file, offset, length});
  }
  // The network thread only sleeps while it has nothing to ask.
  if (!wasEmpty) return;
  changed_.notify_all();
  driver_.Wakeup();
}

// Replaces the allowance instead of adding to it: Allow(2) with 1 left gives 2. It has an effect
// only in a paced run.
void MyHttpTransfer::Allow(int count) {
  {
    std::lock_guard lock(mutex_);
    allowed_ = count;
  }
  changed_.notify_all();
  driver_.Wakeup();
}

// Stops new requests only; ranges already asked for are still received and written.
void MyHttpTransfer::Pause(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  changed_.notify_all();
  driver_.Wakeup();
}

// Jobs already with a writer are still written and report as usual. The flag is not cleared again,
// so a range queued later is not asked for.
void MyHttpTransfer::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    queued_.clear();
  }
  changed_.notify_all();
  driver_.Wakeup();
}

// The caller holds mutex_. Idle means nothing is moving, not that all is done: a paused transfer,
// or a paced one with its allowance used up, is idle with ranges still queued.
bool MyHttpTransfer::IdleLocked() const {
  if (inFlight_ > 0 || writerJobs_ > 0) return false;
  if (cancelled_ || paused_ || queued_.empty()) return true;
  return paced_ && allowed_ <= 0;
}

bool MyHttpTransfer::Idle() const {
  std::lock_guard lock(mutex_);
  return IdleLocked();
}

// Counters drop only once the matching outcomes are in results_, so a Take() after this returns
// gets them all.
void MyHttpTransfer::WaitIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return IdleLocked() || stop_; });
}

// The sort must be stable: a file's final outcome has the same sequence number as its last range
// and was posted after it.
std::vector<RangeTransfer::Result> MyHttpTransfer::Take() {
  std::vector<Result> out;
  {
    std::lock_guard lock(mutex_);
    out.swap(results_);
  }
  // Outcomes come from two threads; in range order they read the same on every run.
  std::stable_sort(out.begin(), out.end(), [](const Result& a, const Result& b) { return a.sequence < b.sequence; });
  return out;
}

// Takes mutex_ itself, so it must not be called with the lock held; NetworkLoop() holds it and
// adds to results_ directly.
void MyHttpTransfer::Post(Result result) {
  std::lock_guard lock(mutex_);
  results_.push_back(std::move(result));
}

void MyHttpTransfer::NetworkLoop() {
  struct Asked {
    Range range;
    std::shared_ptr<MyHttpRequest> request;  // null for an empty file
  };
  std::vector<Asked> running;
  std::map<uint64_t, Asked> ended;  // handed on in the order they were asked
  uint64_t nextHandOver = 0;
  for (;;) {
    std::vector<Asked> toStart;
    {
      std::unique_lock lock(mutex_);
      // toStart counts towards the limit, as those requests are about to run. The buffer limit is
      // a soft one: bodies already asked for can still arrive on top of it.
      auto canAsk = [&] {
        return !cancelled_ && !paused_ && !queued_.empty() && (!paced_ || allowed_ > 0) &&
               static_cast<int>(running.size() + toStart.size()) < concurrent_ && bufferedBytes_ < kMaxBuffered;
      };
      // Sleeps only with no request to poll and none to hand over.
      if (running.empty() && ended.empty() && !stop_ && !canAsk())
        changed_.wait(lock, [&] { return stop_ || canAsk(); });
      if (stop_) break;
      while (canAsk()) {
        Range r = queued_.front();
        queued_.pop_front();
        // Numbers have no gaps, and each numbered range must end up in ended, even an empty one or
        // one that cannot start; otherwise the hand-over below would wait for it forever.
        r.sequence = nextSequence_++;
        if (paced_) --allowed_;
        ++inFlight_;
        if (r.length == 0) {
          ended.emplace(r.sequence, Asked{r, nullptr});
          continue;
        }
        toStart.push_back({r, http_.MakeRequest(files_[r.file].url, true, r.offset, r.length, driver_)});
        if (!spareBuffers_.empty()) {
          toStart.back().request->web()->SetBodyBuffer(std::move(spareBuffers_.back()));
          spareBuffers_.pop_back();
        }
      }
    }
    for (auto& a : toStart) {
      if (a.request->Start()) {
        running.push_back(std::move(a));
      } else {
        ended.emplace(a.range.sequence, std::move(a));
      }
    }
    driver_.Poll();
    bool freed = false;  // a slot is free: ask the next range before waiting on the sockets
    for (auto it = running.begin(); it != running.end();) {
      if (!it->request->web()->IsDone()) {
        ++it;
        continue;
      }
      ended.emplace(it->range.sequence, std::move(*it));
      it = running.erase(it);
      freed = true;
    }
    bool handedOver = false;
    // If range 6 ends before range 5, it stays in ended until 5 is there, then both go in one
    // turn. Writers so get their jobs in the order asked.
    while (!ended.empty() && ended.begin()->first == nextHandOver) {
      Asked a = std::move(ended.begin()->second);
      ended.erase(ended.begin());
      ++nextHandOver;
      handedOver = true;
      std::lock_guard lock(mutex_);
      // inFlight_ falls and writerJobs_ rises under one lock, so IdleLocked() cannot see a moment
      // in between when the range is counted nowhere.
      --inFlight_;
      if (cancelled_) continue;  // asked before the cancel: it ends, but nothing is written
      if (a.request && a.request->IsError()) {
        Result r;
        r.outcome = Outcome::RangeFailed;
        r.sequence = a.range.sequence;
        r.file = a.range.file;
        r.offset = a.range.offset;
        r.length = a.range.length;
        r.message = a.request->ErrorMessage();
        r.retryAfter = a.request->RetryAfter();
        results_.push_back(std::move(r));
        continue;
      }
      Job job;
      job.range = a.range;
      if (a.request) job.data = a.request->web()->TakeBody();
      bufferedBytes_ += static_cast<int64_t>(job.data.size());
      ++writerJobs_;
      Writer& writer = WriterFor(a.range.file);
      writer.jobs.push_back(std::move(job));
      writer.wake.notify_one();
    }
    if (handedOver) changed_.notify_all();
    if (!running.empty() && !freed) driver_.Wait(50);
  }
  running.clear();  // requests go before the driver they run on
}

void MyHttpTransfer::WriterLoop(size_t index) {
  Writer& me = writers_[index];
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      me.wake.wait(lock, [&] { return stop_ || !me.jobs.empty(); });
      if (stop_) return;
      job = std::move(me.jobs.front());
      me.jobs.pop_front();
    }
    const auto bytes = static_cast<int64_t>(job.data.size());
    // After the last file, everything is synced here rather than on a later frame's request.
    if (Write(job, me)) SyncAll();
    bool wakeOthers = false;
    {
      std::lock_guard lock(mutex_);
      // The network thread waits for room in the buffer, a paced frame for the step to end.
      const bool wasFull = bufferedBytes_ >= kMaxBuffered;
      bufferedBytes_ -= bytes;
      if (spareBuffers_.size() < static_cast<size_t>(4 * concurrent_)) spareBuffers_.push_back(std::move(job.data));
      --writerJobs_;
      wakeOthers = wasFull || writerJobs_ == 0;
    }
    if (wakeOthers) {
      changed_.notify_all();
      driver_.Wakeup();  // the network thread may wait on its sockets for room in the buffer
    }
  }
}

// Once a file has failed, its later ranges are dropped without an outcome, so a write error is
// reported once.
bool MyHttpTransfer::Write(Job& job, Writer& writer) {
  const Range& range = job.range;
  FileState& state = states_[range.file];
  if (state.failed) return false;
  const File& file = files_[range.file];
  auto writeFailed = [&](const std::string& message) {
    state.failed = true;
    state.stream.reset();
    Result r;
    r.outcome = Outcome::WriteFailed;
    r.sequence = range.sequence;
    r.file = range.file;
    r.message = file.staging.filename + ": " + message;
    Post(std::move(r));
  };
  try {
    if (!state.stream)
      state.stream = fileSystem_->Open(file.staging.location, file.staging.filename, engine::FileMode::Create,
                                       engine::FileAccess::Write);
    if (range.length > 0) {
      if (state.stream->Position() != range.offset) state.stream->Seek(range.offset, engine::SeekOrigin::Begin);
      state.stream->Write(std::span<const uint8_t>(job.data));
    }
  } catch (const std::exception& e) {
    writeFailed(e.what());
    return false;
  }
  // An empty file has no bytes to report and posts only its file outcome.
  if (range.length > 0) {
    state.hash.Add(range.offset, job.data);
    Result r;
    r.sequence = range.sequence;
    r.file = range.file;
    r.offset = range.offset;
    r.length = range.length;
    Post(std::move(r));
  }
  // Only ranges really written count; one that failed on the network must be queued again before
  // the file can complete.
  return ++state.written == state.chunks && Complete(range, state, writer);
}

bool MyHttpTransfer::Complete(const Range& range, FileState& state, Writer& writer) {
  bool last = false;
  const File& file = files_[range.file];
  Result r;
  r.sequence = range.sequence;
  r.file = range.file;
  try {
    state.stream->Flush();
    // The data goes to the device in the background; Finish() syncs it.
    StartWriteback(*state.stream);
    state.stream->Close();
    state.stream.reset();
    std::string hex;
    // If the first chunk is late and more than the limit piles up behind it, the closed file is
    // read back instead.
    if (state.hash.InMemory()) {
      hex = state.hash.Hex();
    } else {
      engine::StreamPtr in = fileSystem_->Open(file.staging.location, file.staging.filename, engine::FileMode::Open,
                                               engine::FileAccess::Read);
      hex = BundleSolution::Util::HashToString(Utility::Md5(*in));
    }
    if (hex != file.hash) {
      fileSystem_->Delete(file.staging.location, file.staging.filename);
      r.outcome = Outcome::FileCorrupted;
      r.message = file.staging.filename + " does not match the hash of the server's list";
    } else {
      // The writer's previous file has had its writeback running meanwhile: syncing it now is
      // quick and leaves little for the end.
      std::optional<FileLocator> previous;
      {
        // The lock is needed because SyncAll() may run on another writer's thread and reads this
        // field.
        std::lock_guard lock(mutex_);
        previous = std::exchange(writer.unsynced, file.staging);
      }
      if (previous) SyncFile(*fileSystem_, *previous);
      r.outcome = Outcome::FileComplete;
      std::lock_guard lock(mutex_);
      // Counted after the sync above, so when the last file is counted no writer is still syncing
      // an earlier one. A corrupted or failed file is not counted.
      last = ++completeFiles_ == files_.size();
    }
  } catch (const std::exception& e) {
    state.failed = true;
    r.outcome = Outcome::WriteFailed;
    r.message = file.staging.filename + ": " + e.what();
  }
  Post(std::move(r));
  return last;
}

// Runs on the writer that completed the last file and collects the one file each writer may have
// left unsynced. A failure is reported as WriteFailed under the sync sequence number.
void MyHttpTransfer::SyncAll() {
  std::vector<FileLocator> files;
  {
    std::lock_guard lock(mutex_);
    for (auto& w : writers_)
      if (w.unsynced) files.push_back(*std::exchange(w.unsynced, std::nullopt));
  }
  Result r;
  r.sequence = kSyncSequence;
  r.outcome = Outcome::Synced;
  try {
    for (const auto& f : files) SyncFile(*fileSystem_, f);
    SyncLocation(*fileSystem_, Location::Update);
  } catch (const std::exception& e) {
    r.outcome = Outcome::WriteFailed;
    r.message = e.what();
  }
  Post(std::move(r));
}

}  // namespace BundleSolutionSDK
