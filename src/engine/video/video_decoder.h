// Reads one video track with FFmpeg's libraries and converts its frames to RGBA. One thread at a
// time: a worker may open it, then hand it to the frame thread. Audio tracks are not read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace engine {

// A decoded frame held apart from the decoder (it shares the pixels, no copy), so another thread
// may convert it while the decoder moves on.
class DecodedFrame {
 public:
  DecodedFrame();
  ~DecodedFrame();
  DecodedFrame(const DecodedFrame&) = delete;
  DecodedFrame& operator=(const DecodedFrame&) = delete;

 private:
  friend class VideoDecoder;
  friend class FrameConverter;
  AVFrame* frame_;
};

// Converts frames to RGBA, rows bottom-up. Keeps the conversion set up between frames: one per
// thread.
class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;
  // Scaled to width × height (a track may change size midway); `rgba` holds width × height × 4
  // bytes.
  void Convert(const DecodedFrame& frame, int width, int height, std::span<uint8_t> rgba);

 private:
  friend class VideoDecoder;
  void Convert(const AVFrame* frame, int width, int height, std::span<uint8_t> rgba);
  SwsContext* sws_ = nullptr;
};

struct VideoInfo {
  int width = 0;
  int height = 0;
  double frameRate = 0;    // frames per second
  int64_t frameCount = 0;  // as the container states it, else length × rate
  double length = 0;       // seconds; 0 when the container does not say
};

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens a file, or a whole file held in memory, and decodes its first frame. False with the
  // reason in `error` when it has no playable video track (or one over 4096 pixels a side).
  bool OpenFile(const std::string& path, std::string& error);
  bool OpenMemory(std::vector<uint8_t> bytes, std::string& error);

  const VideoInfo& info() const;

  // Decodes forward to the last frame that starts at or before t (seconds from the start); true
  // when the current frame changed. Frames passed over are decoded but not converted.
  bool AdvanceTo(double t);
  // Makes the next frame current; false at the end of the track.
  bool Next();
  bool hasCurrent() const;
  // Start time of the current frame and its index at the track's rate.
  double currentTime() const;
  int64_t currentIndex() const;
  // The track has no frame after the current one.
  bool atEnd() const;
  // Repositions at the frame shown at t: the next AdvanceTo(t) decodes up to it.
  bool Seek(double t, std::string& error);

  // The current frame as RGBA, rows bottom-up; `rgba` holds width × height × 4 bytes.
  void ConvertCurrent(std::span<uint8_t> rgba);
  // The current frame, to convert elsewhere.
  std::unique_ptr<DecodedFrame> ShareCurrent() const;

  // Packets the decoder refused (damaged data) since the open.
  int damagedPackets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
