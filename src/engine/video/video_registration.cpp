/*
 * Makes the video player available to scene data by type name, with its settable fields, and links
 * its Lua bindings. Repeated calls do nothing.
 */
#include <stdexcept>

#include "engine/core/component_fields.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/video/video_player.h"

void LinkVideoLuaBindings();

namespace engine {

namespace {

}  // namespace

void RegisterVideoComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  // The types that the two reference fields below name, RawImage and Renderer, belong to these
  // groups, so both groups are registered before the player.
  RegisterUiComponents();
  RegisterRenderComponents();
  auto& info = AddComponentType<VideoPlayer>("VideoPlayer", "Behaviour");
  ComponentTypeBuilder<VideoPlayer>(info)
      .Field("url", &VideoPlayer::url)
      .Field("playOnAwake", &VideoPlayer::playOnAwake)
      .Field("isLooping", &VideoPlayer::isLooping)
      .Field("targetMaterialProperty", &VideoPlayer::targetMaterialProperty);
  info.fields.push_back(fields::ComponentRefField("targetRawImage", &VideoPlayer::targetRawImage, "RawImage"));
  info.fields.push_back(fields::ComponentRefField("targetRenderer", &VideoPlayer::targetRenderer, "Renderer"));
  LinkVideoLuaBindings();
}

}  // namespace engine
