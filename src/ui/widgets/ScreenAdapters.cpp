/*
 * Adjusts rectangle transforms to the screen, by two separate components. UIPositionAdapter
 * records its resting position in Awake, asks the scripts about a notch, and from Start on shifts
 * the element from that position. AspectRatioAdpater turns the screen's aspect ratio into a scale
 * and applies it either as a local scale or as offsets around the design size. Both find their
 * rectangle through OwnRect and repeat the fit each frame only in the editor.
 */
#include "ui/widgets/ScreenAdapters.h"

#include <lua.hpp>

#include <string>

#include "engine/core/console.h"
#include "engine/lua/stack.h"
#include "engine/platform/platform.h"
#include "engine/ui/canvas.h"
#include "ui/widgets/UiWidgetsComponents.h"

namespace {

using engine::Vector2;

// A notch size from Lua: a bound Vector2, or a table with x and y.
std::optional<Vector2> ToVector2(const engine::lua::Value& v) {
  if (!v.isReference()) return std::nullopt;
  const auto& ref = v.asReference();
  lua_State* L = ref.state();
  if (!L) return std::nullopt;
  // The top is saved so that one lua_settop drops whatever was pushed, whichever branch ran.
  const int top = lua_gettop(L);
  std::optional<Vector2> out;
  if (ref.Push(L)) {
    // The class info is tested first, so MatchObject is not called with a null one.
    if (engine::lua::ClassTag<Vector2>::info && engine::lua::MatchObject(L, -1, engine::lua::ClassTag<Vector2>::info) > 0) {
      out = *static_cast<Vector2*>(engine::lua::CheckObject(L, -1, engine::lua::ClassTag<Vector2>::info));
    } else if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "x");
      // The table has moved to -2 because x now lies on top; afterwards x is at -2 and y at -1.
      lua_getfield(L, -2, "y");
      if (lua_isnumber(L, -2) && lua_isnumber(L, -1))
        out = Vector2(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
    }
  }
  lua_settop(L, top);
  return out;
}

// A rectangle already in the slot wins; otherwise the component's own is looked up and cached
// there. Null when neither exists.
engine::RectTransform* OwnRect(engine::Ref<engine::RectTransform>& slot, const engine::Component& c) {
  if (auto* rt = slot.get()) return rt;
  auto* rt = c.sceneObject() ? c.sceneObject()->rectTransform() : nullptr;
  if (rt) slot = engine::Ref<engine::RectTransform>(rt);
  return rt;
}

}  // namespace

Vector2 UIPositionAdapter::Direction(Anchor a) {
  switch (a) {
    case Anchor::Up: return {0, 1};
    case Anchor::Down: return {0, -1};
    case Anchor::Left: return {-1, 0};
    case Anchor::Right: return {1, 0};
  }
  return {0, 0};
}

void UIPositionAdapter::Awake() {
  engine::RectTransform* rt = OwnRect(_rectTransform, *this);
  // The baseline for Adapt. It has to be read before the first shift, or the shift would become
  // part of it.
  if (rt) _uiPos = rt->anchoredPosition;
  try {
    AskNotch();
  } catch (const std::exception& e) {
    // A failing script leaves the element where the layout put it.
    engine::Console::Error(std::string("UIPositionAdapter: the notch query failed: ") + e.what());
  }
}

void UIPositionAdapter::AskNotch() {
  const WidgetScriptCall& call = UiWidgetsScriptCall();
  if (!call) return;
  auto isNotch = call("SystemInfoUtil", "IsiPhoneX");
  // Without an answer, _isiPhoneX keeps the value it had, which may come from the scene data.
  if (!isNotch || isNotch->empty()) return;
  const auto& flag = isNotch->front();
  if (!flag.isBool()) {
    // Scripts answer a boolean; anything else would be a guess at what they meant.
    engine::Console::Error("SystemInfoUtil.IsiPhoneX did not answer a boolean; the element stays where it is");
    return;
  }
  // Set before the size is asked for, so Adapt still applies _offset when no size comes back.
  _isiPhoneX = flag.asBool();
  auto size = call("SystemInfoUtil", "GetiPhoneXNotchSize");
  std::optional<Vector2> notch = size && !size->empty() ? ToVector2(size->front()) : std::nullopt;
  if (!notch) {
    engine::Console::Error("SystemInfoUtil.GetiPhoneXNotchSize did not answer a Vector2; the notch counts as 0");
    return;
  }
  _notchSize = *notch;
}

void UIPositionAdapter::Start() { Adapt(); }

void UIPositionAdapter::Update() {
  if (engine::Platform::IsEditor()) Adapt();
}

void UIPositionAdapter::Adapt() {
  if (!_isiPhoneX) return;
  engine::RectTransform* rt = OwnRect(_rectTransform, *this);
  if (!rt) return;
  // Computed from _uiPos, not from the current position, so repeated calls don't add up. With
  // anchor Left, _uiPos.x 100, a notch of 80 and _offset 10, x becomes 100 - 90 = 10.
  rt->anchoredPosition = _uiPos + Direction(anchor) * (_notchSize.x + _offset);
}

// Divides the larger ratio by the smaller, so the result is never below 1. A 2400 x 1080 screen
// has r = 2.222 and gets 1.25 + 0.001 = 1.251; 1440 x 1080 has r = 1.333 and gets about 1.334. The
// height must not be zero, which Adapt checks first.
float AspectRatioAdpater::ScaleFor(float screenWidth, float screenHeight) {
  const float r = screenWidth / screenHeight;
  if (r == _defaultAspectRatio) return 1.0f;
  // The small excess hides the hairline a rounded scale would leave at the edges.
  if (r > _defaultAspectRatio) return r / _defaultAspectRatio + 0.001f;
  return _defaultAspectRatio / r + 0.001f;
}

void AspectRatioAdpater::Awake() { Adapt(); }

void AspectRatioAdpater::Update() {
  if (engine::Platform::IsEditor()) Adapt();
}

void AspectRatioAdpater::Adapt() {
  const Vector2 screen = engine::CanvasUpdate::ScreenSize();
  if (screen.y == 0) {
    engine::Console::Log("screenHeight:" + std::to_string(static_cast<int>(screen.y)));
    return;
  }
  engine::RectTransform* rt = OwnRect(_rectTransform, *this);
  if (!rt) return;
  const float s = ScaleFor(screen.x, screen.y);
  Vector2 scale(s, s);
  // Height keeps the current x scale and Width the current y scale. Both are read here, before
  // localScale is overwritten below.
  if (_aspectMode == AspectMode::Height) scale.x = rt->localScale.x;
  if (_aspectMode == AspectMode::Width) scale.y = rt->localScale.y;
  if (_stretchType == StretchType::Scale) {
    rt->localScale = {scale.x, scale.y, 1};
  } else {
    // The scale goes into the offsets instead, so localScale is reset to keep it from counting
    // twice.
    rt->localScale = {1, 1, 1};
    // Half the scaled design size on each side: a scale of 1.251 on both axes gives offsets of
    // plus and minus (1200.96, 675.54).
    const Vector2 half(scale.x * _defaultScreenWidth / 2, scale.y * _defaultScreenHeight / 2);
    rt->SetOffsetMax(half);
    rt->SetOffsetMin(-half);
  }
}
