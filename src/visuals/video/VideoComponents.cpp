/*
 * Registers the video component types once and describes the videoPlayer field by hand, since its
 * data names a scene object while the member refers to a component on it.
 */
#include "visuals/video/VideoComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "visuals/video/VideoPlayerOptatime.h"

void LinkVisualsVideoLuaBindings();

void RegisterVisualsVideoComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterVideoComponents();
  auto& info = engine::AddComponentType<VideoPlayerOptatime>("VideoPlayerOptatime", "Behaviour");
  engine::FieldInfo f;
  f.name = "videoPlayer";
  f.typeName = "VideoPlayer";
  // An empty reference clears the field, but an object without a VideoPlayer throws, so a wrong
  // path is reported rather than lost.
  f.set = [](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    engine::VideoPlayer* p = o ? o->GetComponent<engine::VideoPlayer>() : nullptr;
    if (o && !p) throw std::runtime_error("videoPlayer: '" + o->Name() + "' has no VideoPlayer");
    static_cast<VideoPlayerOptatime&>(c).videoPlayer = engine::Ref<engine::VideoPlayer>(p);
  };
  // Writes the player's owning object, the form the setter reads back.
  f.get = [](const engine::Component& c, nlohmann::json& j) {
    engine::VideoPlayer* p = static_cast<const VideoPlayerOptatime&>(c).videoPlayer.get();
    engine::fields::Write(j, p ? engine::Ref<engine::SceneObject>(p->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  info.fields.push_back(std::move(f));
  LinkVisualsVideoLuaBindings();
}
