/*
 * Registers the GIF and sprite animation components with the engine's component registry, so that
 * their fields can be read from and written to JSON. Plain fields go through ComponentTypeBuilder,
 * while enumerations, assets and frame lists get hand-built FieldInfo records with their own set
 * and get functions. RegisterGifComponents is the entry point and ties the helpers together.
 */
#include "visuals/gif/GifComponents.h"

#include <stdexcept>
#include <string>

#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/core/component_fields.h"
#include "engine/ui/graphic.h"
#include "visuals/gif/ExtGifPlayer.h"
#include "visuals/gif/GifAspectRatio.h"
#include "visuals/gif/SpriteGIF.h"
#include "visuals/gif/UniGifImage.h"

void LinkGifLuaBindings();

namespace {

using engine::Component;
using engine::ComponentTypeInfo;
using engine::FieldInfo;
using engine::Ref;
using engine::SceneObject;
using nlohmann::json;

// An enumeration stored as its number, checked against its range.
template <class T, class E>
FieldInfo EnumField(std::string name, E T::*member, int count) {
  FieldInfo f;
  f.name = name;
  f.typeName = "int";
  // The captures are copies because the function outlives this call. The count is exclusive:
  // m_mode with count 2 takes 0 and 1, and anything else throws before the member is changed.
  f.set = [member, name, count](Component& c, const json& j) {
    int v = j.get<int>();
    if (v < 0 || v >= count) throw std::runtime_error(name + " must be 0 to " + std::to_string(count - 1));
    static_cast<T&>(c).*member = static_cast<E>(v);
  };
  f.get = [member](const Component& c, json& j) { j = static_cast<int>(static_cast<const T&>(c).*member); };
  return f;
}

FieldInfo GifAssetField() {
  FieldInfo f;
  f.name = "gif";
  f.typeName = "TextAsset";
  f.set = [](Component& c, const json& j) {
    auto& p = static_cast<ExtGifPlayer&>(c);
    // A JSON null clears the asset, whereas a path that yields no TextAsset is an error. The cast
    // gives null for an asset of another type, so that case ends in the same exception.
    if (j.is_null()) {
      p.gif.reset();
      return;
    }
    const std::string path = j.get<std::string>();
    p.gif = std::dynamic_pointer_cast<engine::TextAsset>(engine::LoadUiAsset(path, "TextAsset"));
    if (!p.gif) throw std::runtime_error("gif: no text asset '" + path + "'");
  };
  f.get = [](const Component& c, json& j) {
    const auto& p = static_cast<const ExtGifPlayer&>(c);
    j = p.gif ? json(p.gif->Name()) : json(nullptr);
  };
  return f;
}

FieldInfo SpriteFramesField() {
  FieldInfo f;
  f.name = "frames";
  f.typeName = "value";
  f.set = [](Component& c, const json& j) {
    auto& g = static_cast<SpriteGIF&>(c);
    // The list is replaced, not extended. If a sprite fails to load, the exception leaves the
    // frames read before it in place.
    g.frames.clear();
    for (const auto& item : j) {
      SpriteGIF::Frame frame;
      // A frame without a time gets 0, and one whose sprite is absent or null is kept with no
      // sprite.
      frame.time = item.value("time", 0.0f);
      if (item.contains("sprite") && !item.at("sprite").is_null()) {
        const std::string path = item.at("sprite").get<std::string>();
        frame.sprite = std::dynamic_pointer_cast<engine::Sprite>(engine::LoadUiAsset(path, "Sprite"));
        if (!frame.sprite) throw std::runtime_error("frames: no sprite '" + path + "'");
      }
      g.frames.push_back(std::move(frame));
    }
  };
  f.get = [](const Component& c, json& j) {
    j = json::array();
    for (const auto& frame : static_cast<const SpriteGIF&>(c).frames)
      j.push_back({{"sprite", frame.sprite ? json(frame.sprite->Name()) : json(nullptr)}, {"time", frame.time}});
  };
  return f;
}

// Returns the entry held by the registry, so callers can go on adding fields to it after
// registration.
template <class T>
ComponentTypeInfo& AddType(const char* name) {
  ComponentTypeInfo info;
  info.name = name;
  info.base = "Behaviour";
  info.type = typeid(T);
  info.factory = [] { return std::make_shared<T>(); };
  return engine::ComponentRegistry::Instance().Add(std::move(info));
}

}  // namespace

void RegisterGifComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a repeated or nested call returns at once and no type is added
  // twice.
  done = true;
  engine::RegisterUiComponents();
  AddType<GifAspectRatio>("GifAspectRatio").fields.push_back(EnumField("m_mode", &GifAspectRatio::m_mode, 2));

  auto& gif = AddType<UniGifImage>("UniGifImage");
  engine::ComponentTypeBuilder<UniGifImage>(gif)
      .Field("m_loadOnStart", &UniGifImage::m_loadOnStart)
      .Field("m_loadOnStartUrl", &UniGifImage::m_loadOnStartUrl)
      .Field("m_outputDebugLog", &UniGifImage::m_outputDebugLog);
  gif.fields.push_back(engine::fields::ComponentRefField("m_rawImage", &UniGifImage::m_rawImage, "RawImage"));
  gif.fields.push_back(engine::fields::ComponentRefField("m_imgAspectCtrl", &UniGifImage::m_imgAspectCtrl, "GifAspectRatio"));
  // Count 3 admits the values 0 to 2, here and for m_wrapMode.
  gif.fields.push_back(EnumField("m_filterMode", &UniGifImage::m_filterMode, 3));
  gif.fields.push_back(EnumField("m_wrapMode", &UniGifImage::m_wrapMode, 3));

  AddType<ExtGifPlayer>("ExtGifPlayer").fields.push_back(GifAssetField());

  auto& sprites = AddType<SpriteGIF>("SpriteGIF");
  engine::ComponentTypeBuilder<SpriteGIF>(sprites)
      .Field("UseSpriteSize", &SpriteGIF::UseSpriteSize)
      .Field("UseSpritePivot", &SpriteGIF::UseSpritePivot)
      .Field("Loop", &SpriteGIF::Loop)
      .Field("AutoPlay", &SpriteGIF::AutoPlay);
  sprites.fields.push_back(SpriteFramesField());

  // The call makes the linker keep the object file that holds the Lua registration, which nothing
  // else here refers to.
  LinkGifLuaBindings();
}
