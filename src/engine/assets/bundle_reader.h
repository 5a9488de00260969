// Reads the bundle container: checks header and manifest on open, reads and checks blobs on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/bundle_format.h"
#include "engine/core/stream.h"

namespace engine {

struct BundleEntry {
  std::string name;
  bundle::AssetKind kind;
  bundle::Compression compression;
  uint64_t offset;  // from the start of the data area
  uint64_t storedSize;
  uint64_t rawSize;
  uint32_t crc;  // CRC-32 of the raw bytes
};

class BundleReader {
 public:
  // Takes the stream (seekable, positioned anywhere; the bundle starts at offset 0 of it).
  // `source` names the bundle in error messages (its path, or a description of the stream).
  // `progress` is told 0..1 as the manifest is read. Throws BundleError.
  BundleReader(StreamPtr stream, std::string source, const std::function<void(float)>& progress = {});

  const std::string& Name() const { return name_; }
  const std::string& Source() const { return source_; }
  const std::vector<std::string>& Dependencies() const { return deps_; }
  const std::vector<BundleEntry>& Entries() const { return entries_; }
  // By exact name, else by the name in any letter case (content asks for lower-cased paths).
  const BundleEntry* Find(std::string_view name) const;

  // The entry's raw bytes, inflated and checked against its CRC. Throws BundleError.
  std::vector<uint8_t> ReadEntry(const BundleEntry& entry);

  // What the open bundle keeps in memory: manifest and index.
  int64_t FootprintBytes() const { return footprint_; }

 private:
  void ReadExact(uint64_t pos, uint8_t* buf, size_t n, const char* what);
  [[noreturn]] void Fail(const std::string& what) const;

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  StreamPtr stream_;
  std::string source_;
  std::string name_;
  std::vector<std::string> deps_;
  std::vector<BundleEntry> entries_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> lowerIndex_;  // the first entry of each lower-cased name
  uint64_t dataOffset_ = 0;
  uint64_t dataSize_ = 0;
  int64_t footprint_ = 0;
};

}  // namespace engine
