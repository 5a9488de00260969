/*
 * Builds typed assets from the raw bytes of bundle entries. DecodeAsset picks a decoder by kind:
 * textures, sprites, materials and shaders are decoded here, text and font assets take a copy of
 * the bytes, and the other kinds go to their own decoders. The JSON decoders here share
 * ParseObject, Num and Floats, so a field of the wrong type ends in a std::runtime_error saying
 * what was expected. Sprites and materials fetch the textures they name through the SiblingLoader,
 * so decoding one entry can load others. Decoding a shader also registers it, and materials look
 * their shaders up by name.
 */
#include "engine/assets/asset_decode.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/assets/audio_clip.h"
#include "engine/assets/byte_io.h"
#include "engine/assets/font.h"
#include "engine/assets/image_codec.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/scene_tree.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"

namespace engine {

using bundle::AssetKind;
using nlohmann::json;

// A new AssetKind needs a case here and in DecodeAsset, and a higher kMaxKind, or the bundle
// reader refuses its entries.
const AssetType& bundle::TypeOfKind(AssetKind kind) {
  switch (kind) {
    case AssetKind::Texture: return Texture2D::StaticType();
    case AssetKind::Sprite: return Sprite::StaticType();
    case AssetKind::TextAsset: return TextAsset::StaticType();
    case AssetKind::AudioClip: return AudioClip::StaticType();
    case AssetKind::Material: return Material::StaticType();
    case AssetKind::Shader: return Shader::StaticType();
    case AssetKind::Mesh: return Mesh::StaticType();
    case AssetKind::Font: return Font::StaticType();
    case AssetKind::Prefab: return Prefab::StaticType();
    case AssetKind::Scene: return SceneAsset::StaticType();
  }
  // Reached for a number outside the enum; the base type still gives KindName something to print.
  return AssetType::Object();
}

std::string_view bundle::KindName(AssetKind kind) { return TypeOfKind(kind).name; }

namespace {
// A view of the same bytes, not a copy: it is valid only while they are, and no terminating zero
// follows it.
std::string_view Text(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

json ParseObject(std::span<const uint8_t> b, const char* what) {
  // With exceptions turned off, parse reports bad syntax as a discarded value, so broken JSON and
  // a non-object root such as [1] end in the same error.
  json j = json::parse(Text(b), nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::runtime_error(std::string(what) + ": not a JSON object");
  return j;
}

// Integers pass as well as fractions, so 1 and 1.0 are both accepted; a quoted "1" is not.
float Num(const json& j, const char* what) {
  if (!j.is_number()) throw std::runtime_error(std::string(what) + " must be a number");
  return j.get<float>();
}

// The length must match exactly: with N = 4, [0, 0, 32] throws instead of leaving the last value
// at 0.
template <int N>
std::array<float, N> Floats(const json& j, const char* what) {
  if (!j.is_array() || j.size() != N)
    throw std::runtime_error(std::string(what) + " must be an array of " + std::to_string(N) + " numbers");
  std::array<float, N> out{};
  for (int i = 0; i < N; ++i) out[i] = Num(j[i], what);
  return out;
}

std::shared_ptr<Texture2D> DecodeTexture(std::span<const uint8_t> b, std::string name) {
  // The size test comes first so that memcmp cannot read past a shorter entry. PNG and JPEG files
  // begin with other bytes, so neither is mistaken for the raw form.
  if (b.size() >= 4 && std::memcmp(b.data(), "RGBA", 4) == 0) {
    byteio::Reader r(b, "texture '" + name + "'");
    r.Take(4);
    uint32_t w = r.U32(), h = r.U32();
    if (w > kMaxImageSide || h > kMaxImageSide) r.Fail("size is out of range");
    // The product is taken in 64 bits so it cannot wrap. A 2 x 3 image needs exactly 24 bytes
    // after the header; both missing and extra bytes are refused.
    if (r.remaining() != uint64_t{w} * h * 4) r.Fail("pixel data does not match its size");
    auto t = std::make_shared<Texture2D>(static_cast<int>(w), static_cast<int>(h), TextureFormat::RGBA32, std::move(name));
    // Skips the 12 header bytes read above: the tag, the width and the height, 4 each.
    t->LoadRawData(b.subspan(12));
    t->Apply();
    return t;
  }
  DecodedImage img = DecodeImage(b);
  auto t = std::make_shared<Texture2D>(img.width, img.height, TextureFormat::RGBA32, std::move(name));
  t->LoadRawData(img.rgba);
  t->Apply();
  return t;
}

std::shared_ptr<Sprite> DecodeSprite(std::span<const uint8_t> b, std::string name, const SiblingLoader& sibling) {
  json j = ParseObject(b, "sprite");
  auto it = j.find("texture");
  if (it == j.end() || !it->is_string()) throw std::runtime_error("sprite: 'texture' (an entry name) is missing");
  // The cast gives nullptr for a missing asset, so a failed load surfaces as the error below,
  // which still reads the entry name through `it`; `it` must not be reassigned before then.
  auto tex = AssetCast<Texture2D>(sibling(it->get<std::string>(), Texture2D::StaticType()));
  if (!tex) throw std::runtime_error("sprite: texture '" + it->get<std::string>() + "' cannot be loaded");
  // Without a 'rect' the sprite covers the whole texture, which is why the texture has to be
  // loaded first.
  Rect rect{0, 0, static_cast<float>(tex->Width()), static_cast<float>(tex->Height())};
  if ((it = j.find("rect")) != j.end()) {
    auto r = Floats<4>(*it, "sprite 'rect'");
    rect = {r[0], r[1], r[2], r[3]};
    // Edges may touch the texture's border: on a 64 x 64 texture [32, 0, 32, 64] fits because 32 +
    // 32 = 64, while [40, 0, 32, 64] reaches 72 and throws. A zero width or height passes.
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + rect.width > tex->Width() ||
        rect.y + rect.height > tex->Height())
      throw std::runtime_error("sprite: 'rect' lies outside its texture");
  }
  glm::vec2 pivot{0.5f, 0.5f};
  if ((it = j.find("pivot")) != j.end()) {
    auto p = Floats<2>(*it, "sprite 'pivot'");
    pivot = {p[0], p[1]};
  }
  glm::vec4 border{0, 0, 0, 0};
  if ((it = j.find("border")) != j.end()) {
    auto p = Floats<4>(*it, "sprite 'border'");
    border = {p[0], p[1], p[2], p[3]};
  }
  float ppu = 100.0f;
  if ((it = j.find("pixelsPerUnit")) != j.end()) ppu = Num(*it, "sprite 'pixelsPerUnit'");
  // Tested after narrowing to float, so a tiny value such as 1e-60, which becomes 0, is refused
  // too. The negated form would also catch a NaN.
  if (!(ppu > 0)) throw std::runtime_error("sprite: 'pixelsPerUnit' must be positive");
  return std::make_shared<Sprite>(std::move(tex), rect, pivot, ppu, border, std::move(name));
}

std::shared_ptr<Material> DecodeMaterial(std::span<const uint8_t> b, std::string name, const SiblingLoader& sibling) {
  json j = ParseObject(b, "material");
  auto it = j.find("shader");
  if (it == j.end() || !it->is_string()) throw std::runtime_error("material: 'shader' (a shader name) is missing");
  std::string shaderName = it->get<std::string>();
  // A shader not registered yet keeps its name; the renderer resolves programs by name.
  auto shader = Shader::Find(shaderName);
  if (!shader) shader = std::make_shared<Shader>(shaderName);
  auto m = std::make_shared<Material>(std::move(shader), std::move(name));
  // Runs `each` on every key and value of an optional section. A missing section is skipped, but
  // one that is not an object throws. The lambdas below write straight into `m`; if one throws,
  // the half-filled material is dropped with its last reference.
  auto section = [&](const char* key, auto&& each) {
    auto s = j.find(key);
    if (s == j.end()) return;
    if (!s->is_object()) throw std::runtime_error(std::string("material: '") + key + "' must be an object");
    for (auto p = s->begin(); p != s->end(); ++p) each(p.key(), p.value());
  };
  section("floats", [&](const std::string& k, const json& v) { m->SetFloat(k, Num(v, "material float")); });
  section("ints", [&](const std::string& k, const json& v) {
    // Stricter than Num: 2.0 counts as a float in the parsed JSON and is refused here.
    if (!v.is_number_integer()) throw std::runtime_error("material: int '" + k + "' must be an integer");
    m->SetInt(k, v.get<int>());
  });
  section("colors", [&](const std::string& k, const json& v) {
    auto c = Floats<4>(v, "material colour");
    m->SetColor(k, Color{c[0], c[1], c[2], c[3]});
  });
  section("vectors", [&](const std::string& k, const json& v) {
    auto c = Floats<4>(v, "material vector");
    m->SetVector(k, glm::vec4(c[0], c[1], c[2], c[3]));
  });
  section("textures", [&](const std::string& k, const json& v) {
    if (!v.is_string()) throw std::runtime_error("material: texture '" + k + "' must name an entry");
    auto t = AssetCast<Texture2D>(sibling(v.get<std::string>(), Texture2D::StaticType()));
    // One texture that cannot be loaded fails the whole material, so no material is returned with
    // a slot silently left empty.
    if (!t) throw std::runtime_error("material: texture '" + v.get<std::string>() + "' cannot be loaded");
    m->SetTexture(k, std::move(t));
  });
  if ((it = j.find("keywords")) != j.end()) {
    if (!it->is_array()) throw std::runtime_error("material: 'keywords' must be an array");
    for (const json& k : *it) {
      if (!k.is_string()) throw std::runtime_error("material: keywords must be strings");
      m->EnableKeyword(k.get<std::string>());
    }
  }
  // When the key is absent, renderQueue keeps the value the Material constructor left in it.
  if ((it = j.find("renderQueue")) != j.end()) {
    if (!it->is_number_integer()) throw std::runtime_error("material: 'renderQueue' must be an integer");
    m->renderQueue = it->get<int>();
  }
  return m;
}

std::shared_ptr<Shader> DecodeShader(std::span<const uint8_t> b, std::string name) {
  json j = ParseObject(b, "shader");
  auto it = j.find("name");
  if (it == j.end() || !it->is_string()) throw std::runtime_error("shader: 'name' is missing");
  std::string source;
  auto s = j.find("source");
  // 'source' is optional; without it the shader is created with an empty source string. A 'source'
  // of another type is still an error.
  if (s != j.end()) {
    if (!s->is_string()) throw std::runtime_error("shader: 'source' must be a string");
    source = s->get<std::string>();
  }
  (void)name;  // a shader is known by its own name, not by its entry's
  auto shader = std::make_shared<Shader>(it->get<std::string>(), std::move(source));
  // Done last, once every field has been checked, so a malformed entry registers nothing. A
  // material decoded before this point does not get this object from Shader::Find and makes one
  // from the name alone.
  Shader::Register(shader, false);
  return shader;
}
}  // namespace

// The switch has no default case, so a kind outside the enum drops to the throw at the end. Errors
// from the decoders pass through unchanged; the caller adds which entry was being read.
std::shared_ptr<Asset> DecodeAsset(AssetKind kind, std::span<const uint8_t> bytes, std::string objectName,
                                   const SiblingLoader& sibling) {
  switch (kind) {
    case AssetKind::Texture: return DecodeTexture(bytes, std::move(objectName));
    case AssetKind::Sprite: return DecodeSprite(bytes, std::move(objectName), sibling);
    case AssetKind::TextAsset:
      // `bytes` is borrowed from the caller, so the asset needs its own copy to outlive the call.
      return std::make_shared<TextAsset>(std::move(objectName), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    case AssetKind::AudioClip: return AudioClipFromBytes(std::move(objectName), bytes);
    case AssetKind::Material: return DecodeMaterial(bytes, std::move(objectName), sibling);
    case AssetKind::Shader: return DecodeShader(bytes, std::move(objectName));
    case AssetKind::Mesh: return DecodeMesh(bytes, std::move(objectName));
    case AssetKind::Font: return std::make_shared<Font>(std::move(objectName), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    case AssetKind::Prefab: return Prefab::FromJson(std::move(objectName), Text(bytes));
    case AssetKind::Scene: return SceneAsset::FromJson(std::move(objectName), Text(bytes));
  }
  throw std::runtime_error("unknown asset kind");
}

}  // namespace engine
