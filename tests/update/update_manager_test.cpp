// The update manager's two phases against a real HTTP server, with frames on the virtual clock.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "update/FileUtility.h"
#include "update/LocalFileSystem.h"
#include "update/MyHttp.h"
#include "update/UpdateInfo.h"
#include "update/UpdateManager.h"
#include "full_disk_fs.h"
#include "log_capture.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using testing_support::net::Fault;
using testing_support::net::FaultServer;
using updatetest::Bytes;
using updatetest::Content;
using E = EventId;

using updatetest::FullDiskFileSystem;

// Runs with the ranges on worker threads (true) and as tasks of the frame thread (false).
class UpdateManagerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    http_->useWorker = GetParam();
    Reopen();
  }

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

TEST_P(UpdateManagerTest, FetchesInRangesStagesThenAppliesAndCleansUp) {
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

TEST_P(UpdateManagerTest, AServerListEqualToTheShippedOneIsUpToDateAndWritesNothing) {
  updatetest::WriteContent(dir_ / "initial", kContent);
  Serve(kContent);
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadUptodate));
  EXPECT_FALSE(events_->Saw(E::DownloadReady));
  EXPECT_EQ(server_.RequestCount(), 1);  // the list only
  EXPECT_TRUE(Downloaded().empty());
  EXPECT_TRUE(Staged().empty());
}

TEST_P(UpdateManagerTest, KeepsShippedCopiesDropsUnlistedFilesButNeverTheList) {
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

TEST_P(UpdateManagerTest, ARestartedDownloadCountsCompleteStagedFilesAndFetchesTheRest) {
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

TEST_P(UpdateManagerTest, WaitHoldsAfterReadyAndContinueResumesOnTheNextFrame) {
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
  // Ranges are on the wire (the frame thread's driver) or already answered (either way).
  EXPECT_TRUE(frames_.RunUntil([&] { return driver_.InFlight() > 0 || server_.RequestCount() > requests; }, 60));
  ASSERT_TRUE(frames_.RunUntil([&] { return events_->Ended(); }));
  EXPECT_TRUE(events_->Saw(E::DownloadFinished));
}

TEST_P(UpdateManagerTest, QuitDuringTheTransferLetsRequestsEndAndRaisesQuit) {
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

TEST_P(UpdateManagerTest, CorruptStagingFileMovesInRelaxedModeAndFailsInStrictMode) {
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

TEST_P(UpdateManagerTest, AnApplyCutOffHalfwayIsCompletedByTheNextRun) {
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

TEST_P(UpdateManagerTest, AMissingOrTamperedRecordIsBadUpdateInfo) {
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

TEST_P(UpdateManagerTest, AStrictApplyFindsAMissingKeptFile) {
  updatetest::WriteContent(dir_ / "data" / "download", {{"kept", "kept bytes"}});
  Serve({{"kept", "kept bytes"}, {"new", "new bytes"}});
  ASSERT_TRUE(Download());
  fs::remove(dir_ / "data" / "download" / "kept");
  ASSERT_TRUE(Apply(VerifyMode::Strict));
  EXPECT_TRUE(events_->Saw(E::VerifyLocalFilesBegin));
  EXPECT_EQ(manager_->errorMessage, "file missing");
}

TEST_P(UpdateManagerTest, AMalformedServerListEndsTheDownloadWithAnEvent) {
  Serve(kContent, "a.bundle/12/0123\r\nno slashes here\r\n");
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::DownloadFailed);
  EXPECT_EQ(manager_->errorMessage, "bad server list");
  EXPECT_TRUE(Staged().empty());
}

// Lists whose entries would become bad requests, clashing files or wrong totals are refused at
// once, before any file is asked for or any record is written.
TEST_P(UpdateManagerTest, ServerListsWithBadEntriesAreRefusedAtOnce) {
  const std::string good = updatetest::ListOf({{"a.bundle", "aaa"}});
  const std::string hash = BundleSolution::FileList::ParseList(good)[0].hash;
  const std::string max = std::to_string(INT64_MAX);
  for (const std::string& bad : {"a.bundle/-6/" + hash + "\r\n",                          // bytes=0--6
                                 good + "b.bundle/" + max + "/" + hash + "\r\nc/" + max + "/" + hash + "\r\n",
                                 good + good,                                             // a duplicate
                                 good + "../3/" + hash + "\r\n",
                                 good + ".apply/3/" + hash + "\r\n", good + "info.sign/3/" + hash + "\r\n",
                                 good + "/3/" + hash + "\r\n"}) {
    Serve({{"a.bundle", "aaa"}}, bad);
    const size_t before = server_.Requests().size();
    ASSERT_TRUE(Download()) << bad;
    EXPECT_EQ(events_->events.back(), E::DownloadFailed) << bad;
    EXPECT_EQ(manager_->errorMessage, "bad server list") << bad;
    EXPECT_EQ(server_.Requests().size(), before + 1) << bad;  // the list only
    EXPECT_TRUE(Staged().empty()) << bad;
  }
}

TEST_P(UpdateManagerTest, MisbehavingServersAreRetriedAndNeverCorruptTheFiles) {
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

TEST_P(UpdateManagerTest, EveryHundredAndFirstFailureRaisesFailedRequests) {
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
  EXPECT_NE(manager_->lastRequestError.find("HTTP 500 for " + server_.url() + "/c/_list"), std::string::npos)
      << manager_->lastRequestError;
}

TEST_P(UpdateManagerTest, AFileThatDoesNotMatchItsListedHashFailsTheDownload) {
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

TEST_P(UpdateManagerTest, AFullDiskIsAWriteErrorAndARetryResumesWhereItStopped) {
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

TEST_P(UpdateManagerTest, ARecordThatCannotBeSavedIsAWriteErrorBeforeAnyTransfer) {
  Serve(kContent);
  fs_->budget = 10;
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::DownloadFailed);
  EXPECT_FALSE(events_->Saw(E::DownloadReady));
  EXPECT_EQ(manager_->errorMessage, "write error");
  EXPECT_EQ(server_.RequestCount(), 1);  // the list only
}

// Where files cannot be renamed into place they are copied beside the old version first: a full
// disk fails the copy and leaves the old file whole.
TEST_P(UpdateManagerTest, AFullDiskWhileCopyingIntoPlaceKeepsTheOldFile) {
  const Content old = {{"a.bundle", Bytes(150000, 9)}};
  updatetest::WriteContent(dir_ / "data" / "download", old);
  Serve(kContent);
  ASSERT_TRUE(Download());
  fs_->canRename = false;
  fs_->limited = Location::Download;
  fs_->budget = 100000;  // a.bundle (200000 bytes) does not fit beside its old version
  ASSERT_TRUE(Apply());
  EXPECT_EQ(events_->events.back(), E::ApplyFailed);
  EXPECT_EQ(manager_->errorMessage, "write error");
  EXPECT_TRUE(manager_->HasApplyFlag());
  Content now = Downloaded();
  now.erase(".apply");
  EXPECT_EQ(now, WithList(old)) << "the old file and list are whole, no partial copy is left";
  fs_->budget = -1;
  ASSERT_TRUE(Apply(VerifyMode::Strict));
  EXPECT_EQ(events_->events.back(), E::ApplyFinished);
  EXPECT_EQ(Downloaded(), WithList(kContent));
}

// A damaged local list is set aside and the local state rebuilt by hashing: files that already
// match are kept, and the apply writes a good list.
TEST_P(UpdateManagerTest, ADamagedLocalListIsSetAsideAndRebuiltFromTheFiles) {
  updatetest::WriteContent(dir_ / "data" / "download", kContent);
  updatetest::WriteFile(dir_ / "data" / "download" / "_list", std::string("a.bundle 12 \x01\x02 not a list\n"));
  Serve(kContent);
  AnyLog log;
  ASSERT_TRUE(Download());
  ASSERT_TRUE(events_->Saw(E::DownloadFinished)) << manager_->errorMessage;
  EXPECT_TRUE(log.Has("Download/_list cannot be read"));
  EXPECT_TRUE(log.Has("Download/_list.bad"));
  for (const auto& [name, bytes] : kContent) EXPECT_TRUE(RangesFor(name).empty()) << name << " matched and is kept";
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Downloaded(), WithList(kContent));  // the bad list set aside goes with the apply
}

TEST_P(UpdateManagerTest, FailedRequestsWaitLongerEachTimeAndAsLongAsTheServerAsks) {
  struct Case {
    Fault fault;
    const char* name;
    int maxRequests;  // in 3 s: pauses of 0.1, 0.2, 0.4, 0.8, 1.6 s allow 6; Retry-After 2 s allows 2
  };
  const Case cases[] = {{Fault::Status500, "c/_list", 6}, {Fault::Status500, "c/c.bundle", 6},
                        {Fault::Status503, "c/_list", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(kContent);
    server_.SetFault(Fault::None);
    server_.SetFault(c.fault, -1, c.name);
    fs::remove_all(dir_ / "data");
    Reopen();
    const int before = server_.RequestCount();
    manager_->StartDownloadUpdate(Url());
    for (int frame = 0; frame < 180; ++frame) frames_.Frame();
    int asked = 0;
    for (size_t r = static_cast<size_t>(before); r < server_.Requests().size(); ++r)
      asked += server_.Requests()[r].find("/" + std::string(c.name) + " ") != std::string::npos;
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, c.maxRequests);
    EXPECT_FALSE(events_->Saw(E::FailedRequests));
    server_.SetFault(Fault::None, -1, c.name);
    manager_->retryDelayMax = 0.1;
    ASSERT_TRUE(frames_.RunUntil([&] { return events_->Ended(); }));
    EXPECT_TRUE(events_->Saw(E::DownloadFinished)) << manager_->errorMessage;
  }
}

TEST_P(UpdateManagerTest, HostileAnswersFailTheirRequestAndTheRetrySucceeds) {
  http_->limits.lowSpeedSeconds = 1;
  Serve(kContent);
  server_.SetFault(Fault::Stall, 1, "c/b.bundle");
  server_.SetFault(Fault::Endless, 1, "c/a.bundle");
  server_.SetFault(Fault::IgnoreRange, 1, "c/c.bundle");
  ASSERT_TRUE(Download());
  ASSERT_TRUE(events_->Saw(E::DownloadFinished)) << manager_->errorMessage;
  EXPECT_EQ(manager_->numberOfFailedRequests, 3);
  ASSERT_TRUE(Apply());
  EXPECT_EQ(Downloaded(), WithList(kContent));
}

TEST_P(UpdateManagerTest, LogsNeitherBodiesNorCredentials) {
  Content big = {{"big.bundle", Bytes(300000, 8)}};
  Serve(big);
  server_.SetFault(Fault::IgnoreRange, 3, "c/big.bundle");
  AnyLog log;
  events_->Clear();
  manager_->StartDownloadUpdate("http://user:hunter2@127.0.0.1:" + std::to_string(server_.port()) + "/c/");
  ASSERT_TRUE(frames_.RunUntil([&] { return events_->Ended(); }));
  ASSERT_TRUE(events_->Saw(E::DownloadFinished)) << manager_->errorMessage;
  EXPECT_GE(log.lines.size(), 3u);
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_LT(line.size(), 400u) << "a body reached the log";
  }
}

TEST_P(UpdateManagerTest, ARedirectToAnotherPlainHttpHostIsRefused) {
  Serve(kContent);
  server_.SetRedirect("c/_list", "http://content.example.com/c/_list");
  manager_->retryDelayMax = 0.01;
  events_->react = [&](E id) {
    if (id == E::FailedRequests) manager_->controlFlag = ControlFlag::Quit;
  };
  ASSERT_TRUE(Download());
  EXPECT_EQ(events_->events.back(), E::Quit);
  EXPECT_NE(manager_->lastRequestError.find("redirect not followed"), std::string::npos) << manager_->lastRequestError;
}

INSTANTIATE_TEST_SUITE_P(Ranges, UpdateManagerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OnWorkers" : "InTasks"; });

// Under the virtual clock the transfer repeats frame by frame, whatever the machine's speed.
TEST(UpdateTransferTest, UnderTheVirtualClockEveryFrameRepeatsExactly) {
  FaultServer server;
  Content files;
  for (int i = 0; i < 6; ++i) files["f" + std::to_string(i)] = Bytes(100000 + 30000 * i, 40 + i);
  // The failing file is one range, so the server's first two answers for it fail the same range
  // whichever of the concurrent requests reaches it first.
  files["g"] = Bytes(1000, 39);
  for (const auto& [name, bytes] : files) server.SetFile("c/" + name, bytes);
  server.SetFile("c/_list", updatetest::ListOf(files));
  auto trace = [&] {
    updatetest::Scratch dir;
    server.SetFault(Fault::Status500, 2, "c/g");
    engine::WebRequestDriver driver;
    updatetest::FrameDriver frames(driver);
    auto http = std::make_shared<MyHttp>(&driver, false);
    auto host = engine::SceneObject::Create("updater");
    auto events = std::make_shared<updatetest::EventRecorder>();
    auto* manager = UpdateManager::Create(
        host.get(), std::make_shared<LocalFileSystem>((dir / "initial").string(), (dir / "data").string()), http, events);
    manager->concurrent = 3;
    manager->StartDownloadUpdate(server.url() + "/c/");
    EXPECT_TRUE(frames.RunUntil([&] { return events->Saw(E::TransferBegin); }));
    std::vector<std::string> out;
    frames.RunUntil([&] {
      out.push_back(std::to_string(manager->bytesDownloaded) + " " + std::to_string(manager->numberOfSuccessfulRequests) +
                    " " + std::to_string(manager->numberOfFailedRequests) + " " + std::to_string(events->events.size()));
      return events->Ended();
    });
    EXPECT_TRUE(events->Saw(E::DownloadFinished)) << manager->errorMessage;
    EXPECT_EQ(updatetest::ReadFile(dir / "data" / "update" / "f5.update"), files["f5"]);
    return out;
  };
  const auto first = trace();
  const auto second = trace();
  EXPECT_EQ(first, second);
  EXPECT_GT(first.size(), 10u);
}

// In real time the workers run at full speed; the frame thread only counts.
TEST(UpdateTransferTest, InRealTimeTheWorkersFetchEverythingInOrderOfEvents) {
  FaultServer server;
  Content files;
  for (int i = 0; i < 40; ++i) files["r" + std::to_string(i)] = Bytes(70000 + 997 * i, 60 + i);
  files["empty"] = "";
  for (const auto& [name, bytes] : files) server.SetFile("c/" + name, bytes);
  server.SetFile("c/_list", updatetest::ListOf(files));
  server.SetFault(Fault::DropMidBody, 3, "c/r7");
  updatetest::Scratch dir;
  engine::WebRequestDriver driver;
  engine::Engine engine;  // the real clock
  engine.SetActiveScene(engine.CreateScene("real"));
  engine::PollWebRequestsEachFrame(engine, driver);
  auto http = std::make_shared<MyHttp>(&driver, false);
  auto host = engine::SceneObject::Create("updater");
  auto events = std::make_shared<updatetest::EventRecorder>();
  auto* manager = UpdateManager::Create(
      host.get(), std::make_shared<LocalFileSystem>((dir / "initial").string(), (dir / "data").string()), http, events);
  manager->concurrent = 4;
  manager->retryDelayBase = 0.001;
  manager->StartDownloadUpdate(server.url() + "/c/");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!events->Ended() && std::chrono::steady_clock::now() < deadline) {
    engine.Tick();
    if (driver.InFlight() > 0) driver.Wait(1);
  }
  ASSERT_TRUE(events->Saw(E::DownloadFinished)) << manager->errorMessage;
  EXPECT_EQ(events->events, (std::vector<E>{E::DownloadCheck, E::GenerateListsBegin, E::GenerateListsEnd, E::DownloadReady,
                                            E::TransferBegin, E::TransferEnd, E::DownloadFinished}));
  EXPECT_EQ(manager->bytesDownloaded, manager->downloadSize);
  EXPECT_EQ(manager->numberOfFailedRequests, 3);
  Content staged = updatetest::ReadFolder(dir / "data" / "update");
  for (const auto& [name, bytes] : files) EXPECT_EQ(staged[name + ".update"], bytes) << name;
}

// In real time a file is hashed on a thread; the control flag still ends it.
TEST(UpdateHashTest, InRealTimeAFileIsHashedOffTheFrameAndQuitEndsItWithoutAResult) {
  updatetest::Scratch dir;
  const std::string bytes = Bytes(3 * 65536 * 10 + 123, 77);  // 30 blocks and a bit
  updatetest::WriteFile(dir / "data" / "download" / "big", bytes);
  engine::Engine engine;  // the real clock
  engine.SetActiveScene(engine.CreateScene("real"));
  auto host = engine::SceneObject::Create("hasher");
  auto* manager = UpdateManager::Create(
      host.get(), std::make_shared<LocalFileSystem>((dir / "initial").string(), (dir / "data").string()), nullptr, {});
  for (ControlFlag flag : {ControlFlag::Continue, ControlFlag::Quit}) {
    manager->controlFlag = flag;
    OutPara<std::optional<std::string>> hash;
    engine::RoutineHandle h = manager->StartRoutine(manager->GetFileHashString({Location::Download, "big"}, hash));
    for (int i = 0; i < 100000 && h.IsRunning(); ++i) engine.Tick();
    ASSERT_FALSE(h.IsRunning());
    if (flag == ControlFlag::Continue) {
      EXPECT_EQ(hash.para, updatetest::Md5Hex(bytes));
    } else {
      EXPECT_FALSE(hash.para.has_value());
    }
  }
}

}  // namespace

