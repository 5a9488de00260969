// The byte buffer scripts build and parse messages with: little-endian integers, big-endian
// floats. A buffer is either for writing (made empty) or for reading (made over bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/stream.h"

namespace LuaFramework {

class ByteBuffer {
 public:
  ByteBuffer();                                   // a write buffer
  explicit ByteBuffer(std::vector<uint8_t> data); // a read buffer at position 0

  bool IsReader() const { return reading_; }

  void WriteByte(uint8_t v);
  void WriteShort(uint16_t v);
  void WriteInt(int32_t v);
  void WriteLong(int64_t v);
  void WriteFloat(float v);
  void WriteDouble(double v);
  void WriteString(const std::string& v);  // UTF-8 bytes, no length in front
  void WriteBytes(std::span<const uint8_t> v);
  void WriteBuffer(std::span<const uint8_t> v) { WriteBytes(v); }

  uint8_t ReadByte();
  int16_t ReadShort();
  uint16_t ReadUShort();
  int32_t ReadInt();
  uint32_t ReadUInt();
  int64_t ReadLong();
  uint64_t ReadULong();
  float ReadFloat();
  double ReadDouble();
  std::string ReadString();       // u16 length, then that many UTF-8 bytes
  std::vector<uint8_t> ReadBuffer();  // up to the stream's length from the current position

  std::vector<uint8_t> ToBytes();
  void Flush() {}
  void Close();

 private:
  void NeedWriter() const;
  void NeedReader() const;
  void Take(uint8_t* out, int n);
  std::unique_ptr<engine::MemoryStream> stream_;
  bool reading_ = false;
};

}  // namespace LuaFramework
