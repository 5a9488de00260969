#include "engine/video/video_reader.h"

#include <cmath>
#include <utility>

namespace engine {

namespace {

// Frames decoded ahead of the one shown: enough to ride out a slow frame, few at 4 bytes a pixel.
constexpr size_t kAhead = 3;
// As in the decoder: a frame is due this little before its stamp.
constexpr double kReaderDueSlack = 1e-5;

}  // namespace

VideoReader::VideoReader(std::unique_ptr<VideoDecoder> decoder) : decoder_(std::move(decoder)), info_(decoder_->info()) {
  current_.resize(static_cast<size_t>(info_.width) * info_.height * 4);
  decoder_->ConvertCurrent(current_);
  currentTime_ = decoder_->currentTime();
  thread_ = std::thread([this] { Run(); });
  convertThread_ = std::thread([this] { Convert(); });
}

VideoReader::~VideoReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  convertWake_.notify_all();
  thread_.join();
  convertThread_.join();
}

std::vector<uint8_t> VideoReader::Buffer() {
  const size_t size = static_cast<size_t>(info_.width) * info_.height * 4;
  if (free_.empty()) return std::vector<uint8_t>(size);
  std::vector<uint8_t> b = std::move(free_.back());
  free_.pop_back();
  b.resize(size);
  return b;
}

void VideoReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Frames in every stage count against the frames ahead.
    wake_.wait(lock, [this] {
      return stop_ || seekPending_ || (!decodeEnded_ && decoded_.size() + converting_ + queue_.size() < kAhead);
    });
    if (stop_) return;
    const uint64_t generation = generation_;
    const bool seek = seekPending_;
    const double to = seekTo_;
    seekPending_ = false;
    lock.unlock();

    std::string error;
    bool got = false;
    if (!seek) {
      got = decoder_->Next();
    } else if (decoder_->Seek(to, error)) {
      decoder_->AdvanceTo(to);
      got = decoder_->hasCurrent();
    }
    std::unique_ptr<DecodedFrame> frame = got ? decoder_->ShareCurrent() : nullptr;
    const double time = decoder_->currentTime();
    const int damaged = decoder_->damagedPackets();

    lock.lock();
    damaged_ = damaged;
    if (!error.empty()) error_ = error;
    if (generation != generation_) continue;  // a seek came meanwhile: this frame is of the old place
    if (!got) decodeEnded_ = true;
    decoded_.push_back({generation, time, std::move(frame)});
    convertWake_.notify_one();
  }
}

void VideoReader::Convert() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    convertWake_.wait(lock, [this] { return stop_ || !decoded_.empty(); });
    if (stop_) return;
    Decoded d = std::move(decoded_.front());
    decoded_.pop_front();
    if (!d.frame) {
      ended_ = true;
      ready_.notify_all();
      continue;
    }
    // The buffer is taken only now: by then the frame thread has mostly given back the one it
    // showed last, so two buffers take turns and stay warmer in cache.
    std::vector<uint8_t> buffer = Buffer();
    ++converting_;
    lock.unlock();
    converter_.Convert(*d.frame, info_.width, info_.height, buffer);
    d.frame.reset();
    lock.lock();
    --converting_;
    if (d.generation != generation_) {
      free_.push_back(std::move(buffer));
      wake_.notify_one();
      continue;
    }
    queue_.push_back({d.time, std::move(buffer)});
    ready_.notify_all();
  }
}

bool VideoReader::AdvanceTo(double t, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool changed = false;
  for (;;) {
    if (!queue_.empty()) {
      Frame& f = queue_.front();
      if (!needFirst_ && f.time > t + kReaderDueSlack) break;
      if (!current_.empty()) free_.push_back(std::move(current_));
      current_ = std::move(f.rgba);
      currentTime_ = f.time;
      queue_.pop_front();
      needFirst_ = false;
      changed = true;
      wake_.notify_one();
      continue;
    }
    // Whether a later frame starts before t is known only once it or the end has arrived.
    if (ended_ || !wait) break;
    ready_.wait(lock);
  }
  return changed;
}

void VideoReader::Seek(double t) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  seekPending_ = true;
  seekTo_ = t;
  for (Frame& f : queue_) free_.push_back(std::move(f.rgba));
  queue_.clear();
  decoded_.clear();
  ended_ = decodeEnded_ = false;
  needFirst_ = true;
  wake_.notify_one();
}

void VideoReader::Recycle(std::vector<uint8_t> spare) {
  if (spare.size() != static_cast<size_t>(info_.width) * info_.height * 4) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(spare));
}

int64_t VideoReader::currentIndex() const { return static_cast<int64_t>(std::llround(currentTime_ * info_.frameRate)); }

bool VideoReader::atEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() && ended_ && !seekPending_;
}

int VideoReader::damagedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return damaged_;
}

std::string VideoReader::TakeError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(error_, {});
}

}  // namespace engine
