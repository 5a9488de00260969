#include <stdexcept>

#include "engine/core/component_fields.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/video/video_player.h"

void LinkVideoLuaBindings();

namespace engine {

namespace {

// A component on another object of the same tree, stored as that object's {"ref": path}.
template <class C>
FieldInfo TargetField(std::string name, Ref<C> VideoPlayer::*member, const char* typeName) {
  FieldInfo f;
  f.name = name;
  f.typeName = typeName;
  f.set = [member, name, typeName](Component& c, const nlohmann::json& j) {
    Ref<SceneObject> o;
    fields::Read(j, o);
    C* target = o ? o->GetComponent<C>() : nullptr;
    if (o && !target) throw std::runtime_error(name + ": '" + o->Name() + "' has no " + typeName);
    static_cast<VideoPlayer&>(c).*member = Ref<C>(target);
  };
  f.get = [member](const Component& c, nlohmann::json& j) {
    C* target = (static_cast<const VideoPlayer&>(c).*member).get();
    fields::Write(j, target ? Ref<SceneObject>(target->sceneObject()) : Ref<SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterVideoComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterUiComponents();
  RegisterRenderComponents();
  auto& info = AddComponentType<VideoPlayer>("VideoPlayer", "Behaviour");
  ComponentTypeBuilder<VideoPlayer>(info)
      .Field("url", &VideoPlayer::url)
      .Field("playOnAwake", &VideoPlayer::playOnAwake)
      .Field("isLooping", &VideoPlayer::isLooping)
      .Field("targetMaterialProperty", &VideoPlayer::targetMaterialProperty);
  info.fields.push_back(TargetField("targetRawImage", &VideoPlayer::targetRawImage, "RawImage"));
  info.fields.push_back(TargetField("targetRenderer", &VideoPlayer::targetRenderer, "Renderer"));
  LinkVideoLuaBindings();
}

}  // namespace engine
