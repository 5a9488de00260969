// Lua registration of the screen adapters and small widgets.
#include "engine/lua/registry.h"
#include "engine/ui/graphic.h"
#include "ui/widgets/GrayWidgets.h"
#include "ui/widgets/ScreenAdapters.h"
#include "ui/widgets/Shop2UI.h"
#include "ui/widgets/SmallWidgets.h"
#include "ui/widgets/UGUICutRect.h"

// The macro's body builds the script side of the widgets through r, and the function it defines is
// the LuaBind_UiWidgets that the last function refers to. The quoted names are what scripts write,
// so renaming a C++ member leaves scripts working only as long as its string stays the same.
LUA_BINDINGS(UiWidgets) {
  using engine::Behaviour;
  // The anchor crosses to Lua as a plain integer. The setter clamps before the cast, so a script
  // that writes 7 gets 3 and one that writes -1 gets 0. An added enum value above 3 stays out of a
  // script's reach until the upper bound here is raised too.
  r.Class<UIPositionAdapter>("UIPositionAdapter")
      .Base<Behaviour>()
      .Property("anchor", [](const UIPositionAdapter& a) { return static_cast<int>(a.anchor); },
                [](UIPositionAdapter& a, int v) { a.anchor = static_cast<UIPositionAdapter::Anchor>(std::clamp(v, 0, 3)); })
      .Field("_rectTransform", &UIPositionAdapter::_rectTransform)
      .Field("_offset", &UIPositionAdapter::_offset)
      .Field("_isiPhoneX", &UIPositionAdapter::_isiPhoneX)
      .Field("_notchSize", &UIPositionAdapter::_notchSize)
      .Field("_uiPos", &UIPositionAdapter::_uiPos);

  // Both enums cross as integers with their own limits: 5 written to _aspectMode is stored as 2,
  // and 5 written to _stretchType as 1. The class name is spelled this way on both sides, and
  // scripts depend on that spelling.
  r.Class<AspectRatioAdpater>("AspectRatioAdpater")
      .Base<Behaviour>()
      .Field("_rectTransform", &AspectRatioAdpater::_rectTransform)
      .Property("_stretchType", [](const AspectRatioAdpater& a) { return static_cast<int>(a._stretchType); },
                [](AspectRatioAdpater& a, int v) { a._stretchType = static_cast<AspectRatioAdpater::StretchType>(std::clamp(v, 0, 1)); })
      .Property("_aspectMode", [](const AspectRatioAdpater& a) { return static_cast<int>(a._aspectMode); },
                [](AspectRatioAdpater& a, int v) { a._aspectMode = static_cast<AspectRatioAdpater::AspectMode>(std::clamp(v, 0, 2)); });

  r.Class<UGUICutRect>("UGUICutRect")
      .Base<Behaviour>()
      .Field("froms", &UGUICutRect::froms)
      .Field("to", &UGUICutRect::to);

  // Static functions only, with no base, so scripts call them on the class and need no instance.
  r.Class<UIImageGray>("UIImageGray")
      .Static("SetUIGray", [](engine::Graphic* image) { UIImageGray::SetUIGray(image); }, {"image"})
      .Static("Recovery", [](engine::Graphic* image) { UIImageGray::Recovery(image); }, {"image"})
      .Static("GetGrayMat", [] { return UIImageGray::GetGrayMat(); });

  // SetGray works on a scene object and needs no component in hand, while Gray belongs to one
  // component. The property goes through grayValue and SetGrayValue, so a script's write runs the
  // setter's code.
  r.Class<GrayGroup>("GrayGroup")
      .Base<Behaviour>()
      .Static("SetGray", [](engine::SceneObject* group, bool gray) { GrayGroup::SetGray(group, gray); }, {"group", "gray"})
      .Property("Gray", [](const GrayGroup& g) { return g.grayValue(); }, [](GrayGroup& g, bool v) { g.SetGrayValue(v); });

  r.Class<VisbleControl>("VisbleControl")
      .Base<Behaviour>()
      .Field("controlIOSShow", &VisbleControl::controlIOSShow)
      .Field("controlAndroidShow", &VisbleControl::controlAndroidShow)
      .Field("controlEditorShow", &VisbleControl::controlEditorShow);

  r.Class<HideSel>("HideSel")
      .Base<Behaviour>()
      .Field("hideTimer", &HideSel::hideTimer)
      .Field("show", &HideSel::show)
      .Field("delTime", &HideSel::delTime)
      .Field("scale", &HideSel::scale);

  r.Class<TitleBuild>("TitleBuild")
      .Base<Behaviour>()
      .Field("parentObj", &TitleBuild::parentObj)
      .Field("titleObj", &TitleBuild::titleObj)
      .Field("tileWidth", &TitleBuild::tileWidth)
      .Field("tileHeight", &TitleBuild::tileHeight);

  r.Class<RawImageAnimation>("RawImageAnimation")
      .Base<Behaviour>()
      .Field("TileX", &RawImageAnimation::TileX)
      .Field("TileY", &RawImageAnimation::TileY)
      .Field("Fps", &RawImageAnimation::Fps)
      .Field("image", &RawImageAnimation::image);

  // The action arrives by value and is moved on, which spares a second copy of the callable and
  // whatever it captured.
  r.Class<Shop2UI>("Shop2UI")
      .Base<Behaviour>()
      .Method("SetOkAction", [](Shop2UI& s, std::function<void()> action) { s.SetOkAction(std::move(action)); }, {"action"})
      .Method("OK", &Shop2UI::OK)
      .Method("No", &Shop2UI::No)
      .Method("OpenYongHu", &Shop2UI::OpenYongHu)
      .Method("OpenYinSi", &Shop2UI::OpenYinSi);
}

// Referenced by the widgets' registration so the block above is linked.
void LinkUiWidgetsLuaBindings() { (void)&LuaBind_UiWidgets; }
