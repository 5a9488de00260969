// Lua registration of Draw2DUILine and Draw2DUILineType.
#include <cmath>

#include "engine/assets/texture.h"
#include "engine/lua/registry.h"
#include "engine/ui/graphic.h"
#include "visuals/lines/Draw2DUILine.h"

namespace {

// Scripts may hand in NaN channels; they count as 0.
engine::Color32 Bytes(engine::Color c) {
  // Works on the by-value copy, so the caller's colour keeps its channels. Infinities go to 0 as
  // well, not to full brightness: {NaN, 0.5, +inf, 1} becomes {0, 0.5, 0, 1}.
  for (float* v : {&c.r, &c.g, &c.b, &c.a})
    if (!std::isfinite(*v)) *v = 0;
  return engine::ToColor32(c);
}

}  // namespace

// The name given here ends up in LuaBind_Lines, the symbol LinkLineLuaBindings refers to, so the
// two must change together.
LUA_BINDINGS(Lines) {
  r.Enum<Draw2DUILineType>("Draw2DUILineType")
      .Value("Immediate", Draw2DUILineType::Immediate)
      .Value("Anim", Draw2DUILineType::Anim);

  // ListPoints and m_ListPoints return copies, so a script that edits the result must assign it
  // back through ListPoints. Setters do not redraw; ReStartToDraw shows the change. Init alone
  // reads widthPixels, heightPixels and BgColor, and ReStartToDraw calls it only while there is no
  // texture, so scripts set these three before the first draw.
  r.Class<Draw2DUILine>("Draw2DUILine")
      .Base<engine::Behaviour>()
      .Method("ReStartToDraw", &Draw2DUILine::ReStartToDraw)
      .Method("ClearPointList", &Draw2DUILine::ClearPointList)
      // Setters in the component's own spelling; reading back goes through m_ListPoints.
      .Property("ListPoints", [](const Draw2DUILine& d) { return d.m_ListPoints; },
                [](Draw2DUILine& d, std::vector<engine::Vector2> v) { d.SetListPoints(std::move(v)); })
      .Method("ListPointsArray", [](Draw2DUILine& d, std::vector<engine::Vector2> v) { d.ListPointsArray(v); }, {"points"})
      .Property("m_ListPoints", [](const Draw2DUILine& d) { return d.m_ListPoints; })
      .Property("BgImage", [](const Draw2DUILine& d) { return d.m_BgImage.get(); },
                [](Draw2DUILine& d, engine::RawImage* i) { d.SetBgImage(i); })
      .Property("m_BgImage", [](const Draw2DUILine& d) { return d.m_BgImage.get(); })
      .Property("m_BgTexture", [](const Draw2DUILine& d) { return d.m_BgTexture; })
      .Field("MainLineColor", &Draw2DUILine::MainLineColor)
      // The byte colours as the engine's float colours.
      .Property("BgColor", [](const Draw2DUILine& d) { return engine::ToColor(d.BgColor); },
                [](Draw2DUILine& d, engine::Color c) { d.BgColor = Bytes(c); })
      .Property("BaseLineColor", [](const Draw2DUILine& d) { return engine::ToColor(d.BaseLineColor); },
                [](Draw2DUILine& d, engine::Color c) { d.BaseLineColor = Bytes(c); })
      .Field("widthPixels", &Draw2DUILine::widthPixels)
      .Field("heightPixels", &Draw2DUILine::heightPixels)
      .Field("DrawLineType", &Draw2DUILine::DrawLineType)
      .Field("AnimTime", &Draw2DUILine::AnimTime)
      .Field("NeedBaseLine", &Draw2DUILine::NeedBaseLine)
      .Property("IsAnimating", &Draw2DUILine::IsAnimating);
}

// Referenced by RegisterLineComponents so the registration above is linked.
void LinkLineLuaBindings() { (void)&LuaBind_Lines; }
