/*
 * Moves numbers, strings and raw bytes in and out of one memory stream whose direction is fixed by
 * the constructor. Each write first passes NeedWriter and each read passes NeedReader, directly or
 * through Take, so a closed buffer or the wrong direction throws before the stream is touched.
 * Fields carry no tags, so a reader has to ask for them in the order they were written.
 */
#include "lua/api/ByteBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace LuaFramework {

namespace {
// Emits the lowest byte first whatever the host's byte order: the 16-bit value 0x0102 goes out as
// 02 01. Signed callers cast to unsigned first, which keeps the bit pattern.
template <class T>
void PutLE(engine::Stream& s, T v) {
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  s.Write(b, 0, sizeof(T));
}
}  // namespace

ByteBuffer::ByteBuffer() : stream_(std::make_unique<engine::MemoryStream>()) {}

ByteBuffer::ByteBuffer(std::vector<uint8_t> data)
    : stream_(std::make_unique<engine::MemoryStream>(std::move(data), false)), reading_(true) {}

void ByteBuffer::NeedWriter() const {
  if (!stream_) throw engine::IOError("ByteBuffer is closed");
  if (reading_) throw engine::NotSupportedError("ByteBuffer was made over bytes: it cannot be written to");
}

void ByteBuffer::NeedReader() const {
  if (!stream_) throw engine::IOError("ByteBuffer is closed");
  if (!reading_) throw engine::NotSupportedError("ByteBuffer was made empty: it cannot be read from");
}

// Fills all n bytes or throws; a short read is not handed back as a partial value.
void ByteBuffer::Take(uint8_t* out, int n) {
  NeedReader();
  if (stream_->Read(out, 0, n) != n) throw engine::IOError("Unable to read beyond the end of the stream.");
}

void ByteBuffer::WriteByte(uint8_t v) {
  NeedWriter();
  stream_->WriteByte(v);
}
void ByteBuffer::WriteShort(uint16_t v) {
  NeedWriter();
  PutLE(*stream_, v);
}
void ByteBuffer::WriteInt(int32_t v) {
  NeedWriter();
  PutLE(*stream_, static_cast<uint32_t>(v));
}
void ByteBuffer::WriteLong(int64_t v) {
  NeedWriter();
  PutLE(*stream_, static_cast<uint64_t>(v));
}
void ByteBuffer::WriteFloat(float v) {
  NeedWriter();
  uint32_t u = std::bit_cast<uint32_t>(v);
  // Highest byte first, the reverse of PutLE: 1.0f has the bits 0x3F800000 and goes out as 3F 80
  // 00 00. ReadFloat has to mirror this order.
  uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  stream_->Write(b, 0, 4);
}
void ByteBuffer::WriteDouble(double v) {
  NeedWriter();
  uint64_t u = std::bit_cast<uint64_t>(v);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
  stream_->Write(b, 0, 8);
}
void ByteBuffer::WriteString(const std::string& v) {
  // ReadString expects a 16-bit byte count in front, so text meant for it needs WriteShort with
  // the byte length (at most 65535) before this call.
  NeedWriter();
  stream_->Write(reinterpret_cast<const uint8_t*>(v.data()), 0, static_cast<int>(v.size()));
}
void ByteBuffer::WriteBytes(std::span<const uint8_t> v) {
  NeedWriter();
  stream_->Write(v.data(), 0, static_cast<int>(v.size()));
}

uint8_t ByteBuffer::ReadByte() {
  uint8_t b;
  Take(&b, 1);
  return b;
}
uint16_t ByteBuffer::ReadUShort() {
  uint8_t b[2];
  Take(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
int16_t ByteBuffer::ReadShort() { return static_cast<int16_t>(ReadUShort()); }
uint32_t ByteBuffer::ReadUInt() {
  uint8_t b[4];
  Take(b, 4);
  // Each byte is widened to 32 unsigned bits before shifting, since b[3] << 24 as a signed int
  // could run into the sign bit.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
int32_t ByteBuffer::ReadInt() { return static_cast<int32_t>(ReadUInt()); }
uint64_t ByteBuffer::ReadULong() {
  uint8_t b[8];
  Take(b, 8);
  uint64_t v = 0;
  // Starts at the last byte, the most significant one, and shifts it up as the lower ones follow.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
int64_t ByteBuffer::ReadLong() { return static_cast<int64_t>(ReadULong()); }
float ByteBuffer::ReadFloat() {
  uint8_t b[4];
  Take(b, 4);
  return std::bit_cast<float>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
}
double ByteBuffer::ReadDouble() {
  uint8_t b[8];
  Take(b, 8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return std::bit_cast<double>(v);
}
std::string ByteBuffer::ReadString() {
  uint16_t n = ReadUShort();
  std::string s(n, '\0');
  // A zero length returns an empty string with just the two count bytes consumed.
  if (n) Take(reinterpret_cast<uint8_t*>(s.data()), n);
  return s;
}
std::vector<uint8_t> ByteBuffer::ReadBuffer() {
  NeedReader();
  int64_t want = stream_->Length();
  // Clamped to zero so that a position past the end yields an empty result, not a negative size.
  int64_t left = std::max<int64_t>(0, stream_->Length() - stream_->Position());
  std::vector<uint8_t> out(static_cast<size_t>(std::min(want, left)));
  if (!out.empty()) stream_->Read(out.data(), 0, static_cast<int>(out.size()));
  return out;
}

std::vector<uint8_t> ByteBuffer::ToBytes() {
  // No direction check here: both written and wrapped buffers can be copied out, as long as they
  // are open.
  if (!stream_) throw engine::IOError("ByteBuffer is closed");
  return stream_->ToArray();
}

// Dropping the stream is what marks the buffer closed for the checks above; closing twice does no
// harm.
void ByteBuffer::Close() { stream_.reset(); }

}  // namespace LuaFramework
