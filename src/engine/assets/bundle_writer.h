// Writes bundles: used by tests now and by the content tool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/bundle_format.h"
#include "engine/core/stream.h"

namespace engine {

class Texture2D;
class Mesh;

class BundleWriter {
 public:
  explicit BundleWriter(std::string bundleName);

  // Bundles this one needs open first; informational for tools (the build database is the
  // loader's source of dependencies).
  void AddDependency(std::string bundleName);

  // Entry names must be unique and non-empty; a repeated name throws std::invalid_argument.
  void Add(std::string name, bundle::AssetKind kind, std::span<const uint8_t> data,
           bundle::Compression compression = bundle::Compression::Stored);
  void AddText(std::string name, std::string_view text, bundle::Compression c = bundle::Compression::Stored);
  void AddJson(std::string name, bundle::AssetKind kind, std::string_view json);
  // Stored as raw RGBA8 (exact) or as PNG.
  void AddTexture(std::string name, const Texture2D& texture, bool asPng = false);
  void AddMesh(std::string name, const Mesh& mesh, bundle::Compression c = bundle::Compression::Deflate);

  size_t EntryCount() const { return entries_.size(); }

  std::vector<uint8_t> Finish() const;
  void WriteTo(Stream& stream) const;
  // Atomically: a crash leaves the old file or the new one.
  void WriteFile(const std::string& path) const;

 private:
  struct Entry {
    std::string name;
    bundle::AssetKind kind;
    bundle::Compression compression;
    uint64_t rawSize;
    uint32_t crc;
    std::vector<uint8_t> stored;
  };
  std::string name_;
  std::vector<std::string> deps_;
  std::vector<Entry> entries_;
};

}  // namespace engine
