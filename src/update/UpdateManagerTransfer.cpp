// The transfer step of the download phase: every range of the files to fetch, into staging files.
// With an Http that has workers the bytes never reach the frame thread; otherwise each range is
// a task of the frame thread's queue.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "engine/core/engine.h"
#include "engine/net/UrlPolicy.h"
#include "update/Durability.h"
#include "update/MyHttpTransfer.h"
#include "update/Settings.h"
#include "update/TaskManager.h"
#include "update/UpdateCheckpoints.h"
#include "update/UpdateManager.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using BundleSolution::Settings;
using com::Log::plugin::log::LogSystem;

namespace {

const std::string kWriteError = "write error";
const std::string kFileCorrupted = "file corrupted";

float Ratio(double part, double whole) { return whole == 0 ? 1.0f : static_cast<float>(part / whole); }

}  // namespace

engine::Routine UpdateManager::Transfer(std::string url, std::vector<FileItem> fetch, size_t fileIndex,
                                        OutPara<bool>& ok) {
  try {
    ok.para = false;
    RaiseEvent(EventId::TransferBegin);
    std::vector<RangeTransfer::File> files;
    for (size_t i = fileIndex; i < fetch.size(); ++i)
      files.push_back({url + "/" + fetch[i].name, FileLocator(Location::Update, fetch[i].name + updateFileExtName),
                       fetch[i].size, fetch[i].hash});
    // Under the virtual clock outcomes are handed over at frames fixed by the schedule, not by
    // the machine's speed.
    engine::Engine* e = engine::Engine::Current();
    const bool paced = e && e->virtualClock();
    std::unique_ptr<RangeTransfer> transfer = http_->StartTransfer(fileSystem_, std::move(files), concurrent, paced);
    if (transfer) {
      UPDATE_AWAIT(TransferOnWorkers(std::move(transfer), std::move(fetch), fileIndex, ok));
    } else {
      UPDATE_AWAIT(TransferInTasks(std::move(url), std::move(fetch), fileIndex, ok));
    }
  } catch (...) {
    childError_ = std::current_exception();
  }
}

engine::Routine UpdateManager::TransferOnWorkers(std::unique_ptr<RangeTransfer> transfer, std::vector<FileItem> fetch,
                                                 size_t fileIndex, OutPara<bool>& ok) {
  try {
    ok.para = false;
    engine::Engine* e = engine::Engine::Current();
    const bool paced = e && e->virtualClock();
    auto fail = [this, &transfer](const std::string& message, const std::string& detail) {
      transfer->Cancel();
      LogSystem::ErrorT("", "Download failed: {0}", detail);
      errorMessage = message;
      RaiseEvent(EventId::DownloadFailed);
    };
    // Every range in list order; file i of the transfer is fetch[fileIndex + i].
    const size_t count = fetch.size() - fileIndex;
    for (size_t i = 0; i < count; ++i) {
      const int64_t size = fetch[fileIndex + i].size;
      if (size == 0) transfer->Queue(i, 0, 0);
      for (int64_t offset = 0; offset < size; offset += Settings::chunkSize)
        transfer->Queue(i, offset, static_cast<int32_t>(std::min<int64_t>(Settings::chunkSize, size - offset)));
    }
    struct Retry {
      double due;
      size_t file;
      int64_t offset;
      int32_t length;
    };
    std::vector<Retry> delayed;
    std::map<std::pair<size_t, int64_t>, int> failures;  // of each range, in a row
    size_t complete = 0;
    bool synced = false;
    while (!synced) {
      if (controlFlag == ControlFlag::Wait) {
        transfer->Pause(true);
        UPDATE_HOLD();
        transfer->Pause(false);
      }
      if (controlFlag == ControlFlag::Quit) {
        transfer->Cancel();
        while (!transfer->Idle()) co_await engine::NextFrame();
        RaiseEvent(EventId::Quit);
        co_return;
      }
      const double now = Now();
      for (auto it = delayed.begin(); it != delayed.end();) {
        if (it->due > now) {
          ++it;
          continue;
        }
        transfer->Queue(it->file, it->offset, it->length);
        it = delayed.erase(it);
      }
      if (paced) transfer->Allow(concurrent);
      co_await engine::NextFrame();
      // The step admitted last frame is due now: wait for it rather than for the machine.
      if (paced) transfer->WaitIdle();
      for (RangeTransfer::Result& r : transfer->Take()) {
        switch (r.outcome) {
          case RangeTransfer::Outcome::RangeWritten:
            bytesDownloaded += r.length;
            bytesTransferred += r.length;
            ++numberOfSuccessfulRequests;
            break;
          case RangeTransfer::Outcome::RangeFailed:
            lastRequestError = r.message;
            LogSystem::WarnT("", "{0}", r.message);
            CountFailedRequest();
            delayed.push_back({Now() + RetryDelay(++failures[{r.file, r.offset}], r.retryAfter), r.file, r.offset,
                               r.length});
            break;
          case RangeTransfer::Outcome::FileComplete: ++complete; break;
          case RangeTransfer::Outcome::FileCorrupted:
            fail(kFileCorrupted, r.message);
            co_return;
          case RangeTransfer::Outcome::WriteFailed:
            fail(kWriteError, r.message);
            co_return;
          case RangeTransfer::Outcome::Synced: synced = true; break;
        }
      }
      progress = Ratio(static_cast<double>(bytesDownloaded), static_cast<double>(downloadSize));
      // Synced (every staging file and their folder on the device) comes after the last file.
      if (synced && complete != count) throw std::logic_error("the transfer synced before all files were complete");
    }
    UPDATE_CHECKPOINT_QUIT();
    progress = 1;
    RaiseEvent(EventId::TransferEnd);
    ok.para = true;
  } catch (...) {
    childError_ = std::current_exception();
  }
}

engine::Routine UpdateManager::TransferInTasks(std::string url, std::vector<FileItem> fetch, size_t fileIndex,
                                               OutPara<bool>& ok) {
  try {
    ok.para = false;
    TaskManager queue(this, concurrent);
    // Failed tasks wait here until their pause is over, then go to the back of the queue.
    std::vector<std::pair<double, TaskPtr>> delayed;
    std::map<int64_t, int> failures;  // by the range's offset in the current file
    auto retryLater = [&](const TaskPtr& task, double retryAfter) {
      lastRequestError = task->errorMessage;
      const int64_t offset = std::any_cast<int64_t>(task->userData);
      delayed.emplace_back(Now() + RetryDelay(++failures[offset], retryAfter), task);
    };
    std::optional<FileLocator> unsynced;  // the last complete staging file not yet synced
    auto fail = [this](const std::string& message, const std::string& detail) {
      LogSystem::ErrorT("", "Download failed: {0}", detail);
      errorMessage = message;
      RaiseEvent(EventId::DownloadFailed);
    };
    for (size_t i = fileIndex; i < fetch.size(); ++i) {
      const FileItem item = fetch[i];
      const FileLocator staging(Location::Update, item.name + updateFileExtName);
      engine::StreamPtr file;
      try {
        file = FileCreate(staging);
      } catch (const std::exception& e) {
        fail(kWriteError, e.what());
        co_return;
      }
      const int64_t chunks = item.size / Settings::chunkSize + (item.size % Settings::chunkSize ? 1 : 0);
      int64_t queued = 0, written = 0;
      RangeHash hash(int64_t{1} << 62);
      // Writes the received chunks at their offsets; false after a write error (already reported).
      auto writeFinished = [&]() -> bool {
        for (auto& task : queue.FetchFinishedTasks()) {
          auto* request = static_cast<HttpRequestTask*>(task.get());
          const auto data = std::any_cast<HttpRequestPtr>(task->result)->Data();
          const int64_t offset = std::any_cast<int64_t>(task->userData);
          if (static_cast<int64_t>(data.size()) != request->length_) {
            // Fewer or more bytes than asked would shift the file: ask again.
            task->errorMessage = engine::RedactUrl(request->url_) + ": " + std::to_string(data.size()) +
                                 " bytes received for " + std::to_string(request->length_) + " asked at " +
                                 std::to_string(offset);
            LogSystem::WarnT("", "{0}", task->errorMessage);
            CountFailedRequest();
            retryLater(task, 0);
            continue;
          }
          try {
            if (file->Position() != offset) file->Seek(offset, engine::SeekOrigin::Begin);
            file->Write(data);
          } catch (const std::exception& e) {
            fail(kWriteError, e.what());
            return false;
          }
          hash.Add(offset, data);
          bytesDownloaded += static_cast<int64_t>(data.size());
          bytesTransferred += static_cast<int64_t>(data.size());
          ++numberOfSuccessfulRequests;
          ++written;
        }
        return true;
      };
      while (written < chunks) {
        UPDATE_HOLD();
        if (controlFlag == ControlFlag::Quit) {
          queue.cancel = true;
          while (queue.count() > 0) {
            queue.Update();
            co_await engine::NextFrame();
          }
          file.reset();
          RaiseEvent(EventId::Quit);
          co_return;
        }
        if (queue.pendingCount() < concurrent && queued < chunks) {
          const int64_t offset = queued * Settings::chunkSize;
          const auto length = static_cast<int32_t>(std::min<int64_t>(Settings::chunkSize, item.size - offset));
          auto task = std::make_shared<HttpRequestTask>(http_, url + "/" + item.name, offset, length);
          task->userData = offset;
          queue.Add(std::move(task));
          ++queued;
          continue;
        }
        if (!writeFinished()) co_return;
        for (auto& task : queue.FetchFailedTasks()) {
          LogSystem::WarnT("", "{0}", task->errorMessage);
          CountFailedRequest();
          retryLater(task, static_cast<HttpRequestTask*>(task.get())->retryAfter);
        }
        const double now = Now();
        for (auto it = delayed.begin(); it != delayed.end();) {
          if (it->first > now) {
            ++it;
            continue;
          }
          queue.Add(it->second);
          it = delayed.erase(it);
        }
        queue.Update();
        // Chunks that completed this frame are written now, so the next file's requests can
        // start before the frame ends instead of one frame later.
        if (!writeFinished()) co_return;
        progress = Ratio(static_cast<double>(bytesDownloaded), static_cast<double>(downloadSize));
        if (written >= chunks) break;
        // One frame; resumed after the frame's other routines, so requests that completed during
        // this frame are handed over and their slots refilled before the frame ends.
        co_await engine::NextFrame();
        co_await engine::EndOfFrame();
      }
      if (hash.Hex() != item.hash) {
        file.reset();
        FileDelete(staging);
        fail(kFileCorrupted, item.name + " does not match the hash of the server's list");
        co_return;
      }
      try {
        // The data goes to the device in the background; the file is synced when the next one
        // is complete, so no frame waits for a whole file to be flushed.
        file->Flush();
        StartWriteback(*file);
        file->Close();
        if (unsynced) SyncFile(*fileSystem_, *unsynced);
        unsynced = staging;
      } catch (const std::exception& e) {
        fail(kWriteError, e.what());
        co_return;
      }
    }
    try {
      if (unsynced) SyncFile(*fileSystem_, *unsynced);
      SyncLocation(*fileSystem_, Location::Update);
    } catch (const std::exception& e) {
      fail(kWriteError, e.what());
      co_return;
    }
    UPDATE_CHECKPOINT_QUIT();
    progress = 1;
    RaiseEvent(EventId::TransferEnd);
    ok.para = true;
  } catch (...) {
    childError_ = std::current_exception();
  }
}

}  // namespace BundleSolutionSDK
