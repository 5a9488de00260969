// Lua registration of UniGifImage, ExtGifPlayer, SpriteGIF and GifAspectRatio.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/lua/registry.h"
#include "visuals/gif/ExtGifPlayer.h"
#include "visuals/gif/GifAspectRatio.h"
#include "visuals/gif/SpriteGIF.h"
#include "visuals/gif/UniGifImage.h"

namespace {

// Binary data travels as Lua strings.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

// Exposes the components to scripts. Lambdas stand in where a C++ signature does not fit: for
// optional arguments, enums passed as ints, raw bytes and object references.
LUA_BINDINGS(Gif) {
  using engine::RawImage;
  // The mode crosses as an int. Only 1 selects HeightControlsWidth; any other number, such as 2,
  // falls back to WidthControlsHeight, so the enum never holds an undefined value.
  r.Class<GifAspectRatio>("GifAspectRatio")
      .Base<engine::Behaviour>()
      .Method("FixAspectRatio", &GifAspectRatio::FixAspectRatio, {"width", "height"})
      .Property("m_aspectRatio", [](const GifAspectRatio& a) { return a.m_aspectRatio; })
      .Property("m_mode", [](const GifAspectRatio& a) { return static_cast<int>(a.m_mode); },
                [](GifAspectRatio& a, int m) { a.m_mode = m == 1 ? GifAspectRatio::Mode::HeightControlsWidth
                                                                 : GifAspectRatio::Mode::WidthControlsHeight; });

  // The playback counters are registered with a getter alone, which leaves changes to them to Play
  // and Update. The texture list itself is not exposed, just its length as frameCount.
  r.Class<UniGifImage>("UniGifImage")
      .Base<engine::Behaviour>()
      .Method("SetGifFromUrl", [](UniGifImage& g, const std::string& url, std::optional<bool> autoPlay) {
         // A C++ default argument is not part of a member pointer, so the default of true is
         // repeated here for scripts that leave autoPlay out.
         g.SetGifFromUrl(url, autoPlay.value_or(true));
       }, {"url", "autoPlay"})
      // Scripts cannot await a host routine: this starts it on the component, as SetGifFromUrl does.
      .Method("SetGifFromUrlCoroutine", [](UniGifImage& g, const std::string& url, std::optional<bool> autoPlay) {
         // The script gets no result back from the load. It can watch nowState instead: a load
         // that succeeds ends in Ready or Playing, and one that fails to read or decode ends in
         // None.
         g.SetGifFromUrl(url, autoPlay.value_or(true));
       }, {"url", "autoPlay"})
      .Method("SetGifBytes", [](UniGifImage& g, std::string_view bytes, std::optional<bool> autoPlay) {
         // The span only views the Lua string. That is enough because SetGifBytes decodes before
         // it returns and keeps no pointer to the input. The view carries its length, so zero
         // bytes inside the GIF do not cut it short.
         g.SetGifBytes(Bytes(bytes), autoPlay.value_or(true));
       }, {"bytes", "autoPlay"})
      .Method("Play", &UniGifImage::Play)
      .Method("Pause", &UniGifImage::Pause)
      .Method("Resume", &UniGifImage::Resume)
      .Method("Stop", &UniGifImage::Stop)
      .Method("Clear", &UniGifImage::Clear)
      .Property("nowState", &UniGifImage::nowState)
      .Property("loopCount", &UniGifImage::loopCount)
      .Property("width", &UniGifImage::width)
      .Property("height", &UniGifImage::height)
      .Property("frameCount", [](const UniGifImage& g) { return static_cast<int>(g.m_gifTextureList.size()); })
      .Property("m_gifTextureIndex", [](const UniGifImage& g) { return g.m_gifTextureIndex; })
      .Property("m_nowLoopCount", [](const UniGifImage& g) { return g.m_nowLoopCount; })
      .Property("m_delayTime", [](const UniGifImage& g) { return g.m_delayTime; })
      .Property("m_rawImage", [](const UniGifImage& g) { return g.m_rawImage.get(); },
                [](UniGifImage& g, RawImage* raw) { g.m_rawImage = engine::Ref<RawImage>(raw); })
      .Property("m_imgAspectCtrl", [](const UniGifImage& g) { return g.m_imgAspectCtrl.get(); },
                [](UniGifImage& g, GifAspectRatio* a) { g.m_imgAspectCtrl = engine::Ref<GifAspectRatio>(a); })
      .Field("m_loadOnStart", &UniGifImage::m_loadOnStart)
      .Field("m_loadOnStartUrl", &UniGifImage::m_loadOnStartUrl)
      .Field("m_outputDebugLog", &UniGifImage::m_outputDebugLog);

  // Names for the values that nowState returns; a state added to the C++ enum needs an entry here
  // too.
  r.Enum<UniGifImage::State>("UniGifImage.State")
      .Value("None", UniGifImage::State::None)
      .Value("Loading", UniGifImage::State::Loading)
      .Value("Ready", UniGifImage::State::Ready)
      .Value("Playing", UniGifImage::State::Playing)
      .Value("Pause", UniGifImage::State::Pause);

  r.Class<ExtGifPlayer>("ExtGifPlayer").Base<engine::Behaviour>().Field("gif", &ExtGifPlayer::gif);

  // The playback fields are bound directly, so writing them runs no code: assigning index does not
  // change the picture by itself, whereas SetFrame stops playback and shows the sprite at once.
  r.Class<SpriteGIF>("SpriteGIF")
      .Base<engine::Behaviour>()
      .Method("Play", &SpriteGIF::Play)
      .Method("Stop", &SpriteGIF::Stop)
      .Method("SetFrame", &SpriteGIF::SetFrame, {"frame"})
      .Method("AddFrame", [](SpriteGIF& g, std::shared_ptr<engine::Sprite> sprite, float time) {
         // The list shares ownership of the sprite, which therefore stays alive as long as its
         // frame does; time is in seconds.
         g.frames.push_back({std::move(sprite), time});
       }, {"sprite", "time"})
      .Property("frameCount", [](const SpriteGIF& g) { return static_cast<int>(g.frames.size()); })
      .Field("UseSpriteSize", &SpriteGIF::UseSpriteSize)
      .Field("UseSpritePivot", &SpriteGIF::UseSpritePivot)
      .Field("Loop", &SpriteGIF::Loop)
      .Field("AutoPlay", &SpriteGIF::AutoPlay)
      .Field("index", &SpriteGIF::index)
      .Field("time", &SpriteGIF::time)
      .Field("total", &SpriteGIF::total)
      .Field("playing", &SpriteGIF::playing);
}

// Referenced by RegisterGifComponents so the registration above is linked.
void LinkGifLuaBindings() { (void)&LuaBind_Gif; }
