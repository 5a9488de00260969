// Lua registration of VideoPlayer.
#include "engine/lua/registry.h"
#include "engine/ui/graphic.h"
#include "engine/video/video_player.h"

// The macro argument matters beyond this block: LinkVideoLuaBindings takes the address of
// LuaBind_Video, so renaming Video here breaks that function.
LUA_BINDINGS(Video) {
  using engine::VideoPlayer;
  // A Property given one accessor has no setter to call, as with isPlaying, frame or length; time
  // and targetRawImage are given two. The targetRawImage pair are lambdas because the member is a
  // Ref: reading hands out the plain pointer from get(), and writing wraps the incoming pointer in
  // a new Ref. The four Event entries expose members of the player under the same names they have
  // in C++.
  r.Class<VideoPlayer>("VideoPlayer")
      .Base<engine::Behaviour>()
      .Field("url", &VideoPlayer::url)
      .Field("playOnAwake", &VideoPlayer::playOnAwake)
      .Field("isLooping", &VideoPlayer::isLooping)
      .Field("targetMaterialProperty", &VideoPlayer::targetMaterialProperty)
      .Property("targetRawImage", [](const VideoPlayer& v) { return v.targetRawImage.get(); },
                [](VideoPlayer& v, engine::RawImage* i) { v.targetRawImage = engine::Ref<engine::RawImage>(i); })
      .Method("Prepare", &VideoPlayer::Prepare)
      .Method("Play", &VideoPlayer::Play)
      .Method("Pause", &VideoPlayer::Pause)
      .Method("Stop", &VideoPlayer::Stop)
      .Property("isPlaying", &VideoPlayer::isPlaying)
      .Property("isPaused", &VideoPlayer::isPaused)
      .Property("isPrepared", &VideoPlayer::isPrepared)
      .Property("time", &VideoPlayer::time, &VideoPlayer::SetTime)
      .Property("frame", &VideoPlayer::frame)
      .Property("length", &VideoPlayer::length)
      .Property("frameCount", &VideoPlayer::frameCount)
      .Property("frameRate", &VideoPlayer::frameRate)
      .Property("width", &VideoPlayer::width)
      .Property("height", &VideoPlayer::height)
      .Property("texture", &VideoPlayer::texture)
      .Event("prepareCompleted", &VideoPlayer::prepareCompleted)
      .Event("started", &VideoPlayer::started)
      .Event("loopPointReached", &VideoPlayer::loopPointReached)
      .Event("errorReceived", &VideoPlayer::errorReceived);
}

// Referenced by RegisterVideoComponents so the registration above is linked.
void LinkVideoLuaBindings() { (void)&LuaBind_Video; }
