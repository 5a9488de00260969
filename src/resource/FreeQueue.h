// A FIFO of free records on a ring buffer: taking and returning records allocates nothing once
// the ring has grown to the number of records in circulation.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace com::corvel::plugin::res {

template <class T>
class FreeQueue {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  void push_back(T value) {
    if (size_ == ring_.size()) Grow();
    ring_[(head_ + size_) % ring_.size()] = std::move(value);
    ++size_;
  }
  // The oldest record; the queue must not be empty.
  T pop_front() {
    T out = std::move(ring_[head_]);
    ring_[head_] = T();
    head_ = (head_ + 1) % ring_.size();
    --size_;
    return out;
  }
  void clear() {
    ring_.clear();
    head_ = size_ = 0;
  }

 private:
  void Grow() {
    std::vector<T> bigger(ring_.empty() ? 16 : ring_.size() * 2);
    for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    ring_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<T> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace com::corvel::plugin::res
