/*
 * Collects named assets in memory and serialises them as one bundle. Add checks the name, takes a
 * checksum and keeps its own stored copy of the bytes; the typed helpers turn their input into
 * bytes and go through Add. Finish then lays out header, manifest and data area, and WriteTo and
 * WriteFile pass its result on. Finish leaves the entries untouched, so it can run again after
 * more are added.
 */
#include "engine/assets/bundle_writer.h"

#include <zlib.h>

#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/assets/byte_io.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"

namespace engine {

using bundle::AssetKind;
using bundle::Compression;

BundleWriter::BundleWriter(std::string bundleName) : name_(std::move(bundleName)) {
  if (name_.empty()) throw std::invalid_argument("a bundle needs a name");
}

void BundleWriter::AddDependency(std::string bundleName) { deps_.push_back(std::move(bundleName)); }

void BundleWriter::Add(std::string name, AssetKind kind, std::span<const uint8_t> data, Compression compression) {
  if (name.empty()) throw std::invalid_argument("bundle '" + name_ + "': an entry needs a name");
  // Compares exactly, so names that differ only in letter case are both accepted; the reader's
  // lower-case index then finds the first.
  for (const Entry& e : entries_)
    if (e.name == name) throw std::invalid_argument("bundle '" + name_ + "': entry '" + name + "' added twice");
  Entry e{std::move(name), kind, compression, data.size(), 0, {}};
  // Taken over the raw bytes before compression, because the reader checks after inflating.
  e.crc = static_cast<uint32_t>(crc32_z(0, data.data(), data.size()));
  if (compression == Compression::Deflate) {
    // The bound is the worst case. compress2 replaces size with the length it really used, and the
    // second resize cuts the buffer to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    e.stored.resize(size);
    // The message uses e.name because name was moved into the entry above.
    if (compress2(e.stored.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
      throw std::runtime_error("bundle '" + name_ + "': cannot compress '" + e.name + "'");
    e.stored.resize(size);
  } else {
    e.stored.assign(data.begin(), data.end());
  }
  entries_.push_back(std::move(e));
}

void BundleWriter::AddText(std::string name, std::string_view text, Compression c) {
  Add(std::move(name), AssetKind::TextAsset,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), c);
}

void BundleWriter::AddJson(std::string name, AssetKind kind, std::string_view json) {
  // Exactly 256 bytes are still stored as they are; 257 are deflated.
  Add(std::move(name), kind, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
      json.size() > 256 ? Compression::Deflate : Compression::Stored);
}

void BundleWriter::AddTexture(std::string name, const Texture2D& texture, bool asPng) {
  if (asPng) {
    auto png = texture.EncodeToPNG();
    // PNG data is already deflated, so it keeps the default of Stored.
    Add(std::move(name), AssetKind::Texture, png);
    return;
  }
  byteio::Writer w;
  w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("RGBA"), 4));
  w.U32(static_cast<uint32_t>(texture.Width()));
  w.U32(static_cast<uint32_t>(texture.Height()));
  w.Bytes(texture.RawData());
  Add(std::move(name), AssetKind::Texture, w.out, Compression::Deflate);
}

void BundleWriter::AddMesh(std::string name, const Mesh& mesh, Compression c) {
  auto bytes = EncodeMesh(mesh);
  Add(std::move(name), AssetKind::Mesh, bytes, c);
}

std::vector<uint8_t> BundleWriter::Finish() const {
  byteio::Writer m;
  m.Str16(name_);
  m.U16(static_cast<uint16_t>(deps_.size()));
  for (const auto& d : deps_) m.Str16(d);
  // Counts from the start of the data area, not of the file: entries storing 100 and 50 bytes get
  // offsets 0 and 100, and 150 is left as the area's size.
  uint64_t offset = 0;
  for (const Entry& e : entries_) {
    m.Str16(e.name);
    m.U8(static_cast<uint8_t>(e.kind));
    m.U8(static_cast<uint8_t>(e.compression));
    m.U16(0);
    m.U64(offset);
    m.U64(e.stored.size());
    m.U64(e.rawSize);
    m.U32(e.crc);
    offset += e.stored.size();
  }
  // Built after the manifest because it carries the manifest's size and CRC.
  byteio::Writer h;
  h.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bundle::kMagic), 8));
  h.U16(bundle::kVersion);
  h.U16(0);
  h.U32(static_cast<uint32_t>(m.out.size()));
  h.U32(static_cast<uint32_t>(crc32_z(0, m.out.data(), m.out.size())));
  h.U32(static_cast<uint32_t>(entries_.size()));
  // Where the data area starts in the file. kHeaderSize must equal the 40 bytes of fields written
  // here, or every entry is looked up in the wrong place.
  h.U64(bundle::kHeaderSize + m.out.size());
  h.U64(offset);
  h.out.reserve(bundle::kHeaderSize + m.out.size() + offset);
  h.Bytes(m.out);
  // Must run in the same order as the manifest loop, since the offsets are running sums over it.
  for (const Entry& e : entries_) h.Bytes(e.stored);
  return std::move(h.out);
}

void BundleWriter::WriteTo(Stream& stream) const {
  auto bytes = Finish();
  stream.Write(bytes);
}

void BundleWriter::WriteFile(const std::string& path) const { WriteFileAtomic(path, Finish()); }

}  // namespace engine
