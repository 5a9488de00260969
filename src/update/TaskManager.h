// A small queue that runs tasks as routines with a concurrency limit, and the ranged HTTP request
// task. The queue never retries: its owner collects failed tasks and decides.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "update/Http.h"

namespace BundleSolutionSDK {

enum class TaskStatus : int32_t { Start = 0, Finished = 1, Failed = 2, Cancelled = 3 };

class Task : public std::enable_shared_from_this<Task> {
 public:
  virtual ~Task() = default;
  TaskStatus status = TaskStatus::Start;
  std::any result;
  std::string errorMessage;
  std::any userData;
  bool cancel = false;
  // Sets status to Finished, Failed or Cancelled when it ends.
  virtual engine::Routine Run() = 0;
};

using TaskPtr = std::shared_ptr<Task>;

class HttpRequestTask : public Task {
 public:
  HttpRequestTask(std::shared_ptr<Http> http, std::string url, int64_t offset, int32_t length)
      : http_(std::move(http)), url_(std::move(url)), offset_(offset), length_(length) {}
  // result holds the completed HttpRequestPtr. A started request always runs to its end.
  engine::Routine Run() override;

  std::shared_ptr<Http> http_;
  std::string url_;
  int64_t offset_;
  int32_t length_;
  // The server's Retry-After of a failed request, in seconds (0 when none).
  double retryAfter = 0;

 private:
  // Holds the task alive for as long as its routine runs.
  static engine::Routine Execute(std::shared_ptr<HttpRequestTask> self);
};

class TaskManager {
 public:
  TaskManager(engine::Behaviour* parent, int concurrent);

  bool cancel = false;

  void Add(TaskPtr task);
  // One scheduling step; the owner calls it once per frame.
  void Update();
  std::vector<TaskPtr> FetchFinishedTasks() { return Take(finished_); }
  std::vector<TaskPtr> FetchFailedTasks() { return Take(failed_); }
  std::vector<TaskPtr> FetchCancelledTasks() { return Take(cancelled_); }
  int pendingCount() const { return static_cast<int>(pending_.size()); }
  int runningCount() const { return static_cast<int>(running_.size()); }
  int count() const { return pendingCount() + runningCount(); }

 private:
  static std::vector<TaskPtr> Take(std::deque<TaskPtr>& list);
  engine::Ref<engine::Behaviour> parent_;
  int concurrent_;
  std::deque<TaskPtr> pending_, running_, finished_, failed_, cancelled_;
};

}  // namespace BundleSolutionSDK
