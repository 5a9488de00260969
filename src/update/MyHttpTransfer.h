// Range transfers on worker threads: one thread keeps the requests in flight on a driver of its
// own, writer threads put each range into its staging file and hash the files, and the frame
// thread only collects outcomes. Bytes never cross the frame thread.
#pragma once

#include <nettle/md5.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/stream.h"
#include "engine/net/WebRequest.h"
#include "update/Http.h"

namespace BundleSolutionSDK {

class MyHttp;

// MD5 over the bytes of a file received in ranges that may complete in any order: ranges ahead of
// the contiguous prefix wait in memory up to a limit, beyond which the file is hashed from disk
// once complete.
class RangeHash {
 public:
  explicit RangeHash(int64_t maxAhead = int64_t{32} << 20) : maxAhead_(maxAhead) { md5_init(&ctx_); }
  void Add(int64_t offset, std::span<const uint8_t> data);
  // False when the ranges ahead outgrew the limit: the digest must come from the file itself.
  bool InMemory() const { return !overflow_; }
  std::string Hex();

 private:
  void Feed(std::span<const uint8_t> data);
  md5_ctx ctx_;
  int64_t next_ = 0;
  int64_t aheadBytes_ = 0;
  int64_t maxAhead_;
  bool overflow_ = false;
  std::map<int64_t, std::vector<uint8_t>> ahead_;
};

class MyHttpTransfer : public RangeTransfer {
 public:
  // paced: one writer thread and ranges only as Allow() admits them, so outcomes repeat exactly.
  MyHttpTransfer(const MyHttp& http, std::shared_ptr<FileSystem> fileSystem, std::vector<File> files, int concurrent,
                 bool paced);
  ~MyHttpTransfer() override;

  void Queue(size_t file, int64_t offset, int32_t length) override;
  void Allow(int count) override;
  void Pause(bool paused) override;
  void Cancel() override;
  bool Idle() const override;
  void WaitIdle() override;
  std::vector<Result> Take() override;

 private:
  struct Range {
    uint64_t sequence = 0;
    size_t file = 0;
    int64_t offset = 0;
    int32_t length = 0;
  };
  struct Job {
    Range range;
    std::vector<uint8_t> data;
  };
  struct Writer {
    std::thread thread;
    std::deque<Job> jobs;
    std::condition_variable wake;  // a job came, or the transfer ends
    std::optional<FileLocator> unsynced;  // its last complete file (guarded by mutex_)
  };
  // Touched only by the writer thread the file belongs to.
  struct FileState {
    engine::StreamPtr stream;
    int64_t chunks = 0;
    int64_t written = 0;
    RangeHash hash;
    bool failed = false;
  };

  void NetworkLoop();
  void WriterLoop(size_t index);
  // True when the job completed the last file.
  bool Write(Job& job, Writer& writer);
  bool Complete(const Range& range, FileState& state, Writer& writer);
  void SyncAll();
  void Post(Result result);
  bool IdleLocked() const;
  Writer& WriterFor(size_t file) { return writers_[file % writers_.size()]; }

  const MyHttp& http_;
  std::shared_ptr<FileSystem> fileSystem_;
  std::vector<File> files_;
  std::vector<FileState> states_;
  const int concurrent_;
  const bool paced_;
  engine::WebRequestDriver driver_;  // polled by the network thread only

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Range> queued_;
  uint64_t nextSequence_ = 0;
  int allowed_ = 0;
  bool paused_ = false;
  bool cancelled_ = false;
  bool stop_ = false;
  int inFlight_ = 0;        // asked and not yet handed to a writer
  int writerJobs_ = 0;      // handed to a writer and not yet done
  int64_t bufferedBytes_ = 0;
  std::vector<Result> results_;
  std::vector<std::vector<uint8_t>> spareBuffers_;  // written ranges' storage, for the next ones
  size_t completeFiles_ = 0;  // guarded by mutex_
  std::vector<Writer> writers_;
  std::thread network_;
};

}  // namespace BundleSolutionSDK
