/*
 * Brings the download folder in line with the server's list in two phases, each a routine spread
 * over many frames. The download phase fetches and checks the list, sorts its files into kept and
 * missing ones, saves that plan as a record and stages the missing files. The apply phase reads
 * the plan back from disk, moves the staged files into place and writes the new local list, so a
 * later run can finish it. The guard routines turn escaped exceptions into failure events,
 * childError_ carries exceptions out of child routines, and controlFlag pauses or ends the work.
 */
#include "update/UpdateManager.h"

#include <nettle/md5.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <exception>
#include <map>
#include <unordered_set>

#include "engine/core/engine.h"
#include "engine/net/UrlPolicy.h"
#include "update/Durability.h"
#include "update/Errors.h"
#include "update/FileList.h"
#include "update/FileUtility.h"
#include "update/ListSignature.h"
#include "update/Settings.h"
#include "update/TaskManager.h"
#include "update/UpdateCheckpoints.h"
#include "update/UpdateInfo.h"
#include "update/Util.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using BundleSolution::Settings;
using com::Log::plugin::log::LogSystem;

namespace {

// The unit for hashing and copying. A paused or stopped job reacts after at most one such block,
// and the frame-paced loops handle ten of them, 655360 bytes, per frame.
constexpr int kBlock = 65536;

// Listeners compare errorMessage with this text: the update command stops on it but answers other
// apply failures with a repair round, so the wording is part of the interface.
const std::string kWriteError = "write error";
const std::string kBadUpdateInfo = "bad update info";
const std::string kFileMissing = "file missing";
const std::string kFileCorrupted = "file corrupted";
const std::string kListRefused = "list refused";
// A copy on its way into the download folder; renamed over the real name once complete.
const std::string kPartExtName = ".moving";

// A file hashed on a thread: stop ends it after the current block, hold pauses it.
struct HashJob {
  // Atomic because the routine sets both flags while the hashing thread polls them.
  std::atomic<bool> stop{false};
  std::atomic<bool> hold{false};
};
// Sets stop in its destructor, so an exception or a dropped routine ends the thread as surely as a
// normal return.
struct StopOnExit {
  std::shared_ptr<HashJob> job;
  ~StopOnExit() { job->stop = true; }
};

// Gives the MD5 of the whole stream as text, or nothing when stopped, so a partial digest is never
// mistaken for a result. An exception from reading travels to the caller through the future.
std::optional<std::string> HashOnThread(engine::Stream& in, HashJob& job) {
  md5_ctx ctx;
  md5_init(&ctx);
  std::vector<uint8_t> block(kBlock);
  for (;;) {
    const int n = BundleSolution::Util::ReadFile(in, block.data(), kBlock);
    if (n <= 0) break;
    while (job.hold && !job.stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A stop also ends the hold loop above, so a paused job can be ended without being resumed
    // first.
    if (job.stop) return std::nullopt;
    md5_update(&ctx, static_cast<size_t>(n), block.data());
  }
  std::array<uint8_t, 16> digest{};
  md5_digest(&ctx, digest.size(), digest.data());
  return BundleSolution::Util::HashToString(digest);
}

// Nothing to do counts as complete: 0 of 0 gives 1 instead of a division by zero, and 3 of 4 gives
// 0.75.
float Ratio(double part, double whole) { return whole == 0 ? 1.0f : static_cast<float>(part / whole); }

}  // namespace

const char* ToString(EventId id) {
  switch (id) {
    case EventId::DownloadCheck: return "DownloadCheck";
    case EventId::DownloadUptodate: return "DownloadUptodate";
    case EventId::DownloadReady: return "DownloadReady";
    case EventId::DownloadFinished: return "DownloadFinished";
    case EventId::DownloadFailed: return "DownloadFailed";
    case EventId::ApplyCheck: return "ApplyCheck";
    case EventId::ApplyReady: return "ApplyReady";
    case EventId::ApplyFinished: return "ApplyFinished";
    case EventId::ApplyFailed: return "ApplyFailed";
    case EventId::Quit: return "Quit";
    case EventId::TransferBegin: return "TransferBegin";
    case EventId::TransferEnd: return "TransferEnd";
    case EventId::PatchBegin: return "PatchBegin";
    case EventId::PatchEnd: return "PatchEnd";
    case EventId::GenerateListsBegin: return "GenerateListsBegin";
    case EventId::GenerateListsEnd: return "GenerateListsEnd";
    case EventId::VerifyDownloadedDataBegin: return "VerifyDownloadedDataBegin";
    case EventId::VerifyDownloadedDataEnd: return "VerifyDownloadedDataEnd";
    case EventId::VerifyLocalFilesBegin: return "VerifyLocalFilesBegin";
    case EventId::VerifyLocalFilesEnd: return "VerifyLocalFilesEnd";
    case EventId::FailedRequests: return "FailedRequests";
  }
  return "Unknown";
}

// The scene object owns the component and the caller gets a plain pointer that is valid as long as
// the component is. The listener is held weakly, so somebody else must keep it alive. The list key
// comes from the run settings; a caller who wants another one sets it before starting a phase.
UpdateManager* UpdateManager::Create(engine::SceneObject* where, std::shared_ptr<FileSystem> fileSystem,
                                     std::shared_ptr<Http> http, std::weak_ptr<EventListener> eventListener) {
  auto* m = where->AddComponent<UpdateManager>();
  m->fileSystem_ = std::move(fileSystem);
  m->http_ = std::move(http);
  m->eventListener_ = std::move(eventListener);
  m->listKey = LuaFramework::RunSettings::Get("contentListKey", "");
  return m;
}

// Resets the counters, the error and the control flag of an earlier run. verifyMode, concurrent
// and listKey keep their values, so they are to be set before this call.
void UpdateManager::StartDownloadUpdate(std::string url) {
  progress = 0;
  downloadSize = bytesDownloaded = bytesTransferred = 0;
  numberOfSuccessfulRequests = numberOfFailedRequests = 0;
  errorMessage = "";
  controlFlag = ControlFlag::Continue;
  phase_ = StartRoutine(DownloadGuard(std::move(url)));
}

// Leaves the byte and request counters of the download phase as they are; only progress, the error
// and the control flag start afresh.
void UpdateManager::StartApplyUpdate() {
  progress = 0;
  controlFlag = ControlFlag::Continue;
  errorMessage = "";
  phase_ = StartRoutine(ApplyGuard());
}

// Names the updater keeps for its own files. They are handed to the check of the server's list,
// because a content file of the same name would collide with the list, the flag or the record.
std::vector<std::string> UpdateManager::ReservedNames() {
  return {Settings::listFileName, applyFileLocator_.filename, infoFileLocator_.filename,
          Utility::SignatureOf(infoFileLocator_).filename};
}

// Only the existence of the file counts. It is there from just before the first file is moved
// until the new local list is on disk.
bool UpdateManager::HasApplyFlag() { return FileExists(applyFileLocator_); }

void UpdateManager::ClearApplyFlag() {
  if (HasApplyFlag()) FileDelete(applyFileLocator_);
}

std::vector<FileItem> UpdateManager::ParseList(engine::Stream& stream) { return BundleSolution::FileList::ParseList(stream); }
std::vector<FileItem> UpdateManager::ParseList(std::string_view text) { return BundleSolution::FileList::ParseList(text); }
void UpdateManager::WriteList(engine::Stream& stream, const std::vector<FileItem>& list) {
  BundleSolution::FileList::WriteList(stream, list);
}

bool UpdateManager::FileExists(const FileLocator& f) { return fileSystem_->Exists(f.location, f.filename); }
void UpdateManager::FileDelete(const FileLocator& f) { fileSystem_->Delete(f.location, f.filename); }
int64_t UpdateManager::FileLength(const FileLocator& f) { return fileSystem_->GetLength(f.location, f.filename); }
engine::StreamPtr UpdateManager::FileOpenRead(const FileLocator& f) {
  return fileSystem_->Open(f.location, f.filename, engine::FileMode::Open, engine::FileAccess::Read);
}
engine::StreamPtr UpdateManager::FileOpenReadWrite(const FileLocator& f) {
  return fileSystem_->Open(f.location, f.filename, engine::FileMode::Open, engine::FileAccess::ReadWrite);
}
engine::StreamPtr UpdateManager::FileCreate(const FileLocator& f) {
  return fileSystem_->Open(f.location, f.filename, engine::FileMode::Create, engine::FileAccess::Write);
}
std::vector<std::string> UpdateManager::GetFiles(Location location) { return fileSystem_->GetFiles(location); }

// The locked pointer keeps the listener alive during the call; with no listener left the event is
// dropped. A listener may change controlFlag or start another phase from here, which is why
// checkpoints follow many of the events.
void UpdateManager::RaiseEvent(EventId id) {
  if (auto listener = eventListener_.lock()) listener->OnEvent(id);
}

// Quit ends the wait just as Continue does, so the code after it has to test for Quit.
engine::Until UpdateManager::HoldWhileWaiting() {
  return engine::Until([this] { return controlFlag != ControlFlag::Wait; });
}

void UpdateManager::RethrowChildError() {
  if (!childError_) return;
  // Taken out before it is thrown, so that one failure is reported once and not blamed on the next
  // child routine.
  std::exception_ptr error = std::exchange(childError_, nullptr);
  std::rethrow_exception(error);
}

// Runs work on another thread while frames go on. An exception from it is handed back through
// error instead of being thrown, so the caller picks the failure to report.
engine::Routine UpdateManager::OffFrame(std::function<void()> work, OutPara<std::exception_ptr>& error) {
  std::future<void> done = std::async(std::launch::async, std::move(work));
  // Under the virtual clock the result is due in this frame, whatever the machine's speed.
  engine::Engine* e = engine::Engine::Current();
  if (!e || !e->virtualClock()) {
    // A wait of zero seconds only asks whether the result is there, so no frame is held up.
    engine::Until ready([&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    co_await ready;
  }
  try {
    // Throws again here whatever the work threw on its thread.
    done.get();
  } catch (...) {
    error.para = std::current_exception();
  }
}

double UpdateManager::Now() const {
  engine::Engine* e = engine::Engine::Current();
  return e ? e->realtimeSinceStartup() : 0;
}

// Doubles the pause with each failure: the first waits retryDelayBase, the second twice that, the
// fourth eight times, up to retryDelayMax. The exponent is capped at 30 to keep the power bounded.
// A server's retry time can only lengthen the pause, even beyond retryDelayMax, but not past
// retryAfterMax.
double UpdateManager::RetryDelay(int failures, double retryAfter) const {
  double delay = retryDelayBase * std::pow(2.0, std::min(std::max(failures, 1) - 1, 30));
  delay = std::min(delay, retryDelayMax);
  if (retryAfter > 0) delay = std::max(delay, std::min(retryAfter, retryAfterMax));
  return delay;
}

void UpdateManager::CountFailedRequest() {
  // The event comes with the 101st failure, after which counting starts again from zero. A success
  // in HttpGet does not reset the count, so failures add up over a whole download.
  if (++numberOfFailedRequests > 100) {
    numberOfFailedRequests = 0;
    RaiseEvent(EventId::FailedRequests);
  }
}

void UpdateManager::ForgetFinishedUpdate(FileSystem& fs) {
  // While the flag exists, the record and the staged files are still needed to finish the apply,
  // so nothing is deleted.
  if (fs.Exists(applyFileLocator_.location, applyFileLocator_.filename)) return;
  const FileLocator sign = Utility::SignatureOf(infoFileLocator_);
  if (fs.Exists(infoFileLocator_.location, infoFileLocator_.filename) || fs.Exists(sign.location, sign.filename))
    Utility::DeleteObject(fs, infoFileLocator_);
  DeleteStagingFiles(fs);
}

// Staged downloads lie in the update folder and half-made copies in the download folder, each
// known by its ending. A name that consists of the ending alone is left: "a.txt.moving" goes,
// ".moving" stays.
void UpdateManager::DeleteStagingFiles(FileSystem& fs) {
  for (const auto& name : fs.GetFiles(Location::Update))
    if (name.size() > updateFileExtName.size() && name.ends_with(updateFileExtName)) fs.Delete(Location::Update, name);
  for (const auto& name : fs.GetFiles(Location::Download))
    if (name.size() > kPartExtName.size() && name.ends_with(kPartExtName)) fs.Delete(Location::Download, name);
}

void UpdateManager::DeleteStaleStagingFiles() { DeleteStagingFiles(*fileSystem_); }

// The outermost routine of the download phase. A list that cannot be parsed gets a message of its
// own, and other exceptions are reported with their text. Failures that DownloadUpdate has already
// reported end without an exception and so raise no second event.
engine::Routine UpdateManager::DownloadGuard(std::string url) {
  std::string failure;
  try {
    UPDATE_AWAIT(DownloadUpdate(std::move(url)));
  } catch (const BundleSolution::ParseError& e) {
    failure = "bad server list";
    LogSystem::ErrorT("", "The server's file list cannot be read: {0}", e.what());
  } catch (const std::exception& e) {
    failure = std::string("unexpected error: ") + e.what();
    LogSystem::ErrorT("", "The download stopped on an unexpected error: {0}", e.what());
  }
  if (!failure.empty()) {
    // Set before the event, because listeners read the message while they handle it.
    errorMessage = failure;
    RaiseEvent(EventId::DownloadFailed);
  }
}

// Reports an escaped exception and undoes nothing: the flag, the record and the files still staged
// stay for a later run.
engine::Routine UpdateManager::ApplyGuard() {
  std::string failure;
  try {
    UPDATE_AWAIT(ApplyUpdate());
  } catch (const std::exception& e) {
    failure = std::string("unexpected error: ") + e.what();
    LogSystem::ErrorT("", "Applying the update stopped on an unexpected error: {0}", e.what());
  }
  if (!failure.empty()) {
    errorMessage = failure;
    RaiseEvent(EventId::ApplyFailed);
  }
}

// Leaves hash empty when the phase is told to quit, so callers test for a quit before they judge
// the result. Errors from opening or reading go to childError_.
engine::Routine UpdateManager::GetFileHashString(FileLocator file, OutPara<std::optional<std::string>>& hash) {
  try {
    hash.para.reset();
    engine::StreamPtr in = FileOpenRead(file);
    engine::Engine* e = engine::Engine::Current();
    if (!e || !e->virtualClock()) {
      // In real time the file is hashed on a thread at full speed; the routine checks the control
      // flag once a frame. (Under the virtual clock the paced loop below keeps frames repeatable.)
      auto job = std::make_shared<HashJob>();
      // Shared with the thread, which may still be reading when this routine is dropped.
      std::shared_ptr<engine::Stream> stream(std::move(in));
      std::future<std::optional<std::string>> result = std::async(std::launch::async, [stream, job] {
        return HashOnThread(*stream, *job);
      });
      // Declared after the future so it goes first: a routine that is dropped mid-hash stops the
      // thread after its current block instead of waiting for the whole file.
      StopOnExit stop{job};
      while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // Passes a pause on to the thread once per frame; without it the hash would run on while
        // the update is meant to wait.
        job->hold = controlFlag == ControlFlag::Wait;
        if (controlFlag == ControlFlag::Quit) {
          job->stop = true;
          // The thread must be done with the stream before it is closed. This takes one block at
          // the most, as stop is already set.
          result.wait();
          stream->Close();
          co_return;
        }
        co_await engine::NextFrame();
      }
      // Also throws an error the thread met while reading, which the outer catch then stores.
      hash.para = result.get();
      stream->Close();
      co_return;
    }
    md5_ctx ctx;
    md5_init(&ctx);
    std::vector<uint8_t> block(kBlock);
    int blocks = 0;
    for (;;) {
      int n = BundleSolution::Util::ReadFile(*in, block.data(), kBlock);
      if (n <= 0) break;
      UPDATE_HOLD();
      // Tested after the hold, since the flag may have gone from Wait to Quit in the meantime.
      if (controlFlag == ControlFlag::Quit) {
        in->Close();
        co_return;
      }
      md5_update(&ctx, static_cast<size_t>(n), block.data());
      // Ten blocks per frame: a file of 1048576 bytes is 16 blocks, so it gives way once, after
      // the tenth.
      if (++blocks % 10 == 0) co_await engine::NextFrame();
    }
    std::array<uint8_t, 16> digest{};
    md5_digest(&ctx, digest.size(), digest.data());
    hash.para = BundleSolution::Util::HashToString(digest);
    in->Close();
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// Asks until there is a usable answer or the phase quits. A positive maxBytes limits the size of
// the body and also makes 404, 410 and an oversized body final answers, which the caller has to
// test for with IsError. Without it each error is retried, a 404 included.
engine::Routine UpdateManager::HttpGet(std::string url, OutPara<HttpRequestPtr>& request, int64_t maxBytes) {
  try {
    request.para.reset();
    HttpRequestPtr r;
    int failures = 0;
    for (;;) {
      // Stands at the head of the loop so that a quit during the retry pause ends the routine
      // before another request goes out.
      UPDATE_CHECKPOINT_END();
      r = maxBytes > 0 ? http_->GetCapped(url, maxBytes) : http_->Get(url);
      UPDATE_AWAIT(r->Send());
      if (r->IsError() && maxBytes > 0 && (r->StatusCode() == 404 || r->StatusCode() == 410 || r->TooLarge())) {
        // An answer, not an outage: asking again would get the same.
        request.para = std::move(r);
        co_return;
      }
      if (r->IsError()) {
        // Stored before the failure is counted, because the FailedRequests listener reads it.
        lastRequestError = r->ErrorMessage();
        LogSystem::WarnT("", "{0}", lastRequestError);
        CountFailedRequest();
        // Asked again after a growing pause, so a short outage does not use up the failures.
        const double due = Now() + RetryDelay(++failures, r->RetryAfter());
        // Quit cuts the pause short, so a long retry time does not delay the end of the phase.
        engine::Until pause([this, due] { return Now() >= due || controlFlag == ControlFlag::Quit; });
        co_await pause;
        continue;
      }
      ++numberOfSuccessfulRequests;
      request.para = std::move(r);
      co_return;
    }
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// Decides whether the list may be used, in a fixed order: the key, the fetched signature, its
// match with the list, then its age. A refusal is given as text in refusal; otherwise accepted
// holds the note of this list for the caller to save. Nothing is written here.
engine::Routine UpdateManager::CheckListSignature(std::string url, std::string list, OutPara<std::string>& refusal,
                                                  OutPara<std::string>& accepted) {
  using BundleSolution::AcceptedList;
  using BundleSolution::ListSignature;
  try {
    refusal.para.clear();
    accepted.para.clear();
    BundleSolution::ListKey key{};
    try {
      key = BundleSolution::ListKeys::ParsePublicKey(listKey);
    } catch (const BundleSolution::ListSignatureError& e) {
      // A broken setting must not quietly turn the check off.
      refusal.para = std::string("the configured list key (contentListKey) is not a public key: ") + e.what();
      co_return;
    }
    const std::string sigUrl = url + "/" + ListSignature::fileName;
    OutPara<HttpRequestPtr> sigRequest;
    // One byte over the cap, so that an oversized file shows as such.
    UPDATE_AWAIT(HttpGet(sigUrl, sigRequest, static_cast<int64_t>(ListSignature::kMaxBytes) + 1));
    if (!sigRequest.para) {
      // Only a quit leaves no answer (the caller's checkpoint ends the phase); never a pass.
      refusal.para = "its signature was not fetched";
      co_return;
    }
    const HttpRequest& answer = *sigRequest.para;
    // Only final answers arrive as errors here, that is 404, 410 or a body over the limit; HttpGet
    // has retried the others itself.
    if (answer.IsError()) {
      refusal.para = answer.TooLarge() ? "its signature " + ListSignature::fileName + " is larger than " +
                                             std::to_string(ListSignature::kMaxBytes) + " bytes"
                                       : "the server has no signature " + ListSignature::fileName + " (HTTP " +
                                             std::to_string(answer.StatusCode()) + ") and a list key is configured";
      co_return;
    }
    ListSignature signature;
    try {
      const std::span<const uint8_t> body = answer.Data();
      signature = ListSignature::Parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (const BundleSolution::ListSignatureError& e) {
      refusal.para = "its signature " + ListSignature::fileName + " cannot be read: " + e.what();
      co_return;
    }
    // Checked against the text exactly as it was fetched, since a list parsed and written again
    // might differ in its bytes.
    if (!signature.Verify(key, list)) {
      refusal.para = "its signature does not match: the list was altered or signed with another key";
      co_return;
    }
    std::optional<AcceptedList> last;
    // On a first run there is no such file, and a list with a matching signature is taken whatever
    // its age.
    if (FileExists(acceptedListLocator_)) {
      engine::StreamPtr in = FileOpenRead(acceptedListLocator_);
      // The read is bounded, so a file that has grown beyond the limit is not loaded whole. The
      // text is then cut to the bytes really read, and a negative result counts as none.
      std::string text(ListSignature::kMaxBytes + 1, '\0');
      text.resize(static_cast<size_t>(std::max(0, BundleSolution::Util::ReadFile(*in, reinterpret_cast<uint8_t*>(text.data()),
                                                                             static_cast<int>(text.size())))));
      in->Close();
      last = AcceptedList::Parse(text);
      // Only this client writes it; a damaged copy must not lock the update out for good.
      if (!last) LogSystem::WarnT("", "{0} is damaged; the list's age is not checked this once", acceptedListLocator_.filename);
    }
    // Compared only after the signature has matched, so the version and build time come from a
    // signature that fits this list.
    if (last && last->IsNewerThan(signature)) {
      refusal.para = "it is older than the list last accepted (version " + signature.version + " built " +
                     BundleSolution::FormatUtc(signature.builtAt) + "; last accepted version " + last->version +
                     " built " + BundleSolution::FormatUtc(last->builtAt) + "): a replayed or rolled-back list";
      co_return;
    }
    // Handed back instead of saved, because the list itself still has to be parsed and checked by
    // the caller.
    accepted.para = AcceptedList{signature.version, signature.builtAt}.ToText();
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// Collects what is present locally: the shipped list as written, and the downloaded files either
// from their list or by hashing them. Strict mode hashes the downloaded files and does not look at
// their list. completed turns true only at the very end, so a quit on the way leaves it false.
engine::Routine UpdateManager::GenerateLists(OutPara<std::vector<FileItem>>& initialList,
                                             OutPara<std::vector<FileItem>>& downloadList, OutPara<bool>& completed) {
  try {
    completed.para = false;
    progress = 0;
    RaiseEvent(EventId::GenerateListsBegin);
    // A local list that cannot be read is no fault of the server: the shipped one counts as
    // empty (everything is fetched), the downloaded one is set aside and rebuilt by hashing.
    auto readLocal = [this](const FileLocator& list, std::vector<FileItem>& items) {
      try {
        items = ParseList(*FileOpenRead(list));
        return true;
      } catch (const std::exception& e) {
        items.clear();
        LogSystem::WarnT("", "The local list {0}/{1} cannot be read: {2}", ToString(list.location), list.filename, e.what());
        return false;
      }
    };
    const FileLocator initial(Location::Initial, Settings::listFileName);
    if (FileExists(initial) && !readLocal(initial, initialList.para))
      LogSystem::WarnT("", "{0}", "Nothing shipped is kept: every file of the server's list is compared with the downloaded ones");
    bool rebuild = verifyMode == VerifyMode::Strict;
    const FileLocator download(Location::Download, Settings::listFileName);
    // In relaxed mode a missing list does not start a rebuild: downloadList stays empty, and files
    // that are not shipped are fetched. Only a list that exists but cannot be read leads to
    // hashing.
    if (!rebuild && FileExists(download) && !readLocal(download, downloadList.para)) {
      const std::string aside = Settings::listFileName + ".bad";
      try {
        // When the bad list cannot be renamed it is deleted. If that fails too, the warning below
        // is all that happens, as the rebuild does not depend on it.
        if (!fileSystem_->Rename(download.location, download.filename, download.location, aside)) FileDelete(download);
        LogSystem::WarnT("", "Set the bad list aside as {0}/{1}; the local state is rebuilt from the files present",
                         ToString(download.location), aside);
      } catch (const std::exception& e) {
        LogSystem::WarnT("", "Cannot set the bad list aside ({0}); the local state is rebuilt from the files present", e.what());
      }
      rebuild = true;
    }
    if (rebuild) {
      std::vector<std::string> files = GetFiles(Location::Download);
      // The list and its set-aside copy are bookkeeping, not content, so they must not appear as
      // downloaded files.
      files.erase(std::remove(files.begin(), files.end(), Settings::listFileName), files.end());
      files.erase(std::remove(files.begin(), files.end(), Settings::listFileName + ".bad"), files.end());
      for (size_t i = 0; i < files.size(); ++i) {
        const FileLocator file(Location::Download, files[i]);
        const int64_t length = FileLength(file);
        OutPara<std::optional<std::string>> hash;
        UPDATE_AWAIT(GetFileHashString(file, hash));
        UPDATE_CHECKPOINT_END();
        downloadList.para.emplace_back(files[i], length, hash.para.value_or(""));
        progress = Ratio(static_cast<double>(i + 1), static_cast<double>(files.size()));
        co_await engine::NextFrame();
      }
    }
    progress = 1;
    RaiseEvent(EventId::GenerateListsEnd);
    completed.para = true;
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// Counts how many staged files from the start of the list are intact, and stops at the first that
// is missing, of another size or of another hash. With five files and a bad third one, count is 2
// and the transfer goes on from index 2, even if the last two are good.
engine::Routine UpdateManager::VerifyDownloadedDataFiles(std::vector<FileItem> downloadList, OutPara<int>& count,
                                                         OutPara<int64_t>& size) {
  try {
    progress = 0;
    RaiseEvent(EventId::VerifyDownloadedDataBegin);
    count.para = 0;
    size.para = 0;
    std::exception_ptr error;
    for (size_t i = 0; i < downloadList.size(); ++i) {
      const FileItem& item = downloadList[i];
      const FileLocator staging(Location::Update, item.name + updateFileExtName);
      // The size is compared first, so a half-written file is told apart without hashing it.
      if (!FileExists(staging) || FileLength(staging) != item.size) break;
      OutPara<std::optional<std::string>> hash;
      try {
        UPDATE_AWAIT(GetFileHashString(staging, hash));
      } catch (...) {
        // Kept until the end event has been raised, so a listener that saw the begin event sees
        // its counterpart even when reading fails.
        error = std::current_exception();
      }
      if (error || !hash.para || *hash.para != item.hash) break;
      SyncFile(*fileSystem_, staging);  // an earlier run may have been cut off before syncing it
      size.para += item.size;
      count.para += 1;
      progress = Ratio(static_cast<double>(i + 1), static_cast<double>(downloadList.size()));
      co_await engine::NextFrame();
    }
    progress = 1;
    RaiseEvent(EventId::VerifyDownloadedDataEnd);
    if (error) std::rethrow_exception(error);
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// The whole download phase. Each early return has raised its own ending event or follows one. The
// local list is not rewritten here, so until the apply phase runs it still describes the old
// state.
engine::Routine UpdateManager::DownloadUpdate(std::string url) {
  try {
    RaiseEvent(EventId::DownloadCheck);
    UPDATE_CHECKPOINT_QUIT();

    // Only one trailing slash is dropped, so "content" and "content/" lead to the same list
    // address.
    if (!url.empty() && url.back() == '/') url.pop_back();
    OutPara<HttpRequestPtr> listRequest;
    const std::string listUrl = url + "/" + Settings::listFileName;
    UPDATE_AWAIT(HttpGet(listUrl, listRequest));
    UPDATE_CHECKPOINT_QUIT();
    // Without a size limit HttpGet returns only with a good answer or on a quit, and the
    // checkpoint above has dealt with the quit, so the request is set.
    const std::string listText = listRequest.para->Text();
    OutPara<std::string> accepted;
    if (!listKey.empty()) {
      // Nothing of the list is used before its signature is checked.
      OutPara<std::string> refusal;
      UPDATE_AWAIT(CheckListSignature(url, listText, refusal, accepted));
      UPDATE_CHECKPOINT_QUIT();
      if (!refusal.para.empty()) {
        LogSystem::ErrorT("", "Refused the server's file list {0}: {1}", engine::RedactUrl(listUrl), refusal.para);
        errorMessage = kListRefused;
        RaiseEvent(EventId::DownloadFailed);
        co_return;
      }
    }
    const std::vector<FileItem> remoteList = ParseList(listText);
    // Runs before anything is compared or fetched, so an unacceptable list has no effect on the
    // content files.
    BundleSolution::FileList::CheckServerList(remoteList, ReservedNames());
    if (!accepted.para.empty()) {
      // Kept before any file of the list is fetched: from now on no older list is taken.
      try {
        // Written and synced under another name and then renamed, so a cut-off leaves the old note
        // whole. When renaming is not possible, the note is written directly.
        const FileLocator part(Location::Update, acceptedListLocator_.filename + kPartExtName);
        Utility::WriteAllText(*fileSystem_, part, accepted.para);
        SyncFile(*fileSystem_, part);
        if (!fileSystem_->Rename(part.location, part.filename, acceptedListLocator_.location, acceptedListLocator_.filename)) {
          FileDelete(part);
          Utility::WriteAllText(*fileSystem_, acceptedListLocator_, accepted.para);
          SyncFile(*fileSystem_, acceptedListLocator_);
        }
        SyncLocation(*fileSystem_, Location::Update);
      } catch (const std::exception& e) {
        LogSystem::ErrorT("", "Cannot save {0}: {1}", acceptedListLocator_.filename, e.what());
        errorMessage = kWriteError;
        RaiseEvent(EventId::DownloadFailed);
        // Going on without the note would let a later run accept an older list, so the download
        // ends here.
        co_return;
      }
    }

    OutPara<std::vector<FileItem>> initialList, downloadList;
    OutPara<bool> built;
    UPDATE_AWAIT(GenerateLists(initialList, downloadList, built));
    UPDATE_CHECKPOINT_QUIT();

    // Classify: shipped copy first, then the downloaded one, else fetch.
    const std::unordered_set<FileItem, BundleSolution::RecordHash> initialSet(initialList.para.begin(), initialList.para.end());
    // Whole items are looked up, not names, so a file whose name is known but whose content has
    // changed counts as missing.
    const std::unordered_set<FileItem, BundleSolution::RecordHash> downloadSet(downloadList.para.begin(), downloadList.para.end());
    std::vector<FileLocator> retained;
    std::vector<FileItem> fetch;
    std::unordered_set<std::string> remoteNames;
    // For example, if A matches the shipped list, B the downloaded one and C neither, A and B are
    // retained with their locations and C is fetched. A file in both sets is kept from the shipped
    // ones.
    for (const auto& item : remoteList) {
      remoteNames.insert(item.name);
      if (initialSet.count(item)) retained.emplace_back(Location::Initial, item.name);
      else if (downloadSet.count(item)) retained.emplace_back(Location::Download, item.name);
      else fetch.push_back(item);
    }
    std::vector<std::string> removed;
    // A file taken from the shipped content needs no downloaded copy. The new local list will not
    // name that copy, so it is marked for removal.
    for (const auto& locator : retained)
      if (locator.location == Location::Initial && FileExists({Location::Download, locator.filename}))
        removed.push_back(locator.filename);
    // Files the server no longer lists go as well, among them a list set aside as ".bad". The
    // updater's own list and flag are spared.
    for (const auto& name : GetFiles(Location::Download))
      if (name != Settings::listFileName && name != applyFileLocator_.filename && !remoteNames.count(name))
        removed.push_back(name);

    if (fetch.empty() && removed.empty()) {
      // A record (or only its signature, when the cut came between the two deletions) left by an
      // apply that was cut off after its last step describes nothing to do.
      const FileLocator sign = Utility::SignatureOf(infoFileLocator_);
      if (FileExists(infoFileLocator_) || FileExists(sign)) Utility::DeleteObject(*fileSystem_, infoFileLocator_);
      DeleteStaleStagingFiles();
      RaiseEvent(EventId::DownloadUptodate);
      co_return;
    }

    // The saved record fits only when all three lists are equal, order included. The order matters
    // because the staged files are counted from the start of the fetch list.
    std::optional<UpdateInfo> saved = UpdateInfo::Load(*fileSystem_, infoFileLocator_);
    const bool matches = saved && saved->VerifyRemoteList(remoteList) && saved->VerifyRetainedList(retained) &&
                         saved->VerifyDownloadList(fetch);
    if (!matches) {
      // Saved before the first file is fetched, so an interrupted download finds its own plan
      // again on the next run.
      UpdateInfo record;
      record.SetRemoteList(remoteList);
      record.SetRetainedList(retained);
      record.SetDownloadList(fetch);
      record.SetRemovedList(removed);
      // Saved (and synced) on a thread: a busy disk must not hold up a frame.
      OutPara<std::exception_ptr> saveError;
      // The work owns what it touches: it may outlive this routine when the component goes.
      UPDATE_AWAIT(OffFrame([fs = fileSystem_, record] { UpdateInfo::Save(*fs, infoFileLocator_, record); }, saveError));
      if (saveError.para) {
        try {
          std::rethrow_exception(saveError.para);
        } catch (const std::exception& e) {
          LogSystem::ErrorT("", "Cannot save the update record: {0}", e.what());
        }
        errorMessage = kWriteError;
        RaiseEvent(EventId::DownloadFailed);
        co_return;
      }
    }

    // The total covers the whole plan, files staged by an earlier run included; those are added to
    // bytesDownloaded below.
    for (const auto& item : fetch) downloadSize += item.size;
    size_t fileIndex = 0;
    if (matches) {
      OutPara<int> count;
      OutPara<int64_t> size;
      UPDATE_AWAIT(VerifyDownloadedDataFiles(fetch, count, size));
      UPDATE_CHECKPOINT_QUIT();
      fileIndex = static_cast<size_t>(count.para);
      bytesDownloaded += size.para;
      // With three files of 10 MB and one already staged, progress starts at 10 of 30, a third.
      progress = Ratio(static_cast<double>(bytesDownloaded), static_cast<double>(downloadSize));
    } else {
      progress = 0;
    }
    // Raised once the sizes are known, so a listener can show them; the checkpoint after it lets
    // the listener pause or end the update before the transfer begins.
    RaiseEvent(EventId::DownloadReady);
    UPDATE_CHECKPOINT_QUIT();

    // Skipped when each file is already staged, and also when the update only removes files.
    if (fileIndex < fetch.size()) {
      OutPara<bool> transferred;
      UPDATE_AWAIT(Transfer(url, fetch, fileIndex, transferred));
      if (!transferred.para) co_return;  // the transfer raised its own ending event
    }
    UPDATE_CHECKPOINT_QUIT();
    // The apply phase is not started here; that is left to the listener.
    RaiseEvent(EventId::DownloadFinished);
  } catch (...) {
    childError_ = std::current_exception();
  }
}

// A quit leaves error empty just as success does, so the caller has to test for a quit before it
// takes the copy as complete.
engine::Routine UpdateManager::CopyPaced(FileLocator from, FileLocator to, OutPara<std::string>& error) {
  // 10 blocks of 65536 bytes per frame, a checkpoint before each batch; the copy is synced.
  try {
    error.para.clear();
    engine::StreamPtr source = FileOpenRead(from);
    engine::StreamPtr dest = FileCreate(to);
    std::vector<uint8_t> buffer(kBlock);
    // A source of 25 blocks takes three frames: two batches of ten, then one that copies five and
    // meets the end.
    for (bool end = false; !end;) {
      UPDATE_CHECKPOINT_END();
      for (int reads = 0; reads < 10; ++reads) {
        const int n = source->Read(buffer.data(), 0, kBlock);
        if (n <= 0) {
          end = true;
          break;
        }
        dest->Write(buffer.data(), 0, n);
      }
      co_await engine::NextFrame();
    }
    // Makes the copy durable before the caller renames it into place or deletes its source.
    SyncStream(*dest);
    dest->Close();
    source->Close();
  } catch (const std::exception& e) {
    // Reported as text and not through childError_, so the caller can remove the partial copy and
    // report a write error.
    error.para = to.filename + ": " + e.what();
  }
}

// Carries out the saved plan in an order that can be cut off at any step: flag, file moves,
// removals, new list, and only then the deletion of flag and record. On a repeat, a file already
// moved is recognised by its hash and a removed one is skipped.
engine::Routine UpdateManager::ApplyUpdate() {
  try {
    RaiseEvent(EventId::ApplyCheck);
    std::optional<UpdateInfo> record = UpdateInfo::Load(*fileSystem_, infoFileLocator_);
    UPDATE_CHECKPOINT_QUIT();
    // Only reports the failure; the code that calls it must return right after.
    auto fail = [this](const std::string& message, const std::string& detail) {
      LogSystem::ErrorT("", "Applying the update failed: {0}", detail);
      errorMessage = message;
      RaiseEvent(EventId::ApplyFailed);
    };
    if (!record) {
      fail(kBadUpdateInfo, "the update record is missing, unsigned or altered");
      co_return;
    }

    const auto& retained = record->GetRetainedList();
    // Checks the files to be kept before anything is changed, so a damaged one is found while the
    // old state is still whole. In relaxed mode they are used without a look.
    if (verifyMode == VerifyMode::Strict && !retained.empty()) {
      progress = 0;
      RaiseEvent(EventId::VerifyLocalFilesBegin);
      for (size_t i = 0; i < retained.size(); ++i) {
        const FileLocator& file = retained[i];
        if (!FileExists(file)) {
          fail(kFileMissing, file.filename + " is missing");
          co_return;
        }
        const FileItem* expected = record->FindInRemoteList(file.filename);
        OutPara<std::optional<std::string>> hash;
        UPDATE_AWAIT(GetFileHashString(file, hash));
        UPDATE_CHECKPOINT_QUIT();
        // An empty hash compares unequal to a value, so a file without a result counts as
        // corrupted too.
        if (!expected || hash.para != expected->hash) {
          fail(kFileCorrupted, file.filename + " does not match its hash");
          co_return;
        }
        progress = Ratio(static_cast<double>(i + 1), static_cast<double>(retained.size()));
        co_await engine::NextFrame();
      }
      UPDATE_CHECKPOINT_QUIT();
      progress = 1;
      RaiseEvent(EventId::VerifyLocalFilesEnd);
    }

    RaiseEvent(EventId::ApplyReady);
    UPDATE_CHECKPOINT_QUIT();

    // Staged files were synced when their download ended; the flag claims them.
    try {
      // From here on a new run resumes the apply instead of comparing lists again. The flag must
      // be on disk before the first move, as the old local list stops being true with that move.
      engine::StreamPtr flag = FileCreate(applyFileLocator_);
      SyncStream(*flag);
      flag->Close();
      SyncLocation(*fileSystem_, Location::Download);
    } catch (const std::exception& e) {
      fail(kWriteError, e.what());
      co_return;
    }
    progress = 0;
    RaiseEvent(EventId::PatchBegin);

    // Each staged file is renamed over its old version: no extra space, and a full disk or a
    // cut-off leaves every file either old or new. Where a rename is impossible the file is
    // copied into a sibling first and that is renamed into place.
    const auto& fetch = record->GetDownloadList();
    for (size_t i = 0; i < fetch.size(); ++i) {
      const FileItem& item = fetch[i];
      const FileLocator staging(Location::Update, item.name + updateFileExtName);
      const FileLocator target(Location::Download, item.name);
      // A listed file is in one of three states: still staged and to be moved, already in place
      // from an interrupted run, or lost, which ends the apply.
      if (FileExists(staging)) {
        if (verifyMode == VerifyMode::Strict) {
          OutPara<std::optional<std::string>> hash;
          UPDATE_AWAIT(GetFileHashString(staging, hash));
          UPDATE_CHECKPOINT_QUIT();
          if (hash.para != item.hash) {
            fail(kFileCorrupted, staging.filename + " does not match its hash");
            co_return;
          }
        }
        bool renamed = false;
        try {
          // A result of false means that this rename is not possible, and copying is tried
          // instead; an exception counts as a write error and ends the apply.
          renamed = fileSystem_->Rename(staging.location, staging.filename, target.location, target.filename);
        } catch (const std::exception& e) {
          fail(kWriteError, e.what());
          co_return;
        }
        if (!renamed) {
          const FileLocator part(Location::Download, item.name + kPartExtName);
          OutPara<std::string> error;
          UPDATE_AWAIT(CopyPaced(staging, part, error));
          UPDATE_CHECKPOINT_QUIT();
          // The copy is read back only in strict mode; a difference is reported as a write error
          // because the staged source has already matched.
          if (error.para.empty() && verifyMode == VerifyMode::Strict) {
            OutPara<std::optional<std::string>> hash;
            UPDATE_AWAIT(GetFileHashString(part, hash));
            UPDATE_CHECKPOINT_QUIT();
            if (hash.para != item.hash) error.para = part.filename + " differs from its staged copy after copying";
          }
          if (error.para.empty()) {
            try {
              if (!fileSystem_->Rename(part.location, part.filename, target.location, target.filename)) {
                // A file system that cannot rename at all: the old way, straight over the target.
                UPDATE_AWAIT(CopyPaced(part, target, error));
              }
            } catch (const std::exception& e) {
              error.para = e.what();
            }
          }
          UPDATE_CHECKPOINT_QUIT();  // a cut-off copy keeps its staged source
          // The part file is gone after a successful rename, but remains after a failure or a
          // direct copy over the target.
          if (FileExists(part)) FileDelete(part);
          if (!error.para.empty()) {
            fail(kWriteError, error.para);
            co_return;
          }
          // The staged file goes last, once its content is in place. After an earlier cut-off it
          // is still there, and the next run repeats the copy.
          FileDelete(staging);
        }
        progress = Ratio(static_cast<double>(i + 1), static_cast<double>(fetch.size()));
        co_await engine::NextFrame();
      } else if (FileExists(target) && FileLength(target) == item.size) {
        // Hashed in relaxed mode as well: the right length alone does not show that an earlier run
        // has moved this file, since the old one may be just as long.
        OutPara<std::optional<std::string>> hash;
        UPDATE_AWAIT(GetFileHashString(target, hash));
        UPDATE_CHECKPOINT_QUIT();
        if (hash.para == item.hash) continue;  // moved by an earlier, interrupted run
        fail(kFileMissing, item.name + " is neither staged nor in place");
        co_return;
      } else {
        fail(kFileMissing, item.name + " is neither staged nor in place");
        co_return;
      }
    }

    // Comes after the moves, so a failure among them removes nothing. The test for existence lets
    // a repeated run pass over files already deleted.
    for (const auto& name : record->GetRemovedList())
      if (FileExists({Location::Download, name})) FileDelete({Location::Download, name});

    // The local list describes the download folder only. If the server lists A, B and C and A is
    // kept from the shipped content, the new list holds B and C.
    std::unordered_set<std::string> shipped;
    for (const auto& locator : retained)
      if (locator.location == Location::Initial) shipped.insert(locator.filename);
    std::vector<FileItem> newList;
    for (const auto& item : record->GetRemoteList())
      if (!shipped.count(item.name)) newList.push_back(item);
    // Each flush waits for the device, so they get frames of their own.
    try {
      // Moved files are on the device before the list that claims them.
      SyncLocation(*fileSystem_, Location::Download);
    } catch (const std::exception& e) {
      fail(kWriteError, e.what());
      co_return;
    }
    co_await engine::NextFrame();
    {
      // Written beside the old list and renamed over it, so a full disk keeps the old one.
      const std::string text = BundleSolution::FileList::ToText(newList);
      const FileLocator list(Location::Download, Settings::listFileName);
      const FileLocator part(Location::Download, Settings::listFileName + kPartExtName);
      std::string error;
      try {
        engine::StreamPtr out = FileCreate(part);
        out->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        SyncStream(*out);
        out->Close();
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (error.empty()) co_await engine::NextFrame();
      try {
        // When the rename is not possible, the list is written straight over the old one and
        // synced there.
        if (error.empty() && !fileSystem_->Rename(part.location, part.filename, list.location, list.filename)) {
          FileDelete(part);
          Utility::WriteAllText(*fileSystem_, list, text);
          SyncFile(*fileSystem_, list);
        }
        // Makes the renamed list durable before the flag is deleted; otherwise a power cut could
        // bring the old list back with no flag left to resume from.
        if (error.empty()) SyncLocation(*fileSystem_, Location::Download);
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!error.empty()) {
        // Only the partial list is removed. Flag and record stay, so the next run goes through the
        // steps again and writes the list then.
        if (FileExists(part)) FileDelete(part);
        fail(kWriteError, error);
        co_return;
      }
    }
    co_await engine::NextFrame();

    // The flag has to go before the record. Cut off the other way round, the next run would resume
    // an apply without a record and fail; a leftover record without the flag is cleared by the
    // next download phase.
    FileDelete(applyFileLocator_);
    Utility::DeleteObject(*fileSystem_, infoFileLocator_);
    DeleteStaleStagingFiles();
    try {
      SyncLocation(*fileSystem_, Location::Download);
      SyncLocation(*fileSystem_, Location::Update);
    } catch (const std::exception& e) {
      // The new state is complete; a lost deletion only repeats a finished step on the next run.
      LogSystem::WarnT("", "Could not sync the content folders: {0}", e.what());
    }
    progress = 1;
    RaiseEvent(EventId::PatchEnd);
    UPDATE_CHECKPOINT_QUIT();
    RaiseEvent(EventId::ApplyFinished);
  } catch (...) {
    childError_ = std::current_exception();
  }
}

}  // namespace BundleSolutionSDK
