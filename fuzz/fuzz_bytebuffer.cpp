// Random bytes in a script byte buffer, read back from Lua with every read the buffer offers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/lua/state.h"
#include "lua/LuaManager.h"
#include "lua/api/ByteBuffer.h"

namespace {

const char* kReads = R"(
local data, ops = ...
local b = LuaFramework.ByteBuffer.New(data)
local reads = { "ReadByte", "ReadShort", "ReadUShort", "ReadInt", "ReadUInt", "ReadLong", "ReadULong",
                "ReadFloat", "ReadDouble", "ReadString", "ReadBuffer" }
for i = 1, #ops do
  local name = reads[(ops:byte(i) % #reads) + 1]
  local ok = pcall(b[name], b)
  if not ok then break end
end
pcall(b.ToBytes, b)
pcall(b.WriteByte, b, 1)
b:Close()
)";

engine::lua::State& Lua() {
  static std::unique_ptr<engine::lua::State> state = [] {
    LuaFramework::LinkAllLuaBindings();
    auto s = std::make_unique<engine::lua::State>();
    s->InstallBindings();
    s->DoString(std::string("Fuzz = function(...) ") + "local f = assert(loadstring([==[" + kReads + "]==])) return f(...) end",
                "=fuzz");
    return s;
  }();
  return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose the reads, the rest is the buffer.
  size_t split = size > 0 ? data[0] % 32 : 0;
  if (split + 1 > size) split = size > 0 ? size - 1 : 0;
  std::string ops(reinterpret_cast<const char*>(data) + (size ? 1 : 0), split);
  std::string bytes(reinterpret_cast<const char*>(data) + (size ? 1 : 0) + split, size - (size ? 1 : 0) - split);
  try {
    Lua().Call("Fuzz", bytes, ops);
  } catch (const std::exception&) {
    // A Lua error raised by a read is the buffer's answer to bad data, not a fault.
  }
  Lua().Collect();  // buffers of this input are gone before the next one
  return 0;
}
