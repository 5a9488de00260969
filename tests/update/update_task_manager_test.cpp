// The download queue's scheduling, and the ranged requests on the engine's web requests.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "update/MyHttp.h"
#include "update/MyHttpTransfer.h"
#include "shell/AppConst.h"
#include "log_capture.h"
#include "../support/net/nginx_server.h"
#include "update/TaskManager.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;
using testing_support::net::Fault;
using testing_support::net::FaultServer;

// A task the test ends by hand.
class ManualTask : public Task {
 public:
  explicit ManualTask(int id) : id(id) {}
  int id;
  bool started = false;
  TaskStatus outcome = TaskStatus::Start;
  engine::Routine Run() override { return Body(std::static_pointer_cast<ManualTask>(shared_from_this())); }

 private:
  static engine::Routine Body(std::shared_ptr<ManualTask> self) {
    self->started = true;
    self->status = TaskStatus::Start;
    engine::Until ended([self] { return self->outcome != TaskStatus::Start; });
    co_await ended;
    self->status = self->outcome;
  }
};

std::vector<int> Ids(const std::vector<TaskPtr>& tasks) {
  std::vector<int> ids;
  for (auto& t : tasks) ids.push_back(static_cast<ManualTask&>(*t).id);
  return ids;
}

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.SetActiveScene(engine_.CreateScene("t"));
    host_ = engine::SceneObject::Create("host");
    parent_ = host_->AddComponent<engine::Behaviour>();
    for (int i = 1; i <= 5; ++i) tasks_.push_back(std::make_shared<ManualTask>(i));
  }
  void Frame() { engine_.Step(1.0 / 60); }
  std::shared_ptr<engine::VirtualClock> clock_ = std::make_shared<engine::VirtualClock>();
  engine::Engine engine_{clock_};
  engine::SceneObjectPtr host_;
  engine::Behaviour* parent_ = nullptr;
  std::vector<std::shared_ptr<ManualTask>> tasks_;
};

TEST_F(TaskManagerTest, StartsInOrderWithinTheLimitAndRefillsAsTasksEnd) {
  TaskManager queue(parent_, 2);
  for (auto& t : tasks_) queue.Add(t);
  queue.Update();
  EXPECT_TRUE(tasks_[0]->started && tasks_[1]->started);
  EXPECT_FALSE(tasks_[2]->started);
  EXPECT_EQ(queue.runningCount(), 2);
  EXPECT_EQ(queue.pendingCount(), 3);

  tasks_[0]->outcome = TaskStatus::Finished;
  Frame();
  queue.Update();
  EXPECT_EQ(Ids(queue.FetchFinishedTasks()), std::vector<int>{1});
  EXPECT_TRUE(queue.FetchFinishedTasks().empty());  // fetching empties the list
  EXPECT_TRUE(tasks_[2]->started);
  EXPECT_FALSE(tasks_[3]->started);

  // A failed task goes to its list; re-added, it queues behind the others.
  tasks_[1]->outcome = TaskStatus::Failed;
  Frame();
  queue.Update();
  auto failed = queue.FetchFailedTasks();
  ASSERT_EQ(Ids(failed), std::vector<int>{2});
  EXPECT_TRUE(tasks_[3]->started);
  tasks_[1]->outcome = TaskStatus::Start;
  tasks_[1]->started = false;
  queue.Add(failed[0]);
  EXPECT_EQ(queue.count(), 4);  // 3 and 4 running, 5 and 2 pending
  tasks_[2]->outcome = tasks_[3]->outcome = TaskStatus::Finished;
  Frame();
  queue.Update();
  EXPECT_TRUE(tasks_[4]->started);
  EXPECT_TRUE(tasks_[1]->started);
}

TEST_F(TaskManagerTest, CancelStartsNothingNewAndDrainsOnceRunningTasksEnd) {
  TaskManager queue(parent_, 2);
  for (auto& t : tasks_) queue.Add(t);
  queue.Update();
  queue.cancel = true;
  queue.Update();
  EXPECT_TRUE(tasks_[0]->cancel && tasks_[1]->cancel);
  EXPECT_EQ(Ids(queue.FetchCancelledTasks()), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(queue.count(), 2);
  tasks_[0]->outcome = TaskStatus::Finished;
  tasks_[1]->outcome = TaskStatus::Failed;
  Frame();
  queue.Update();
  EXPECT_EQ(queue.count(), 0);
  EXPECT_FALSE(tasks_[2]->started);
  EXPECT_EQ(Ids(queue.FetchFinishedTasks()), std::vector<int>{1});
  EXPECT_EQ(Ids(queue.FetchFailedTasks()), std::vector<int>{2});
}

// Ranged requests against a real server. The driver outlives the frames that poll it.
class HttpRequestTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetFile("f.bin", updatetest::Bytes(200000, 3));
    host_ = engine::SceneObject::Create("host");
    parent_ = host_->AddComponent<engine::Behaviour>();
  }
  std::shared_ptr<HttpRequestTask> Run(int64_t offset, int32_t length, std::string url = "") {
    if (url.empty()) url = server_.url() + "/f.bin";
    auto task = std::make_shared<HttpRequestTask>(http_, url, offset, length);
    parent_->StartRoutine(task->Run());
    EXPECT_TRUE(frames_.RunUntil([&] { return task->status != TaskStatus::Start; }, 2000));
    return task;
  }
  FaultServer server_;
  engine::WebRequestDriver driver_;
  updatetest::FrameDriver frames_{driver_};
  std::shared_ptr<MyHttp> http_ = std::make_shared<MyHttp>(&driver_, false);
  engine::SceneObjectPtr host_;
  engine::Behaviour* parent_ = nullptr;
};

TEST_F(HttpRequestTaskTest, AsksForTheInclusiveRangeAndHandsOverTheBytes) {
  auto task = Run(65536, 65536);
  ASSERT_EQ(task->status, TaskStatus::Finished) << task->errorMessage;
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0], "GET /f.bin bytes=65536-131071 -> none");
  auto request = std::any_cast<HttpRequestPtr>(task->result);
  auto data = request->Data();
  EXPECT_EQ(std::string(data.begin(), data.end()), updatetest::Bytes(200000, 3).substr(65536, 65536));
}

TEST_F(HttpRequestTaskTest, AnswersThatAreNotTheAskedRangeFail) {
  struct Case {
    Fault fault;
    const char* why;
  };
  for (const Case& c : {Case{Fault::IgnoreRange, "200 with the whole file"}, Case{Fault::Truncate, "short 206"},
                        Case{Fault::DropMidBody, "connection dropped"}, Case{Fault::Status500, "500"}}) {
    server_.SetFault(c.fault, 1);
    auto task = Run(0, 1000);
    EXPECT_EQ(task->status, TaskStatus::Failed) << c.why;
    EXPECT_FALSE(task->errorMessage.empty()) << c.why;
  }
  // The message names the status and the address; of the body only its length and first bytes.
  server_.SetFault(Fault::Status500, 1);
  const std::string message = Run(0, 10)->errorMessage;
  EXPECT_NE(message.find("HTTP 500"), std::string::npos) << message;
  EXPECT_NE(message.find("/f.bin bytes=0-9"), std::string::npos) << message;
  EXPECT_NE(message.find("12 bytes: \"server fault\""), std::string::npos) << message;
}

TEST_F(HttpRequestTaskTest, FailuresSayWhatFailedWithoutBodiesOrCredentials) {
  http_->limits.lowSpeedSeconds = 1;
  const std::string secretUrl = "http://user:hunter2@127.0.0.1:" + std::to_string(server_.port()) + "/f.bin";
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing_support::net::FreeLoopbackPort()) + "/f.bin";
  struct Case {
    Fault fault;
    int64_t offset;
    std::string url;
    const char* says;
    double retryAfter;
  };
  const Case cases[] = {
      {Fault::IgnoreRange, 0, "", "HTTP 200 instead of 206", 0},
      {Fault::None, 300000, "", "HTTP 416", 0},
      {Fault::None, 0, unreachable, "server unreachable", 0},
      {Fault::Stall, 0, "", "transfer stalled", 0},
      {Fault::Endless, 0, "", "answer too large", 0},
      {Fault::Status503, 0, "", "HTTP 503", 2},
      {Fault::Status500, 0, secretUrl, "HTTP 500 for http://***@127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    server_.SetFault(c.fault, 1);
    auto task = Run(c.offset, 1000, c.url);
    ASSERT_EQ(task->status, TaskStatus::Failed);
    EXPECT_NE(task->errorMessage.find(c.says), std::string::npos) << task->errorMessage;
    EXPECT_EQ(task->errorMessage.find("hunter2"), std::string::npos) << task->errorMessage;
    EXPECT_LT(task->errorMessage.size(), 400u) << "a body was put into the message";
    EXPECT_EQ(task->retryAfter, c.retryAfter);
    server_.ReleaseStalls();
  }
}

TEST_F(HttpRequestTaskTest, AListOverItsCapFailsInsteadOfBeingBuffered) {
  http_->limits.maxPlainBodyBytes = 100000;  // f.bin has 200000 bytes
  auto request = http_->Get(server_.url() + "/f.bin");
  bool done = false;
  auto wait = [](HttpRequestPtr r, bool& flag) -> engine::Routine {
    engine::Routine send = r->Send();
    co_await send;
    flag = true;
  };
  parent_->StartRoutine(wait(request, done));
  ASSERT_TRUE(frames_.RunUntil([&] { return done; }, 2000));
  EXPECT_TRUE(request->IsError());
  EXPECT_NE(request->ErrorMessage().find("answer too large"), std::string::npos) << request->ErrorMessage();
  EXPECT_LE(request->Data().size(), 100000u);
}

TEST(MyHttpTest, PlainHttpOnLogsOneWarningNamingItsHosts) {
  AnyLog log;
  LuaFramework::RunSettings::Set("allowInsecureHttp", "dev.example.com, 10.0.0.5");
  const engine::PlainHttpRule rule = MyHttp::PlainHttpSetting();
  MyHttp::PlainHttpSetting();
  LuaFramework::RunSettings::Set("allowInsecureHttp", "false");
  MyHttp::PlainHttpSetting();
  EXPECT_TRUE(rule.Allows("dev.example.com"));
  int warnings = 0;
  for (const auto& line : log.lines)
    if (line.find("allowInsecureHttp") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("dev.example.com, 10.0.0.5"), std::string::npos) << line;
    }
  EXPECT_EQ(warnings, 1);
}

TEST(MyHttpTest, PlainHttpToAnotherHostIsRefusedWithoutSending) {
  engine::WebRequestDriver driver;
  updatetest::FrameDriver frames(driver);
  MyHttp http(&driver, false);
  auto request = http.Get("http://content.example.com/_list");
  auto host = engine::SceneObject::Create("host");
  auto* b = host->AddComponent<engine::Behaviour>();
  bool done = false;
  auto wait = [](HttpRequestPtr r, bool& flag) -> engine::Routine {
    engine::Routine send = r->Send();
    co_await send;
    flag = true;
  };
  b->StartRoutine(wait(request, done));
  EXPECT_FALSE(done);  // a refusal still takes a frame, so retry loops do not spin
  frames.RunUntil([&] { return done; }, 10);
  EXPECT_TRUE(done);
  EXPECT_TRUE(request->IsError());
  EXPECT_NE(request->ErrorMessage().find("refused"), std::string::npos);
  EXPECT_EQ(driver.InFlight(), 0);
}

TEST(RangeHashTest, RangesInAnyOrderHashAsTheWholeFileUntilTheyPileUp) {
  const std::string bytes = updatetest::Bytes(10 * 100, 5);
  auto part = [&](int i) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + i * 100, 100);
  };
  struct Case {
    std::vector<int> order;
    int64_t maxAhead;
    bool inMemory;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, true},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 900, true},
      {{1, 0, 3, 2, 5, 4, 7, 6, 9, 8}, 100, true},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 899, false},  // the file is hashed from disk instead
  };
  for (const Case& c : cases) {
    RangeHash hash(c.maxAhead);
    for (int i : c.order) hash.Add(i * 100, part(i));
    EXPECT_EQ(hash.InMemory(), c.inMemory) << c.maxAhead;
    if (c.inMemory) {
      EXPECT_EQ(hash.Hex(), updatetest::Md5Hex(bytes)) << c.maxAhead;
    }
  }
}

}  // namespace

