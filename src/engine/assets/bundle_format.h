// The bundle file: a little-endian container of a header, a manifest and the asset blobs.
// docs/formats.md describes the layout byte by byte.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

struct AssetType;

namespace bundle {

inline constexpr char kMagic[8] = {'P', 'H', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr uint16_t kVersion = 1;
inline constexpr int kHeaderSize = 40;
// Limits a reader enforces before it allocates anything a header claims.
inline constexpr uint32_t kMaxManifestSize = 64u << 20;
inline constexpr uint32_t kMaxEntries = 1u << 20;
inline constexpr uint64_t kMaxRawSize = uint64_t{1} << 30;
// Deflate cannot expand better than about 1032:1; a larger claim is corrupt.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

// What an entry holds; the number is stored in the manifest.
enum class AssetKind : uint8_t {
  Texture = 1,    // PNG, JPEG or raw RGBA8 ("RGBA" + u32 width + u32 height + pixels, bottom-up)
  Sprite = 2,     // JSON: {"texture": entry, "rect": [x,y,w,h], "pivot": [x,y], "border": [l,b,r,t], "pixelsPerUnit": n}
  TextAsset = 3,  // the bytes as they are
  AudioClip = 4,  // WAV or Ogg Vorbis file
  Material = 5,   // JSON: {"shader": name, "floats": {}, "ints": {}, "colors": {}, "vectors": {}, "textures": {}, ...}
  Shader = 6,     // JSON: {"name": shader name, "source": text}
  Mesh = 7,       // the mesh binary form
  Font = 8,       // TrueType/OpenType file
  Prefab = 9,     // JSON scene-object tree
  Scene = 10,     // JSON {"roots": [scene-object tree, ...]}
};
inline constexpr uint8_t kMaxKind = 10;

enum class Compression : uint8_t { Stored = 0, Deflate = 1 };

const AssetType& TypeOfKind(AssetKind kind);
std::string_view KindName(AssetKind kind);

}  // namespace bundle

// A bundle that cannot be read: truncated, corrupt, of another version, or not a bundle at all.
// The message names the source and what is wrong.
class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine
