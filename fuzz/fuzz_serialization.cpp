// The binary reader: values or "Bad file", never more memory than the input justifies.
#include <map>
#include <set>

#include "update/ContentInspect.h"
#include "update/Serialization.h"

using namespace BundleSolution;

// The first byte, modulo six, picks the type to read, and the bytes after it become the stream: a
// first byte of 8 gives 2, the map of triples. An engine::IOError is an accepted refusal, while
// another exception type escapes and ends the run. Empty input has no selector byte, so it returns
// at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  engine::MemoryStream s(std::vector<uint8_t>(data + 1, data + size), false);
  try {
    switch (data[0] % 6) {
      case 0: Serialization::Read<BundleSolutionSDK::UpdateRecordLists>(s); break;
      case 1: Serialization::Read<std::vector<Pair<std::string, std::vector<std::string>>>>(s); break;
      case 2: Serialization::Read<std::map<std::string, Triple<std::string, int64_t, int64_t>>>(s); break;
      case 3: Serialization::Read<std::set<std::string>>(s); break;
      case 4: Serialization::Read<std::vector<uint8_t>>(s); break;
      default: Serialization::Read<std::vector<int64_t>>(s); break;
    }
  } catch (const engine::IOError&) {
  }
  return 0;
}
