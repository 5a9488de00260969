// A multicast event that code and scripts add listeners to and remove them from.
#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  // Returns an id that RemoveListener takes.
  int AddListener(Listener listener) {
    int id = next_id_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void RemoveListener(int id) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->first == id) {
        listeners_.erase(it);
        return;
      }
    }
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }

  // Listeners added or removed while invoking take effect from the next invocation.
  void Invoke(Args... args) {
    auto snapshot = listeners_;
    for (auto& [id, fn] : snapshot) fn(args...);
  }
  // The same, but a listener that throws ends only its own call; onError sees the exception and
  // the remaining listeners still run.
  template <class OnError>
  void InvokeEach(OnError&& onError, Args... args) {
    auto snapshot = listeners_;
    for (auto& [id, fn] : snapshot) {
      try {
        fn(args...);
      } catch (const std::exception& e) {
        onError(e);
      }
    }
  }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int next_id_ = 1;
};

}  // namespace engine
