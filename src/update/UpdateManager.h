// Brings the Download location up to a content server's file list in two resumable phases:
// download (compare, record the decision, fetch missing files in 65536-byte ranges into staging
// files) and apply (verify, move into place, delete, write the new local list).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "update/FileItem.h"
#include "update/FileSystem.h"
#include "update/Http.h"

namespace BundleSolutionSDK {

using BundleSolution::FileItem;

enum class EventId : int32_t {
  DownloadCheck = 0,
  DownloadUptodate = 1,
  DownloadReady = 2,
  DownloadFinished = 3,
  DownloadFailed = 4,
  ApplyCheck = 5,
  ApplyReady = 6,
  ApplyFinished = 7,
  ApplyFailed = 8,
  Quit = 9,
  TransferBegin = 10,
  TransferEnd = 11,
  PatchBegin = 12,
  PatchEnd = 13,
  GenerateListsBegin = 14,
  GenerateListsEnd = 15,
  VerifyDownloadedDataBegin = 16,
  VerifyDownloadedDataEnd = 17,
  VerifyLocalFilesBegin = 18,
  VerifyLocalFilesEnd = 19,
  FailedRequests = 20,
};
const char* ToString(EventId id);

enum class ControlFlag : int32_t { Continue = 0, Wait = 1, Quit = 2 };
enum class VerifyMode : int32_t { Relaxed = 0, Strict = 1 };

class UpdateManager;

class EventListener {
 public:
  virtual ~EventListener() = default;
  // Called synchronously from within the phase routine.
  virtual void OnEvent(EventId id) = 0;
};

// How a routine hands a result to the routine that awaits it.
template <class T>
struct OutPara {
  T para{};
};

class UpdateManager : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UpdateManager"; }

  static UpdateManager* Create(engine::SceneObject* where, std::shared_ptr<FileSystem> fileSystem,
                               std::shared_ptr<Http> http, std::weak_ptr<EventListener> eventListener);

  // "write error", "bad update info", "file missing", "file corrupted"; "bad server list",
  // "list refused" (a list key is set and the list's signature or age is wrong) and
  // "unexpected error: ..." for failures that end a phase with DownloadFailed / ApplyFailed.
  std::string errorMessage;
  float progress = 0;
  int64_t downloadSize = 0;
  int64_t bytesDownloaded = 0;
  int64_t bytesTransferred = 0;
  int32_t numberOfSuccessfulRequests = 0;
  int32_t numberOfFailedRequests = 0;
  ControlFlag controlFlag = ControlFlag::Continue;
  VerifyMode verifyMode = VerifyMode::Relaxed;
  int32_t concurrent = 2;
  // A failed request is asked again after retryDelayBase seconds, doubled for each failure in a
  // row up to retryDelayMax; a Retry-After from the server is honoured up to retryAfterMax. With
  // these, an outage of a minute is ridden out and 101 failures take about a minute and a half.
  double retryDelayBase = 0.1;
  double retryDelayMax = 1;
  double retryAfterMax = 60;
  // What the last failed request says went wrong (kind, status, address); "" before any.
  std::string lastRequestError;
  // The public key (64 hex digits) that server lists must be signed with; Create takes it from
  // the run setting "contentListKey". Empty: lists are taken unsigned, as before.
  std::string listKey;
  std::shared_ptr<FileSystem> fileSystem_;
  std::shared_ptr<Http> http_;
  std::weak_ptr<EventListener> eventListener_;

  // With nothing to update (the server's answer), what a finished or abandoned update left in the
  // data folder goes: the record an apply cut off between its last two steps keeps (its flag
  // already gone), and staged or partial files. Nothing is touched while an apply flag exists.
  static void ForgetFinishedUpdate(FileSystem& fs);

  static inline const FileLocator infoFileLocator_{Location::Update, "info"};
  static inline const FileLocator applyFileLocator_{Location::Download, ".apply"};
  // The version and build time of the last signed list accepted; older lists are refused.
  static inline const FileLocator acceptedListLocator_{Location::Update, "list.accepted"};
  static inline const std::string updateFileExtName = ".update";
  // Names of the update's own files, which no server list may claim.
  static std::vector<std::string> ReservedNames();

  void StartDownloadUpdate(std::string url);
  void StartApplyUpdate();
  bool HasApplyFlag();
  void ClearApplyFlag();
  // Whether a phase routine is running.
  bool IsBusy() const { return phase_.IsRunning(); }

  static std::vector<FileItem> ParseList(engine::Stream& stream);
  static std::vector<FileItem> ParseList(std::string_view text);
  static void WriteList(engine::Stream& stream, const std::vector<FileItem>& list);

  bool FileExists(const FileLocator& file);
  void FileDelete(const FileLocator& file);
  int64_t FileLength(const FileLocator& file);
  engine::StreamPtr FileOpenRead(const FileLocator& file);
  engine::StreamPtr FileOpenReadWrite(const FileLocator& file);
  engine::StreamPtr FileCreate(const FileLocator& file);
  std::vector<std::string> GetFiles(Location location);

  // The MD5 of a file in 65536-byte blocks, one frame after every 10th. hash stays empty when the
  // owner asked to quit; a read error is handed to the awaiting phase routine.
  engine::Routine GetFileHashString(FileLocator file, OutPara<std::optional<std::string>>& hash);

 private:
  void RaiseEvent(EventId id);
  engine::Until HoldWhileWaiting();
  // Each phase body runs inside a guard that turns an escaped error into the phase's failure event.
  engine::Routine DownloadGuard(std::string url);
  engine::Routine ApplyGuard();
  engine::Routine DownloadUpdate(std::string url);
  engine::Routine ApplyUpdate();
  engine::Routine Transfer(std::string url, std::vector<FileItem> fetch, size_t fileIndex, OutPara<bool>& ok);
  // Copies a file through a 65536-byte buffer, 10 blocks per frame, and syncs it; error names the
  // failure ("" when done). Ends early, with no error, when the owner asks to quit.
  engine::Routine CopyPaced(FileLocator from, FileLocator to, OutPara<std::string>& error);
  // The transfer with every range a task of the frame thread's queue, for an Http without workers.
  engine::Routine TransferInTasks(std::string url, std::vector<FileItem> fetch, size_t fileIndex, OutPara<bool>& ok);
  // The transfer with the bytes on worker threads; the frame thread keeps the accounting.
  engine::Routine TransferOnWorkers(std::unique_ptr<RangeTransfer> transfer, std::vector<FileItem> fetch,
                                    size_t fileIndex, OutPara<bool>& ok);
  // maxBytes > 0: a small file, whose missing (404, 410) or oversized answer ends the fetch with
  // that failed request instead of being asked again.
  engine::Routine HttpGet(std::string url, OutPara<HttpRequestPtr>& request, int64_t maxBytes = 0);
  // With a listKey: fetches the list's signature and checks it and the list's age. refusal says
  // why the list is not taken ("" when it is); accepted is what to store once the list is used.
  engine::Routine CheckListSignature(std::string url, std::string list, OutPara<std::string>& refusal,
                                     OutPara<std::string>& accepted);
  engine::Routine GenerateLists(OutPara<std::vector<FileItem>>& initialList, OutPara<std::vector<FileItem>>& downloadList,
                                OutPara<bool>& completed);
  engine::Routine VerifyDownloadedDataFiles(std::vector<FileItem> downloadList, OutPara<int>& count,
                                            OutPara<int64_t>& size);
  void CountFailedRequest();
  // Seconds to wait before asking a request again after its failures-th failure in a row.
  double RetryDelay(int failures, double retryAfter) const;
  double Now() const;
  // Runs blocking file work (a write with its sync) on a thread and resumes when it is done; under
  // the virtual clock it is done within the frame. An error is handed over in error.
  engine::Routine OffFrame(std::function<void()> work, OutPara<std::exception_ptr>& error);
  void RethrowChildError();
  std::exception_ptr childError_;
  // Staging files left by earlier records once the current record is done.
  void DeleteStaleStagingFiles();
  // Staged (".update") and half-moved files, wherever they were left.
  static void DeleteStagingFiles(FileSystem& fs);

  engine::RoutineHandle phase_;
};

}  // namespace BundleSolutionSDK
