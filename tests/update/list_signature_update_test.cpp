// The download phase with a list key, against a real HTTP server on the virtual clock: a signed
// list is taken, and every list it cannot vouch for ends the download before anything is used.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "full_disk_fs.h"
#include "log_capture.h"
#include "update/ListSignature.h"
#include "update/MyHttp.h"
#include "update/UpdateManager.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace BundleSolutionSDK;
using BundleSolution::ListKeyPair;
using BundleSolution::ListKeys;
using BundleSolution::ListSignature;
using testing_support::net::Fault;
using testing_support::net::FaultServer;
using updatetest::Bytes;
using updatetest::Content;
using E = EventId;

// From kOld to kNew a.bundle changes, b.bundle stays the same and c.bundle is added.
const Content kOld = {{"a.bundle", Bytes(70000, 1)}, {"b.bundle", Bytes(10, 2)}};
const Content kNew = {{"a.bundle", Bytes(70000, 3)}, {"b.bundle", Bytes(10, 2)}, {"c.bundle", Bytes(300, 4)}};

class SignedListTest : public ::testing::Test {
 public:  // the case table reaches in through a reference
  // googletest builds a new fixture for each test, so keys, folders and server start fresh. The
  // old content is written before the file system and the manager are created over it.
  SignedListTest() {
    ListKeys::Generate(keys_);
    ListKeys::Generate(otherKeys_);
    // What an earlier update left: the old content, in place.
    updatetest::WriteContent(dir_ / "data" / "download", kOld);
    fs_ = std::make_shared<updatetest::FullDiskFileSystem>((dir_ / "initial").string(), (dir_ / "data").string());
    host_ = engine::SceneObject::Create("updater");
    manager_ = UpdateManager::Create(host_.get(), fs_, http_, events_);
    // The setting takes the bare hex digits of the public key; tests change or clear it before
    // starting a download.
    manager_->listKey = ListKeys::Hex(keys_.publicKey.data(), keys_.publicKey.size());
  }
  // The body runs before any member is destroyed, so the host goes while the server, driver and
  // file system it may still use are alive. manager_ is a plain pointer and must not be used
  // afterwards.
  ~SignedListTest() override { engine::DestroyImmediate(host_.get()); }

  // Serves files with their list; sigText is served as "_list.sig" unless nullopt.
  void Serve(const Content& files, std::optional<std::string> sigText) {
    for (const auto& [name, bytes] : files) server_.SetFile("c/" + name, bytes);
    server_.SetFile("c/_list", updatetest::ListOf(files));
    // Passing nullopt adds no signature and removes none, so one set by an earlier call in the
    // same test remains. The missing signature row therefore has to come first in the case table.
    if (sigText) server_.SetFile("c/_list.sig", *sigText);
  }
  // Signs the same list text that Serve publishes for these files. Passing different contents to
  // the two gives a genuine signature over another list.
  std::string Signed(const Content& files, const std::string& version, int64_t builtAt, const ListKeyPair& keys) {
    return ListSignature::Sign(keys.secretKey, updatetest::ListOf(files), version, builtAt).ToText();
  }

  bool Download() {
    // Events of an earlier run would satisfy Ended() at once, so they are cleared first.
    events_->Clear();
    manager_->StartDownloadUpdate(server_.url() + "/c/");
    // True means that the phase ended, whether it succeeded, failed or found nothing to do;
    // callers look at the events for the outcome.
    return frames_.RunUntil([&] { return events_->Ended(); });
  }
  bool Update() {
    // Also false when the download ends as up to date, since there is then nothing to apply.
    if (!Download() || !events_->Saw(E::DownloadFinished)) return false;
    events_->Clear();
    manager_->StartApplyUpdate();
    return frames_.RunUntil([&] { return events_->Ended(); }) && events_->Saw(E::ApplyFinished);
  }
  Content Downloaded() const { return updatetest::ReadFolder(dir_ / "data" / "download"); }
  static Content WithList(Content files) {
    // From C++17 on the right side is evaluated first, so the list is made before the "_list"
    // entry exists and does not name itself.
    files["_list"] = updatetest::ListOf(files);
    return files;
  }
  // Requests for anything but the list and its signature.
  std::vector<std::string> FileRequests() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests())
      if (r.find("/c/_list ") == std::string::npos && r.find("/c/_list.sig ") == std::string::npos) out.push_back(r);
    return out;
  }

  ListKeyPair keys_, otherKeys_;
  // Declared before the file system working inside it, so the folder is removed after that object
  // is gone.
  updatetest::Scratch dir_;
  FaultServer server_;
  // Must precede frames_ and http_, which are both built on it and are destroyed before it.
  engine::WebRequestDriver driver_;
  updatetest::FrameDriver frames_{driver_};
  std::shared_ptr<MyHttp> http_ = std::make_shared<MyHttp>(&driver_, false);
  std::shared_ptr<updatetest::FullDiskFileSystem> fs_;
  engine::SceneObjectPtr host_;
  std::shared_ptr<updatetest::EventRecorder> events_ = std::make_shared<updatetest::EventRecorder>();
  UpdateManager* manager_ = nullptr;
};

TEST_F(SignedListTest, ASignedListIsTakenAndItsVersionKept) {
  Serve(kNew, Signed(kNew, "1.0.1", 2000, keys_));
  ASSERT_TRUE(Update());
  EXPECT_EQ(Downloaded(), WithList(kNew));
  // The accepted version is kept in the update folder and is still there after the apply phase;
  // later downloads compare against it.
  const auto kept = BundleSolution::AcceptedList::Parse(updatetest::ReadFile(dir_ / "data" / "update" / "list.accepted"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "1.0.1");
  EXPECT_EQ(kept->builtAt, 2000);
}

TEST_F(SignedListTest, WithoutAKeyUnsignedListsWorkAsBeforeAndNoSignatureIsAsked) {
  // An empty key switches signature checking off.
  manager_->listKey.clear();
  Serve(kNew, std::nullopt);
  ASSERT_TRUE(Update());
  EXPECT_EQ(Downloaded(), WithList(kNew));
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.find("_list.sig"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(dir_ / "data" / "update" / "list.accepted"));
}

TEST_F(SignedListTest, AnOutageOfTheSignatureIsRiddenOutNotTakenForARefusal) {
  Serve(kNew, Signed(kNew, "1.0.1", 2000, keys_));
  // The first two requests for the signature get a 500 and the next is served. A server error is
  // retried, while a 404 counts as a missing signature.
  server_.SetFault(Fault::Status500, 2, "c/_list.sig");
  ASSERT_TRUE(Update());
  EXPECT_EQ(Downloaded(), WithList(kNew));
}

// Each list the key cannot vouch for: one log line saying why, DownloadFailed, no file of the
// list fetched, the old content untouched, nothing staged.
TEST_F(SignedListTest, ListsThatCannotBeVouchedForAreRefusedBeforeAnyFileIsFetched) {
  struct Case {
    const char* what;
    // Receives the fixture as an argument, so the lambdas in the table need no capture.
    std::function<void(SignedListTest&)> setup;
    const char* reason;
  };
  // Each row sets up one fault and gives a part of the log line it must cause. In the replay row
  // both version and time are lower than the accepted ones; 2000 seconds after the epoch is 33
  // minutes 20 seconds, hence 00:33:20 in the message.
  const std::vector<Case> cases = {
      {"missing signature", [](SignedListTest& t) { t.Serve(kNew, std::nullopt); }, "has no signature _list.sig (HTTP 404)"},
      {"empty signature", [](SignedListTest& t) { t.Serve(kNew, ""); }, "cannot be read: the signature file is empty"},
      {"huge signature",
       [](SignedListTest& t) { t.Serve(kNew, "pethost-list-signature 1\n" + std::string(200000, 'a')); },
       "larger than 1024 bytes"},
      {"endless signature",
       [](SignedListTest& t) {
         t.Serve(kNew, "x");
         // The body has no end, so the reader must give up at the size limit instead of waiting
         // for the rest. The fault lasts until it is reset at the end of the row.
         t.server_.SetFault(Fault::Endless, -1, "c/_list.sig");
       },
       "larger than 1024 bytes"},
      {"garbage signature", [](SignedListTest& t) { t.Serve(kNew, Bytes(300, 9)); }, "cannot be read: not a list signature"},
      {"tampered list",
       [](SignedListTest& t) {
         Content other = kNew;
         other["c.bundle"] = Bytes(300, 5);
         // The signature is genuine but belongs to kNew, while the served list has another hash
         // for c.bundle.
         t.Serve(other, t.Signed(kNew, "1.0.1", 2000, t.keys_));
       },
       "does not match"},
      {"wrong key", [](SignedListTest& t) { t.Serve(kNew, t.Signed(kNew, "1.0.1", 2000, t.otherKeys_)); }, "does not match"},
      {"replayed old list",
       [](SignedListTest& t) {
         updatetest::WriteFile(t.dir_ / "data" / "update" / "list.accepted",
                               BundleSolution::AcceptedList{"1.0.2", 3000}.ToText());
         t.Serve(kNew, t.Signed(kNew, "1.0.1", 2000, t.keys_));
       },
       "older than the list last accepted (version 1.0.1 built 1970-01-01T00:33:20Z; last accepted version 1.0.2"},
      {"broken key setting",
       [](SignedListTest& t) {
         // A key that cannot be read must refuse the list, not fall back to accepting unsigned
         // ones.
         t.manager_->listKey = "not a key";
         t.Serve(kNew, t.Signed(kNew, "1.0.1", 2000, t.keys_));
       },
       "the configured list key (contentListKey) is not a public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignedListTest& t = *this;
    c.setup(t);
    // Read after the setup, because the replay row writes this file itself.
    const std::string acceptedBefore = updatetest::ReadFile(dir_ / "data" / "update" / "list.accepted");
    // A new log for each row, so the count of one line below covers this download alone.
    ErrorLog log;
    ASSERT_TRUE(Download());
    EXPECT_TRUE(events_->Saw(E::DownloadFailed));
    EXPECT_FALSE(events_->Saw(E::GenerateListsBegin));  // the list was never used
    EXPECT_EQ(manager_->errorMessage, "list refused");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Refused the server's file list"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
    EXPECT_EQ(FileRequests(), std::vector<std::string>{});
    EXPECT_EQ(Downloaded(), WithList(kOld));
    // "info" in the update folder would mean that an update had been staged.
    EXPECT_EQ(updatetest::ReadFolder(dir_ / "data" / "update").count("info"), 0u);
    EXPECT_EQ(updatetest::ReadFile(dir_ / "data" / "update" / "list.accepted"), acceptedBefore);
    // The next case starts from the same state: a fresh key and server rules.
    manager_->listKey = ListKeys::Hex(keys_.publicKey.data(), keys_.publicKey.size());
    server_.SetFault(Fault::None, -1, "c/_list.sig");
    // Does nothing when the file is missing, as it is after most rows.
    fs::remove(dir_ / "data" / "update" / "list.accepted");
  }
}

TEST_F(SignedListTest, AVersionThatCannotBeKeptEndsTheDownloadBeforeAnyFileIsFetched) {
  Serve(kNew, Signed(kNew, "1.0.1", 2000, keys_));
  // The budget counts writes to the Update location, where list.accepted lives. The text is longer
  // than 10 bytes, so the stream writes what still fits, sets the budget to 0 and throws.
  fs_->budget = 10;  // the disk fills while list.accepted is written
  ErrorLog log;
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadFailed));
  EXPECT_EQ(manager_->errorMessage, "write error");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("Cannot save list.accepted"), std::string::npos) << log.lines[0];
  // No partial file may remain under this name, since the next download would read it.
  EXPECT_FALSE(fs::exists(dir_ / "data" / "update" / "list.accepted"));
  EXPECT_EQ(FileRequests(), std::vector<std::string>{});
  // Room again, on a file system that cannot rename: written in place, and the update goes on.
  fs_->budget = -1;
  // Rename now returns false without moving anything, which forces the fallback. The same manager
  // is used again, so the failed download must not block a new one.
  fs_->canRename = false;
  ASSERT_TRUE(Update());
  EXPECT_EQ(Downloaded(), WithList(kNew));
  const auto kept = BundleSolution::AcceptedList::Parse(updatetest::ReadFile(dir_ / "data" / "update" / "list.accepted"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "1.0.1");
}

TEST_F(SignedListTest, AReplayOfAnEarlierSignedListIsRefusedAfterANewerOneWasTaken) {
  // Signed with the accepted key, so the signature itself verifies and the refusal has to come
  // from the age order: 1.0.0 is below 1.0.1.
  const std::string oldSig = Signed(kOld, "1.0.0", 1000, keys_);
  Serve(kNew, Signed(kNew, "1.0.1", 2000, keys_));
  ASSERT_TRUE(Update());
  // The server (or someone between) now hands out the earlier list with its genuine signature.
  Serve(kOld, oldSig);
  ErrorLog log;
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadFailed));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("a replayed or rolled-back list"), std::string::npos) << log.lines[0];
  // The refused list leaves the newer content in place.
  EXPECT_EQ(Downloaded(), WithList(kNew));
  // The same list again is no rollback: up to date.
  Serve(kNew, Signed(kNew, "1.0.1", 2000, keys_));
  // Equal version and time do not count as older. Download() is called directly because Update()
  // would return false for an up-to-date result.
  ASSERT_TRUE(Download());
  EXPECT_TRUE(events_->Saw(E::DownloadUptodate));
}

}  // namespace
