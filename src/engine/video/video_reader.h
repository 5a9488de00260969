// Decodes a clip ahead of playback on threads of its own: one decodes, one converts to RGBA (so
// the decoder's threads never wait on a conversion), and the frame thread only takes the frame
// due at its time. Asked to wait, it blocks
// until the frame for that time is known, so a virtual-clock run shows the same frames on any
// machine; not asked, it takes what has arrived and never holds the frame up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/video/video_decoder.h"

namespace engine {

class VideoReader {
 public:
  // Takes a decoder that holds its first frame; converts it at once.
  explicit VideoReader(std::unique_ptr<VideoDecoder> decoder);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const VideoInfo& info() const { return info_; }

  // Frame thread. Makes current the last frame that starts at or before t; true when it changed.
  bool AdvanceTo(double t, bool wait);
  // Repositions at t; the next AdvanceTo brings the frame shown at t (a failed seek keeps the
  // frame shown and ends the clip there).
  void Seek(double t);
  // The current frame: RGBA rows bottom-up, its start time and index.
  const std::vector<uint8_t>& rgba() const { return current_; }
  // Hands the current frame's pixels over without a copy (rgba() is empty until the next frame).
  std::vector<uint8_t> TakeFrame() { return std::move(current_); }
  // Gives back a buffer of a frame's size (a texture's old pixels) to decode into.
  void Recycle(std::vector<uint8_t> spare);
  double currentTime() const { return currentTime_; }
  int64_t currentIndex() const;
  // No frame follows the current one.
  bool atEnd();
  int damagedPackets();
  // The reason of the last failed seek, then empty.
  std::string TakeError();

 private:
  struct Frame {
    double time;
    std::vector<uint8_t> rgba;
  };
  // A frame waiting for conversion; none marks the end of the track.
  struct Decoded {
    uint64_t generation;
    double time;
    std::unique_ptr<DecodedFrame> frame;
  };
  void Run();
  void Convert();
  std::vector<uint8_t> Buffer();  // under the lock

  std::unique_ptr<VideoDecoder> decoder_;  // the worker's alone once it runs
  const VideoInfo info_;
  std::vector<uint8_t> current_;
  double currentTime_ = 0;
  bool needFirst_ = false;  // after a seek: the first frame to arrive is shown whatever its time

  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: room in the queue, a seek, the end
  std::condition_variable ready_;  // the frame thread: a frame or the end arrived
  std::condition_variable convertWake_;  // the converter: a decoded frame, the end
  std::deque<Decoded> decoded_;
  int converting_ = 0;
  bool decodeEnded_ = false;  // the decoder reached the end in the current generation
  std::deque<Frame> queue_;
  std::vector<std::vector<uint8_t>> free_;
  uint64_t generation_ = 0;  // moves on each seek; frames of older ones are dropped
  bool seekPending_ = false;
  double seekTo_ = 0;
  bool ended_ = false;  // every frame of the current generation was converted, up to the end
  bool stop_ = false;
  int damaged_ = 0;
  std::string error_;
  FrameConverter converter_;  // the converter's alone
  std::thread thread_;
  std::thread convertThread_;
};

}  // namespace engine
