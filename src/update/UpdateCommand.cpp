/*
 * Runs one content update to its end from a blocking call. RunUpdateCommand checks the address and
 * the list key, builds a private engine with an UpdateManager in it, starts either the download or
 * an interrupted apply, and then ticks the engine until a result is known. CommandListener
 * receives the manager's events, prints them, chains the apply phase onto a finished download and
 * records the exit code. The loop and the listener share the done flag: the listener sets it and
 * the loop stops on it.
 */
#include "update/UpdateCommand.h"

#include <unistd.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/core/engine.h"
#include "engine/net/UrlPolicy.h"
#include "update/ListSignature.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/UpdateManager.h"

namespace BundleSolutionSDK {

namespace {

class CommandListener : public EventListener {
 public:
  // The terminal test is made on stderr because the bar is drawn there; step lines go to out, so
  // redirecting stdout alone keeps the bar.
  CommandListener(const UpdateCommandOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), tty_(options.progressBar && ::isatty(STDERR_FILENO)) {}

  // Must be set before a phase is started, since OnEvent reads the manager without a null test.
  UpdateManager* manager = nullptr;
  bool done = false;
  int exitCode = 0;

  void OnEvent(EventId id) override {
    switch (id) {
      case EventId::DownloadUptodate:
        Line("up to date");
        Finish(0);
        break;
      case EventId::DownloadReady:
        Line("to fetch: " + Megabytes(manager->downloadSize) + " MB" +
             (manager->bytesDownloaded > 0 ? " (" + Megabytes(manager->bytesDownloaded) + " MB already staged)" : ""));
        break;
      case EventId::DownloadFinished:
        Line("downloaded; applying");
        // Chosen again for the apply phase: after a repair round it stays strict even when the
        // option is off.
        manager->verifyMode = options_.strict || repaired_ ? VerifyMode::Strict : VerifyMode::Relaxed;
        manager->StartApplyUpdate();
        break;
      case EventId::DownloadFailed:
        Fail("download failed: " + manager->errorMessage);
        break;
      case EventId::ApplyFinished:
        Line("applied");
        Finish(0);
        break;
      case EventId::ApplyFailed:
        if (manager->errorMessage == "write error") {
          // Storage, not content: what is staged stays, and the next run finishes the apply.
          Fail("apply failed: write error; make room and run again to finish it");
        } else if (!repaired_) {
          // As the update flow does: check everything again, hashing the local files.
          repaired_ = true;
          Line("apply failed (" + manager->errorMessage + "); checking all files again");
          // With the flag left behind, a run cut off during the repair would make the next one
          // resume the failed apply instead of downloading.
          manager->ClearApplyFlag();
          manager->verifyMode = VerifyMode::Strict;
          manager->StartDownloadUpdate(options_.url);
        } else {
          Fail("apply failed: " + manager->errorMessage);
        }
        break;
      case EventId::FailedRequests:
        Fail("101 requests failed; the last: " +
             (manager->lastRequestError.empty() ? std::string("no answer") : manager->lastRequestError));
        // A request is otherwise retried without end, so the manager is told to quit once the
        // failure has been reported.
        manager->controlFlag = ControlFlag::Quit;
        break;
      case EventId::Quit:
        // A quit that follows a reported result, such as the one set after too many failed
        // requests, must not replace it.
        if (!done) Fail("stopped");
        break;
      case EventId::TransferBegin: Line("downloading"); break;
      case EventId::PatchBegin: Line("moving files into place"); break;
      case EventId::VerifyDownloadedDataBegin: Line("checking what an earlier run staged"); break;
      case EventId::VerifyLocalFilesBegin: Line("checking kept files"); break;
      default: break;
    }
  }

  void Progress() {
    if (!tty_ || !manager || done) return;
    const int percent = static_cast<int>(std::floor(manager->progress * 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    // Integer division rounds down, so 50% fills 15 of the 30 cells, 99% fills 29, and only 100%
    // fills the bar. Progress has to stay within 0 to 1, or one of the two string lengths below
    // would be negative.
    const int filled = percent * 30 / 100;
    err_ << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(30 - filled), ' ')
         << "] " << percent << "% " << Megabytes(manager->bytesDownloaded) << "/" << Megabytes(manager->downloadSize)
         << " MB" << std::flush;
  }

 private:
  static std::string Megabytes(int64_t bytes) {
    // Divides by 1024 * 1024, so 1572864 bytes give "1.50".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
    return text;
  }
  void Line(const std::string& text) {
    // The bar leaves the cursor at the end of its row; the line break keeps the next text off it.
    // Setting lastPercent_ to -1 then makes the bar redraw even at an unchanged percentage.
    if (tty_ && lastPercent_ >= 0) err_ << "\n";
    lastPercent_ = -1;
    out_ << text << std::endl;
  }
  void Finish(int code) {
    done = true;
    exitCode = code;
  }
  void Fail(const std::string& text) {
    // The first result stands: a later failure neither prints nor changes the exit code.
    if (done) return;
    if (tty_ && lastPercent_ >= 0) err_ << "\n";
    err_ << "pethost update: " << text << std::endl;
    Finish(1);
  }

  // Held by reference, so the options must outlive the listener.
  const UpdateCommandOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  bool tty_;
  bool repaired_ = false;
  int lastPercent_ = -1;
};

}  // namespace

int RunUpdateCommand(const UpdateCommandOptions& options, std::ostream& out, std::ostream& err,
                     engine::WebRequestDriver* driver) {
  engine::UrlVerdict verdict = engine::CheckContentUrl(options.url, options.allowPlainHttp);
  if (!verdict.allowed) {
    err << "pethost update: refused address " << engine::RedactUrl(options.url) << ": " << verdict.reason << std::endl;
    return 2;
  }
  std::string listKey = options.listKey;
  if (!listKey.empty()) {
    // A key that cannot be used is reported before anything is asked of the server.
    try {
      // The option may be a path or the key text itself; a path to a regular file is replaced by
      // what that file holds.
      if (std::filesystem::is_regular_file(listKey)) listKey = BundleSolution::ListKeys::ReadKeyFile(listKey);
      // The parsed key is dropped here; the call is made for the exception it throws on a bad key.
      BundleSolution::ListKeys::ParsePublicKey(listKey);
    } catch (const std::exception& e) {
      err << "pethost update: --list-key: " << e.what() << std::endl;
      return 1;
    }
  }
  engine::WebRequestDriver& d = driver ? *driver : engine::WebRequestDriver::Default();
  std::shared_ptr<FileSystem> fs = options.fileSystem;
  if (!fs) fs = std::make_shared<LocalFileSystem>(options.initialFolder, options.dataFolder);
  auto http = std::make_shared<MyHttp>(&d, options.allowPlainHttp);

  engine::Engine engine;
  engine.SetActiveScene(engine.CreateScene("update"));
  engine::PollWebRequestsEachFrame(engine, d);
  auto host = engine::SceneObject::Create("UpdateManager");
  // The manager keeps only a weak pointer to its listener, so this shared pointer is what keeps
  // the events arriving.
  auto listener = std::make_shared<CommandListener>(options, out, err);
  UpdateManager* manager = UpdateManager::Create(host.get(), fs, http, listener);
  listener->manager = manager;
  manager->concurrent = options.concurrent;
  // With no key given, the value that Create took from the run settings stays in force.
  if (!listKey.empty()) manager->listKey = listKey;

  if (manager->HasApplyFlag()) {
    out << "finishing an interrupted apply" << std::endl;
    // The earlier run may have stopped at any file, so each staged file is hashed before it is
    // moved.
    manager->verifyMode = VerifyMode::Strict;
    manager->StartApplyUpdate();
  } else {
    manager->verifyMode = options.strict ? VerifyMode::Strict : VerifyMode::Relaxed;
    manager->StartDownloadUpdate(options.url);
  }
  while (!listener->done) {
    engine.Tick();
    listener->Progress();
    if (!listener->done && !manager->IsBusy()) {
      // A phase that ended without an event would leave nothing to wait for.
      err << "pethost update: the update stopped without a result" << std::endl;
      return 1;
    }
    // While requests are open the loop waits on the driver, so it can go on when the network has
    // something for it.
    if (d.InFlight() > 0) {
      d.Wait(1);
    } else {
      // Ranges run on the transfer's own threads; a frame a millisecond keeps this loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return listener->exitCode;
}

}  // namespace BundleSolutionSDK
