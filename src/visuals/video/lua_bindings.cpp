// Lua registration of VideoPlayerOptatime.
#include "engine/lua/registry.h"
#include "visuals/video/VideoPlayerOptatime.h"

LUA_BINDINGS(VisualsVideo) {
  r.Class<VideoPlayerOptatime>("VideoPlayerOptatime")
      .Base<engine::Behaviour>()
      .Property("videoPlayer", [](const VideoPlayerOptatime& o) { return o.videoPlayer.get(); },
                [](VideoPlayerOptatime& o, engine::VideoPlayer* p) { o.videoPlayer = engine::Ref<engine::VideoPlayer>(p); });
}

// Referenced by RegisterVideoComponents so the registration above is linked.
void LinkVisualsVideoLuaBindings() { (void)&LuaBind_VisualsVideo; }
