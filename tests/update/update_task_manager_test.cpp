// The download queue's scheduling, and the ranged requests on the engine's web requests.
#include <gtest/gtest.h>

#include "../support/net/fault_server.h"
#include "update/MyHttp.h"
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
  std::shared_ptr<HttpRequestTask> Run(int64_t offset, int32_t length) {
    auto task = std::make_shared<HttpRequestTask>(http_, server_.url() + "/f.bin", offset, length);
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

}  // namespace
