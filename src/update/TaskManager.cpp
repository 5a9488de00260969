/*
 * Moves tasks from the pending queue into routines, and from there into the finished, failed or
 * cancelled list. A task's routine sets its status and Update polls it, so nothing moves unless
 * Update keeps being called. Ended tasks wait in their list until the owner fetches them.
 */
#include "update/TaskManager.h"

#include <stdexcept>

namespace BundleSolutionSDK {

engine::Routine HttpRequestTask::Run() {
  // The coroutine takes the shared_ptr by value, so its frame keeps the task alive;
  // shared_from_this needs the task to be owned by a shared_ptr already.
  return Execute(std::static_pointer_cast<HttpRequestTask>(shared_from_this()));
}

engine::Routine HttpRequestTask::Execute(std::shared_ptr<HttpRequestTask> self) {
  self->status = TaskStatus::Start;
  self->errorMessage = "";
  self->retryAfter = 0;
  HttpRequestPtr request = self->http_->Get(self->url_, self->offset_, self->length_);
  engine::Routine send = request->Send();
  co_await send;
  if (request->IsError()) {
    self->errorMessage = request->ErrorMessage();
    self->retryAfter = request->RetryAfter();
    self->status = TaskStatus::Failed;
  } else {
    self->result = request;
    self->status = TaskStatus::Finished;
  }
}

TaskManager::TaskManager(engine::Behaviour* parent, int concurrent)
    : parent_(parent ? engine::Ref<engine::Behaviour>(parent) : engine::Ref<engine::Behaviour>()),
      concurrent_(concurrent) {}

void TaskManager::Add(TaskPtr task) { pending_.push_back(std::move(task)); }

std::vector<TaskPtr> TaskManager::Take(std::deque<TaskPtr>& list) {
  std::vector<TaskPtr> out(list.begin(), list.end());
  list.clear();
  return out;
}

void TaskManager::Update() {
  for (auto it = running_.begin(); it != running_.end();) {
    Task& task = **it;
    if (cancel && !task.cancel) task.cancel = true;
    std::deque<TaskPtr>* target = nullptr;
    switch (task.status) {
      case TaskStatus::Cancelled: target = &cancelled_; break;
      case TaskStatus::Failed: target = &failed_; break;
      case TaskStatus::Finished: target = &finished_; break;
      case TaskStatus::Start: break;
    }
    if (!target) {
      ++it;
      continue;
    }
    target->push_back(std::move(*it));
    it = running_.erase(it);
  }
  // Tasks not yet started are cancelled outright, while running ones were just flagged and stay
  // until their status changes. Update does not clear cancel, so tasks added later go the same
  // way.
  if (cancel && !pending_.empty()) {
    for (auto& t : pending_) cancelled_.push_back(std::move(t));
    pending_.clear();
    return;
  }
  engine::Behaviour* parent = parent_.get();
  // With a limit of 3, one task running and five pending, two start in this step.
  while (static_cast<int>(running_.size()) < concurrent_ && !pending_.empty()) {
    TaskPtr task = pending_.front();
    if (!parent) throw std::logic_error("TaskManager: the component that runs the tasks is gone");
    // Appended before it runs: a task that ends at once is still seen by the next Update.
    running_.push_back(task);
    pending_.pop_front();
    parent->StartRoutine(task->Run());
  }
}

}  // namespace BundleSolutionSDK
