// A read-only window [start, start + size) of another stream, which it owns: closing the window
// closes the base stream.
#pragma once

#include <cstdint>

#include "engine/core/stream.h"

namespace BundleSolution {

class SubReadStream final : public engine::Stream {
 public:
  // Positions the base stream at the window's first byte.
  SubReadStream(engine::StreamPtr baseStream, int64_t start, int64_t size);
  ~SubReadStream() override;

  bool CanRead() const override { return baseStream_ && baseStream_->CanRead(); }
  bool CanSeek() const override { return baseStream_ && baseStream_->CanSeek(); }
  bool CanWrite() const override { return false; }
  int64_t Length() const override { return size_; }
  int64_t Position() const override;
  void SetPosition(int64_t value) override;
  // Cut at the window's end; seeking from the current position is not limited to the window.
  int Read(uint8_t* buffer, int offset, int count) override;
  int64_t Seek(int64_t offset, engine::SeekOrigin origin) override;
  void Close() override;
  bool IsClosed() const override { return !baseStream_; }

  // The window is read-only.
  void Write(const uint8_t* buffer, int offset, int count) override;
  void SetLength(int64_t value) override;
  void Flush() override;

  int64_t Start() const { return start_; }

 private:
  engine::Stream& Base() const;
  engine::StreamPtr baseStream_;
  int64_t start_;
  int64_t size_;
};

}  // namespace BundleSolution
