// Engine assets: text, textures and sprites, audio clips, shaders and materials, prefabs, fonts.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/scene_tree.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"

namespace engine::lua::bind {

namespace {

using RectF = RectTransform::RectF;

// Binary data travels as Lua strings (they hold any bytes).
std::string AsBytes(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
// The result is a view into the string, not a copy, so it must not outlive the string's bytes. The
// length comes from the view's size, so zero bytes inside image data do not cut it short.
std::span<const uint8_t> FromBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Shared by the Texture2D factory and Resize, so both refuse the same sizes: 1 x 1 passes, while 0
// x 4 or -1 x 4 throws.
void CheckSize(int w, int h) {
  if (w <= 0 || h <= 0) throw std::invalid_argument("texture size must be positive");
}

}  // namespace

// Asset comes first, and the classes below name it as their base, which is how they share
// memorySize. Lambdas stand in where a script's types differ from the engine's, such as strings
// for byte spans and RectF for Rect, or where a default or a check is needed.
void BindAssets(Registry& r) {
  r.Class<Asset>("Asset").Base<Object>().Property("memorySize", &Asset::MemorySize);

  r.Class<TextAsset>("TextAsset")
      .Base<Asset>()
      .Factory([](std::string name, std::string_view text) {
        // Copies the characters into a vector the asset owns, so it does not depend on the
        // script's string afterwards. The string abc becomes exactly three bytes, with no
        // terminator added, and embedded zeros are kept.
        return std::make_shared<TextAsset>(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
      }, {"name", "text"})
      .Property("text", &TextAsset::text)
      .Property("bytes", [](const TextAsset& t) { return AsBytes(t.bytes()); });

  r.Enum<TextureFormat>("TextureFormat").Value("RGBA32", TextureFormat::RGBA32).Value("RGB24", TextureFormat::RGB24);

  // Width, height and format have no setters, so a script changes the size through Resize. Image
  // data goes in and out as Lua strings by way of FromBytes and AsBytes, and an omitted JPG
  // quality becomes 75.
  r.Class<Texture2D>("Texture2D")
      .Base<Asset>()
      .Factory([](int w, int h, std::optional<TextureFormat> format) {
        // Checked before construction, so a bad size reaches the script as an error and no texture
        // is made.
        CheckSize(w, h);
        return std::make_shared<Texture2D>(w, h, format.value_or(TextureFormat::RGBA32));
      }, {"width", "height", "format"})
      .Property("width", &Texture2D::Width)
      .Property("height", &Texture2D::Height)
      .Property("format", &Texture2D::Format)
      .Method("GetPixel", &Texture2D::GetPixel, {"x", "y"})
      .Method("SetPixel", [](Texture2D& t, int x, int y, const Color& c) { t.SetPixel(x, y, c); }, {"x", "y", "color"})
      .Method("Apply", &Texture2D::Apply)
      .Method("Resize", [](Texture2D& t, int w, int h) {
        // The check runs before the texture is touched, so a refused size leaves the existing one
        // as it was. The result of Resize itself is passed back to the script.
        CheckSize(w, h);
        return t.Resize(w, h);
      }, {"width", "height"})
      .Method("LoadImage", [](Texture2D& t, std::string_view data) { return t.LoadImage(FromBytes(data)); }, {"data"})
      .Method("EncodeToPNG", [](const Texture2D& t) { return AsBytes(t.EncodeToPNG()); })
      .Method("EncodeToJPG", [](const Texture2D& t, std::optional<int> q) { return AsBytes(t.EncodeToJPG(q.value_or(75))); },
              {"quality"});

  // Scripts see the rectangle as RectF while the sprite holds a Rect, so Create converts one way
  // and the rect property the other. The properties are read-only; a different rectangle or pivot
  // needs a new sprite.
  r.Class<Sprite>("Sprite")
      .Base<Asset>()
      .Static("Create", [](std::shared_ptr<Texture2D> tex, const RectF& rc, std::optional<Vector2> pivot,
                           std::optional<float> ppu) {
        // A null texture pointer is refused here, before a sprite is built around it.
        if (!tex) throw std::invalid_argument("texture is nil");
        // Without the optional arguments the pivot is (0.5, 0.5) and the scale 100 pixels per
        // unit.
        return std::make_shared<Sprite>(std::move(tex), Rect{rc.x, rc.y, rc.width, rc.height},
                                        pivot.value_or(Vector2(0.5f, 0.5f)), ppu.value_or(100.0f));
      }, {"texture", "rect", "pivot", "pixelsPerUnit"})
      .Property("texture", &Sprite::texture)
      .Property("rect", [](const Sprite& s) { return RectF{s.rect().x, s.rect().y, s.rect().width, s.rect().height}; })
      .Property("pivot", &Sprite::pivot)
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
      .Property("border", &Sprite::border);

  // BindAudio names this class again to add GetData and SetData; the base, the format properties
  // and Create are registered here.
  r.Class<AudioClip>("AudioClip")
      .Base<Asset>()
      .Static("Create", [](std::string name, int samples, int channels, int frequency) {
        // An empty clip is allowed, but channels and frequency must be at least 1: 0 samples, 2
        // channels at 44100 passes, while 100 samples with 0 channels throws.
        if (samples < 0 || channels <= 0 || frequency <= 0) throw std::invalid_argument("bad clip format");
        return AudioClip::Create(std::move(name), samples, channels, frequency);
      }, {"name", "lengthSamples", "channels", "frequency"})
      .Property("length", &AudioClip::length)
      .Property("samples", &AudioClip::samples)
      .Property("channels", &AudioClip::channels)
      .Property("frequency", &AudioClip::frequency);

  r.Class<Shader>("Shader")
      .Base<Asset>()
      .Static("Find", &Shader::Find, {"name"})
      .Property("source", &Shader::source);

  // The two factories differ by argument: a shader starts a new material, and another material is
  // copied into a separate object. The color property uses the SetColor overload without a name,
  // while the SetColor method takes one. Assigning mainTexture writes the _MainTex property, just
  // as SetTexture with that name does.
  r.Class<Material>("Material")
      .Base<Asset>()
      .Factory([](std::shared_ptr<Shader> shader) { return std::make_shared<Material>(std::move(shader)); }, {"shader"})
      .Factory([](const Material& other) { return std::make_shared<Material>(other); }, {"source"})
      .Property("shader", &Material::shader, [](Material& m, std::shared_ptr<Shader> s) { m.SetShader(std::move(s)); })
      .Property("color", &Material::color, [](Material& m, const Color& c) { m.SetColor(c); })
      .Property("mainTexture", &Material::mainTexture,
                [](Material& m, std::shared_ptr<Texture2D> t) { m.SetTexture("_MainTex", std::move(t)); })
      .Field("renderQueue", &Material::renderQueue)
      .Method("SetFloat", &Material::SetFloat, {"name", "value"})
      .Method("GetFloat", &Material::GetFloat, {"name"})
      .Method("SetInt", &Material::SetInt, {"name", "value"})
      .Method("GetInt", &Material::GetInt, {"name"})
      .Method("SetColor", [](Material& m, const std::string& p, const Color& c) { m.SetColor(p, c); }, {"name", "value"})
      .Method("GetColor", [](const Material& m, const std::string& p) { return m.GetColor(p); }, {"name"})
      .Method("SetVector", &Material::SetVector, {"name", "value"})
      .Method("GetVector", &Material::GetVector, {"name"})
      .Method("SetTexture", &Material::SetTexture, {"name", "value"})
      .Method("GetTexture", &Material::GetTexture, {"name"})
      .Method("HasProperty", &Material::HasProperty, {"name"})
      .Method("EnableKeyword", &Material::EnableKeyword, {"keyword"})
      .Method("DisableKeyword", &Material::DisableKeyword, {"keyword"})
      .Method("IsKeywordEnabled", &Material::IsKeywordEnabled, {"keyword"});

  // Registered with no members of its own, so a script can hold a prefab and pass it on but sees
  // just what the base classes offer. Font below is the same.
  r.Class<Prefab>("Prefab").Base<Asset>();

  r.Class<Font>("Font").Base<Asset>();
}

}  // namespace engine::lua::bind
