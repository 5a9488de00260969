/*
 * Maps window positions to base positions by adding or subtracting start_. The window keeps no
 * cursor of its own: the base stream's position is the shared state, so moving the base directly
 * moves the window too. Position, read and seek calls go through Base(), which throws IOError once
 * Close has let the base go.
 */
#include "update/SubReadStream.h"

#include <algorithm>

#include "update/Errors.h"

namespace BundleSolution {

SubReadStream::SubReadStream(engine::StreamPtr baseStream, int64_t start, int64_t size)
    : baseStream_(std::move(baseStream)), start_(start), size_(size) {
  if (!baseStream_) throw std::invalid_argument("SubReadStream: no base stream");
  baseStream_->Seek(start_, engine::SeekOrigin::Begin);
}

SubReadStream::~SubReadStream() { Close(); }

engine::Stream& SubReadStream::Base() const {
  if (!baseStream_) throw engine::IOError("window stream is closed");
  return *baseStream_;
}

int64_t SubReadStream::Position() const { return Base().Position() - start_; }

void SubReadStream::SetPosition(int64_t value) { Base().SetPosition(value + start_); }

int SubReadStream::Read(uint8_t* buffer, int offset, int count) {
  engine::Stream& base = Base();
  int64_t remaining = start_ + size_ - base.Position();
  // With start 100, size 50 and the base at 140, a request for 64 bytes is cut to 10. Past the
  // window's end remaining is negative and the count becomes 0.
  if (remaining < count) count = static_cast<int>(std::max<int64_t>(remaining, 0));
  return base.Read(buffer, offset, count);
}

int64_t SubReadStream::Seek(int64_t offset, engine::SeekOrigin origin) {
  engine::Stream& base = Base();
  switch (origin) {
    case engine::SeekOrigin::Begin: base.Seek(start_ + offset, engine::SeekOrigin::Begin); break;
    case engine::SeekOrigin::End: base.Seek(start_ + size_ + offset, engine::SeekOrigin::Begin); break;
    case engine::SeekOrigin::Current: base.Seek(offset, engine::SeekOrigin::Current); break;
  }
  return base.Position() - start_;
}

void SubReadStream::Close() {
  if (baseStream_) {
    baseStream_->Close();
    // Dropping the pointer makes a second Close, such as the destructor's after an explicit one,
    // do nothing.
    baseStream_.reset();
  }
}

void SubReadStream::Write(const uint8_t*, int, int) { throw NotImplementedError("SubReadStream.Write"); }
void SubReadStream::SetLength(int64_t) { throw NotImplementedError("SubReadStream.SetLength"); }
void SubReadStream::Flush() { throw NotImplementedError("SubReadStream.Flush"); }

}  // namespace BundleSolution
