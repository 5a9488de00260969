// A full disk at every stage of an update: on a small file system mounted for the test (tmpfs,
// when this process may mount) or else on the write-budget file system. Whatever fails, each
// downloaded file is its old or its new version, and the update completes once space is freed.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "full_disk_fs.h"
#include "small_device.h"
#include "update/MyHttp.h"
#include "update/UpdateManager.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using testing_support::net::FaultServer;
using updatetest::Bytes;
using updatetest::Content;
using E = EventId;

const Content kOld = {{"a.bundle", Bytes(200000, 1)}, {"b.bundle", Bytes(65537, 2)}, {"c.bundle", Bytes(10, 3)},
                      {"gone.bundle", Bytes(5000, 4)}};
const Content kNew = {{"a.bundle", Bytes(200001, 11)}, {"b.bundle", Bytes(70000, 12)}, {"c.bundle", Bytes(10, 3)},
                      {"d.bundle", Bytes(30000, 14)}};

Content WithList(Content files) {
  files["_list"] = updatetest::ListOf(files);
  return files;
}

// (on the mounted device, free bytes)
class UpdateDiskFullTest : public ::testing::TestWithParam<std::tuple<bool, int64_t>> {
 protected:
  void SetUp() override {
    onDevice_ = std::get<0>(GetParam());
    if (onDevice_ && !device_.mounted()) GTEST_SKIP() << "this process may not mount a file system";
    for (const auto& [name, bytes] : kNew) server_.SetFile("c/" + name, bytes);
    server_.SetFile("c/_list", updatetest::ListOf(kNew));
    data_ = (onDevice_ ? device_.mountPoint() : scratch_.path()) / "data";
    updatetest::WriteContent(data_ / "download", kOld);  // applied by an earlier update
    fs_ = std::make_shared<updatetest::FullDiskFileSystem>("", data_.string());
    fs_->limited.reset();
    host_ = engine::SceneObject::Create("updater");
    events_ = std::make_shared<updatetest::EventRecorder>();
    manager_ = UpdateManager::Create(host_.get(), fs_, http_, events_);
  }

  void LeaveFree(int64_t bytes) {
    if (onDevice_) device_.LeaveFree(bytes);
    else fs_->budget = bytes;
  }
  void FreeSpace() {
    if (onDevice_) device_.FreeSpace();
    fs_->budget = -1;
  }
  bool Run(bool apply, VerifyMode mode = VerifyMode::Relaxed) {
    events_->Clear();
    manager_->verifyMode = mode;
    if (apply) manager_->StartApplyUpdate();
    else manager_->StartDownloadUpdate(server_.url() + "/c");
    return frames_.RunUntil([&] { return events_->Ended(); });
  }
  // The download phase, then the apply phase when the download finished.
  void Update() {
    ASSERT_TRUE(Run(false));
    if (events_->Saw(E::DownloadFinished)) {
      ASSERT_TRUE(Run(true));
    }
  }

  bool onDevice_ = false;
  updatetest::Scratch scratch_;
  updatetest::SmallDevice device_{scratch_ / "mnt", 1 << 20};
  fs::path data_;
  FaultServer server_;
  engine::WebRequestDriver driver_;
  updatetest::FrameDriver frames_{driver_};
  std::shared_ptr<MyHttp> http_ = std::make_shared<MyHttp>(&driver_, false);
  std::shared_ptr<updatetest::FullDiskFileSystem> fs_;
  engine::SceneObjectPtr host_;
  std::shared_ptr<updatetest::EventRecorder> events_;
  UpdateManager* manager_ = nullptr;
};

TEST_P(UpdateDiskFullTest, EveryFileStaysOldOrNewAndTheUpdateResumesOnceSpaceIsFreed) {
  LeaveFree(std::get<1>(GetParam()));
  Update();
  const Content oldFiles = WithList(kOld), newFiles = WithList(kNew);
  const bool failed = events_->Saw(E::DownloadFailed) || events_->Saw(E::ApplyFailed);
  if (failed) {
    EXPECT_EQ(manager_->errorMessage, "write error");
  }
  for (const auto& [name, bytes] : updatetest::ReadFolder(data_ / "download")) {
    if (name == ".apply") continue;
    const bool isOld = oldFiles.count(name) && oldFiles.at(name) == bytes;
    const bool isNew = newFiles.count(name) && newFiles.at(name) == bytes;
    EXPECT_TRUE(isOld || isNew) << name << " (" << bytes.size() << " bytes) is neither its old nor its new version";
  }

  FreeSpace();
  if (failed) {
    const bool applying = manager_->HasApplyFlag();
    if (applying) {
      ASSERT_TRUE(Run(true, VerifyMode::Strict));
    } else {
      Update();
    }
    EXPECT_TRUE(events_->Saw(E::ApplyFinished)) << manager_->errorMessage;
  }
  EXPECT_EQ(updatetest::ReadFolder(data_ / "download"), newFiles);
  EXPECT_TRUE(updatetest::ReadFolder(data_ / "update").empty());
}

// Free bytes at the start: none, part of the record, the record and one file, all but the last
// file, every staged file (300 400), every staged file but not the new list (300 500 and
// 300 600 on the budget), and enough.
INSTANTIATE_TEST_SUITE_P(FreeSpace, UpdateDiskFullTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0, 300, 60000, 250000, 300400, 300500, 300600, 4 * 1024 * 1024)));

}  // namespace
