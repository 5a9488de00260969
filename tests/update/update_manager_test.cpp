// The update manager's two phases against a real HTTP server, with frames on the virtual clock.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "update/FileUtility.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/UpdateInfo.h"
#include "update/UpdateManager.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using testing_support::net::Fault;
using testing_support::net::FaultServer;
using updatetest::Bytes;
using updatetest::Content;
using E = EventId;

// Writes to the Update location fail once `budget` bytes have been written there: a full disk.
class FullDiskFileSystem : public LocalFileSystem {
 public:
  using LocalFileSystem::LocalFileSystem;
  int64_t budget = -1;  // -1: unlimited
  Location limited = Location::Update;

  engine::StreamPtr Open(Location location, const std::string& filename, engine::FileMode mode,
                         engine::FileAccess access) override {
    engine::StreamPtr inner = LocalFileSystem::Open(location, filename, mode, access);
    if (location != limited || access == engine::FileAccess::Read) return inner;
    return std::make_unique<Limited>(std::move(inner), *this);
  }

 private:
  class Limited : public engine::Stream {
   public:
    Limited(engine::StreamPtr inner, FullDiskFileSystem& fs) : inner_(std::move(inner)), fs_(fs) {}
    bool CanRead() const override { return inner_->CanRead(); }
    bool CanWrite() const override { return inner_->CanWrite(); }
    bool CanSeek() const override { return inner_->CanSeek(); }
    int64_t Length() const override { return inner_->Length(); }
    int64_t Position() const override { return inner_->Position(); }
    void SetPosition(int64_t v) override { inner_->SetPosition(v); }
    int Read(uint8_t* b, int o, int c) override { return inner_->Read(b, o, c); }
    void Write(const uint8_t* b, int o, int c) override {
      if (fs_.budget >= 0) {
        if (c > fs_.budget) throw engine::IOError("No space left on device");
        fs_.budget -= c;
      }
      inner_->Write(b, o, c);
    }
    int64_t Seek(int64_t o, engine::SeekOrigin s) override { return inner_->Seek(o, s); }
    void SetLength(int64_t v) override { inner_->SetLength(v); }
    void Flush() override { inner_->Flush(); }
    void Close() override { inner_->Close(); }
    bool IsClosed() const override { return inner_->IsClosed(); }

   private:
    engine::StreamPtr inner_;
    FullDiskFileSystem& fs_;
  };
};

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  // A new manager over the same folders, as a restarted process would build it.
  void Reopen() {
    if (host_) engine::DestroyImmediate(host_.get());
    fs_ = std::make_shared<FullDiskFileSystem>((dir_ / "initial").string(), (dir_ / "data").string());
    host_ = engine::SceneObject::Create("updater");
    events_ = std::make_shared<updatetest::EventRecorder>();
    manager_ = UpdateManager::Create(host_.get(), fs_, http_, events_);
  }

  void Serve(const Content& files, const std::string& list = "") {
    for (const auto& [name, bytes] : files) server_.SetFile("c/" + name, bytes);
    server_.SetFile("c/_list", list.empty() ? updatetest::ListOf(files) : list);
  }
  std::string Url() const { return server_.url() + "/c/"; }

  bool Download() {
    events_->Clear();
    manager_->StartDownloadUpdate(Url());
    return frames_.RunUntil([&] { return events_->Ended(); });
  }
  bool Apply(VerifyMode mode = VerifyMode::Relaxed) {
    events_->Clear();
    manager_->verifyMode = mode;
    manager_->StartApplyUpdate();
    return frames_.RunUntil([&] { return events_->Ended(); });
  }
  Content Downloaded() const { return updatetest::ReadFolder(dir_ / "data" / "download"); }
  Content Staged() const { return updatetest::ReadFolder(dir_ / "data" / "update"); }
  std::vector<std::string> RangesFor(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests())
      if (r.find("/c/" + name + " ") != std::string::npos) out.push_back(r);
    return out;
  }
  // The content plus its "_list", as the download folder must hold it afterwards.
  static Content WithList(Content files) {
    files["_list"] = updatetest::ListOf(files);
    return files;
  }

  updatetest::Scratch dir_;
  FaultServer server_;
  engine::WebRequestDriver driver_;
  updatetest::FrameDriver frames_{driver_};
  std::shared_ptr<MyHttp> http_ = std::make_shared<MyHttp>(&driver_, false);
  std::shared_ptr<FullDiskFileSystem> fs_;
  engine::SceneObjectPtr host_;
  std::shared_ptr<updatetest::EventRecorder> events_;
  UpdateManager* manager_ = nullptr;
};

const Content kContent = {{"a.bundle", Bytes(200000, 1)}, {"b.bundle", Bytes(65537, 2)}, {"empty.txt", ""},
                          {"c.bundle", Bytes(10, 3)}};

TEST_F(UpdateManagerTest, FetchesInRangesStagesThenAppliesAndCleansUp) {
  Serve(kContent);
  manager_->concurrent = 3;
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events, (std::vector<E>{E::DownloadCheck, E::GenerateListsBegin, E::GenerateListsEnd, E::DownloadReady,
                                             E::TransferBegin, E::TransferEnd, E::DownloadFinished}));
  EXPECT_EQ(manager_->downloadSize, 200000 + 65537 + 10);
  EXPECT_EQ(manager_->bytesDownloaded, manager_->downloadSize);
  EXPECT_FLOAT_EQ(manager_->progress, 1.0f);
  auto ranges = RangesFor("b.bundle");
  std::sort(ranges.begin(), ranges.end());  // the server logs them in arrival order
  EXPECT_EQ(ranges, (std::vector<std::string>{"GET /c/b.bundle bytes=0-65535 -> none",
                                              "GET /c/b.bundle bytes=65536-65536 -> none"}));
  EXPECT_TRUE(RangesFor("empty.txt").empty());  // an empty file needs no request
  EXPECT_TRUE(Downloaded().empty());            // only staging files so far
  Content staged = Staged();
  EXPECT_EQ(staged["b.bundle.update"], kContent.at("b.bundle"));
  EXPECT_EQ(staged.count("empty.txt.update"), 1u);
  EXPECT_TRUE(staged.count("info") && staged.count("info.sign"));

  ASSERT_TRUE(Apply());
  EXPECT_EQ(events_->events, (std::vector<E>{E::ApplyCheck, E::ApplyReady, E::PatchBegin, E::PatchEnd, E::ApplyFinished}));
  EXPECT_EQ(Downloaded(), WithList(kContent));
  EXPECT_TRUE(Staged().empty());
}

TEST_F(UpdateManagerTest, AServerListEqualToTheShippedOneIsUpToDateAndWritesNothing) {
  updatetest::WriteContent(dir_ / "initial", kContent);
  Serve(kContent);
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadUptodate));
  EXPECT_FALSE(events_->Saw(E::DownloadReady));
  EXPECT_EQ(server_.RequestCount(), 1);  // the list only
  EXPECT_TRUE(Downloaded().empty());
  EXPECT_TRUE(Staged().empty());
}

TEST_F(UpdateManagerTest, KeepsShippedCopiesDropsUnlistedFilesButNeverTheList) {
  Content shipped = {{"a.bundle", kContent.at("a.bundle")}};
  updatetest::WriteContent(dir_ / "initial", shipped);
  // An earlier update left a copy of the shipped file and a file the server no longer lists.
  Content old = {{"a.bundle", kContent.at("a.bundle")}, {"gone.bundle", "old"}};
  updatetest::WriteContent(dir_ / "data" / "download", old);
  Content now = {{"a.bundle", kContent.at("a.bundle")}, {"new.bundle", Bytes(5000, 9)}};
  Serve(now);
  ASSERT_TRUE(Download());
  ASSERT_TRUE(events_->Saw(E::DownloadFinished));
  EXPECT_TRUE(RangesFor("a.bundle").empty());
  auto record = UpdateInfo::Load(*fs_, UpdateManager::infoFileLocator_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetRetainedList(), (std::vector<FileLocator>{{Location::Initial, "a.bundle"}}));
  EXPECT_EQ(record->GetRemovedList(), (std::vector<std::string>{"a.bundle", "gone.bundle"}));
  ASSERT_TRUE(Apply());
  ASSERT_TRUE(events_->Saw(E::ApplyFinished));
  // The list names only what lies in the download folder.
  EXPECT_EQ(Downloaded(), WithList({{"new.bundle", now.at("new.bundle")}}));
}

TEST_F(UpdateManagerTest, ARestartedDownloadCountsCompleteStagedFilesAndFetchesTheRest) {
  Content five;
  for (int i = 1; i <= 5; ++i) five["f" + std::to_string(i)] = Bytes(70000 + i, 10 + i);
  Serve(five);
  ASSERT_TRUE(Download());
  // As if the first run had been stopped after two files.
  for (int i = 3; i <= 5; ++i) fs::remove(dir_ / "data" / "update" / ("f" + std::to_string(i) + ".update"));
  const int before = server_.RequestCount();
  Reopen();
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::VerifyDownloadedDataBegin) && events_->Saw(E::VerifyDownloadedDataEnd));
  EXPECT_EQ(manager_->bytesTransferred, 70003 + 70004 + 70005);
  EXPECT_EQ(manager_->bytesDownloaded, manager_->downloadSize);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "f" + std::to_string(i);
    int requests = 0;
    for (size_t r = static_cast<size_t>(before); r < server_.Requests().size(); ++r)
      requests += server_.Requests()[r].find("/c/" + name + " ") != std::string::npos;
    EXPECT_EQ(requests, i <= 2 ? 0 : 2) << name;
  }
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Downloaded(), WithList(five));
}

TEST_F(UpdateManagerTest, WaitHoldsAfterReadyAndContinueResumesOnTheNextFrame) {
  Serve(kContent);
  events_->react = [&](E id) {
    if (id == E::DownloadReady) manager_->controlFlag = ControlFlag::Wait;
  };
  manager_->StartDownloadUpdate(Url());
  ASSERT_TRUE(frames_.RunUntil([&] { return events_->Saw(E::DownloadReady); }));
  for (int i = 0; i < 30; ++i) frames_.Frame();
  EXPECT_FALSE(events_->Saw(E::TransferBegin));
  const int requests = server_.RequestCount();
  manager_->controlFlag = ControlFlag::Continue;
  frames_.Frame();
  EXPECT_TRUE(events_->Saw(E::TransferBegin));
  EXPECT_TRUE(frames_.RunUntil([&] { return server_.RequestCount() > requests; }, 3));
  ASSERT_TRUE(frames_.RunUntil([&] { return events_->Ended(); }));
  EXPECT_TRUE(events_->Saw(E::DownloadFinished));
}

TEST_F(UpdateManagerTest, QuitDuringTheTransferLetsRequestsEndAndRaisesQuit) {
  Serve({{"big", Bytes(20 * 65536, 4)}});
  int chunksSeen = 0;
  manager_->StartDownloadUpdate(Url());
  ASSERT_TRUE(frames_.RunUntil([&] { return (chunksSeen = static_cast<int>(manager_->bytesDownloaded / 65536)) >= 2; }));
  manager_->controlFlag = ControlFlag::Quit;
  ASSERT_TRUE(frames_.RunUntil([&] { return events_->Ended(); }));
  EXPECT_EQ(events_->events.back(), E::Quit);
  EXPECT_EQ(driver_.InFlight(), 0);
  EXPECT_LT(manager_->bytesDownloaded, 20 * 65536);
}

TEST_F(UpdateManagerTest, CorruptStagingFileMovesInRelaxedModeAndFailsInStrictMode) {
  Serve(kContent);
  ASSERT_TRUE(Download());
  std::string bad = kContent.at("a.bundle");
  bad[100] ^= 1;
  updatetest::WriteFile(dir_ / "data" / "update" / "a.bundle.update", bad);
  ASSERT_TRUE(Apply(VerifyMode::Strict));
  EXPECT_TRUE(events_->Saw(E::ApplyFailed));
  EXPECT_EQ(manager_->errorMessage, "file corrupted");
  ASSERT_TRUE(Apply(VerifyMode::Relaxed));
  EXPECT_TRUE(events_->Saw(E::ApplyFinished));
  EXPECT_EQ(Downloaded()["a.bundle"], bad);
}

TEST_F(UpdateManagerTest, AnApplyCutOffHalfwayIsCompletedByTheNextRun) {
  Content five;
  for (int i = 1; i <= 5; ++i) five["f" + std::to_string(i)] = Bytes(300000, 20 + i);
  Serve(five);
  ASSERT_TRUE(Download());
  events_->Clear();
  manager_->StartApplyUpdate();
  ASSERT_TRUE(frames_.RunUntil([&] { return Staged().size() <= 2 + 2; }));  // three of five moved
  Reopen();  // the old manager is gone mid-phase, as after a kill
  ASSERT_TRUE(manager_->HasApplyFlag());
  ASSERT_TRUE(Apply(VerifyMode::Strict));
  EXPECT_TRUE(events_->Saw(E::ApplyFinished)) << manager_->errorMessage;
  EXPECT_EQ(Downloaded(), WithList(five));
  EXPECT_TRUE(Staged().empty());
}

TEST_F(UpdateManagerTest, AMissingOrTamperedRecordIsBadUpdateInfo) {
  Serve(kContent);
  ASSERT_TRUE(Download());
  const fs::path info = dir_ / "data" / "update" / "info";
  std::string bytes = updatetest::ReadFile(info);
  for (auto tamper : {std::function<void()>([&] { updatetest::WriteFile(info, bytes + "x"); }),
                      std::function<void()>([&] { updatetest::WriteFile(info.string() + ".sign", "short"); }),
                      std::function<void()>([&] { fs::remove(info); })}) {
    tamper();
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(events_->Saw(E::ApplyFailed));
    EXPECT_EQ(manager_->errorMessage, "bad update info");
    EXPECT_TRUE(Downloaded().empty());
  }
}

TEST_F(UpdateManagerTest, AStrictApplyFindsAMissingKeptFile) {
  updatetest::WriteContent(dir_ / "data" / "download", {{"kept", "kept bytes"}});
  Serve({{"kept", "kept bytes"}, {"new", "new bytes"}});
  ASSERT_TRUE(Download());
  fs::remove(dir_ / "data" / "download" / "kept");
  ASSERT_TRUE(Apply(VerifyMode::Strict));
  EXPECT_TRUE(events_->Saw(E::VerifyLocalFilesBegin));
  EXPECT_EQ(manager_->errorMessage, "file missing");
}

TEST_F(UpdateManagerTest, AMalformedServerListEndsTheDownloadWithAnEvent) {
  Serve(kContent, "a.bundle/12/0123\r\nno slashes here\r\n");
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::DownloadFailed);
  EXPECT_EQ(manager_->errorMessage, "bad server list");
  EXPECT_TRUE(Staged().empty());
}

TEST_F(UpdateManagerTest, MisbehavingServersAreRetriedAndNeverCorruptTheFiles) {
  Serve(kContent);
  server_.SetFault(Fault::IgnoreRange, 2, "c/a.bundle");
  server_.SetFault(Fault::Truncate, 2, "c/b.bundle");
  server_.SetFault(Fault::DropMidBody, 1, "c/c.bundle");
  server_.SetFault(Fault::Status500, 3, "c/_list");
  ASSERT_TRUE(Download());
  ASSERT_TRUE(events_->Saw(E::DownloadFinished)) << manager_->errorMessage;
  EXPECT_EQ(manager_->numberOfFailedRequests, 3 + 2 + 2 + 1);
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Downloaded(), WithList(kContent));
}

TEST_F(UpdateManagerTest, EveryHundredAndFirstFailureRaisesFailedRequests) {
  Serve(kContent);
  server_.SetFault(Fault::Status500, -1, "c/_list");
  manager_->retryDelayMax = 0.05;  // 202 failures at the full pause would take minutes
  int raised = 0;
  events_->react = [&](E id) {
    if (id == E::FailedRequests && ++raised == 2) manager_->controlFlag = ControlFlag::Quit;
  };
  ASSERT_TRUE(Download());
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(server_.RequestCount(), 202);
  EXPECT_EQ(events_->events.back(), E::Quit);
}

TEST_F(UpdateManagerTest, AFileThatDoesNotMatchItsListedHashFailsTheDownload) {
  Serve(kContent);
  std::string other = kContent.at("b.bundle");
  other[0] ^= 1;
  server_.SetFile("c/b.bundle", other);  // the list still names the original
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::DownloadFailed);
  EXPECT_EQ(manager_->errorMessage, "file corrupted");
  EXPECT_EQ(Staged().count("b.bundle.update"), 0u);
  EXPECT_TRUE(Downloaded().empty());
}

TEST_F(UpdateManagerTest, AFullDiskIsAWriteErrorAndARetryResumesWhereItStopped) {
  // Files in list order: a.bundle (200000), b.bundle (65537), c.bundle, empty.txt.
  Serve(kContent);
  fs_->budget = 200000 + 1000;  // the record and a.bundle fit, b.bundle does not
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::DownloadFailed);
  EXPECT_EQ(manager_->errorMessage, "write error");
  EXPECT_TRUE(Downloaded().empty());
  fs_->budget = -1;  // space freed
  const int before = server_.RequestCount();
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadFinished));
  for (size_t r = static_cast<size_t>(before); r < server_.Requests().size(); ++r)
    EXPECT_EQ(server_.Requests()[r].find("/c/a.bundle "), std::string::npos) << "a.bundle was complete";
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Downloaded(), WithList(kContent));
}

TEST_F(UpdateManagerTest, AWriteFailureWhileApplyingIsAWriteError) {
  Serve(kContent);
  ASSERT_TRUE(Download());
  fs_->limited = Location::Download;
  fs_->budget = 1000;
  ASSERT_TRUE(Apply());
  EXPECT_EQ(events_->events.back(), E::ApplyFailed);
  EXPECT_EQ(manager_->errorMessage, "write error");
  EXPECT_TRUE(manager_->HasApplyFlag());
}

}  // namespace
