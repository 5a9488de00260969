/*
 * Builds a radar chart's axis points and draggable handles, reads values back from the handles,
 * and fills the polygon they span. InitPoint lays out the axis ends and InitHandlers then places
 * one handle per point, so after a change of _pointCount both must run, in that order. From then
 * on the handles' positions are the live data: drags move them, GetHandlerValue projects them back
 * onto their axes, and Update marks the mesh dirty so that OnPopulateMesh follows. _handlerRadio
 * is only a starting value and is not written back.
 */
#include "visuals/radar/RadarChart.h"

#include <cmath>
#include <string>

#include "engine/assets/sprite.h"
#include "util/log/LogSystem.h"

using com::Log::plugin::log::LogSystem;
using engine::Vector2;

namespace {

constexpr float kPi = 3.14159265358979f;

// Axis end points counter-clockwise from straight up. The angle is accumulated in single
// precision, so point i is where i additions of the step put it.
std::vector<Vector2> AxisEnds(int count) {
  std::vector<Vector2> ends;
  // Guards the division below against a zero count and the size_t cast against a negative one.
  if (count < 1) return ends;
  ends.reserve(static_cast<size_t>(count));
  // Starting at a quarter turn puts axis 0 straight up. Four axes give about (0,100), (-100,0),
  // (0,-100) and (100,0).
  float theta = kPi / 2;
  const float step = 2 * kPi / static_cast<float>(count);
  for (int i = 0; i < count; ++i) {
    ends.emplace_back(RadarChart::kAxisRadius * std::cos(theta), RadarChart::kAxisRadius * std::sin(theta));
    theta += step;
  }
  return ends;
}

engine::Color32 VertexColor(const engine::Color& c) {
  // Maps a 0..1 channel to a byte: 0.5 gives 128 and 1.2 is clamped to 255. Non-finite values
  // become 0 first, since clamp would let a NaN through to lround.
  auto q = [](float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
  };
  return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

std::string NameOf(const engine::Component& c) { return c.sceneObject() ? c.sceneObject()->Name() : std::string("?"); }

}  // namespace

// ---- RadarChart

void RadarChart::InitPoint() {
  // Old points go before the count is checked, so a bad count leaves the chart with none. Points
  // whose object is already gone are skipped.
  for (auto& p : _points)
    if (engine::RectTransform* rt = p.get()) engine::DestroyImmediate(rt->sceneObject());
  _points.clear();
  if (_pointCount < 1) {
    LogSystem::ErrorT("", "{0}", "RadarChart '" + NameOf(*this) + "': _pointCount is " + std::to_string(_pointCount) +
                                     "; a chart needs at least one axis, so no points were made");
    return;
  }
  auto ends = AxisEnds(_pointCount);
  for (int i = 0; i < _pointCount; ++i) {
    auto o = engine::SceneObject::Create("Point" + std::to_string(i), true);
    o->transform()->SetParent(transform(), false);
    engine::RectTransform* rt = o->rectTransform();
    rt->anchoredPosition = ends[static_cast<size_t>(i)];
    _points.emplace_back(rt);
  }
}

void RadarChart::InitHandlers() {
  for (auto& h : _handlers)
    if (RadarChartHandler* handler = h.get()) engine::DestroyImmediate(handler->sceneObject());
  _handlers.clear();
  const std::string who = "RadarChart '" + NameOf(*this) + "': ";
  if (_pointCount < 1) {
    LogSystem::ErrorT("", "{0}", who + "_pointCount is " + std::to_string(_pointCount) +
                                     "; a chart needs at least one axis, so no handles were made");
    return;
  }
  // A matching size is not enough: a point destroyed since InitPoint leaves an empty reference,
  // which would be dereferenced when its handle is placed.
  bool pointsReady = static_cast<int>(_points.size()) == _pointCount;
  for (auto& p : _points) pointsReady = pointsReady && p;
  if (!pointsReady) {
    LogSystem::ErrorT("", "{0}", who + "there are " + std::to_string(_points.size()) + " live axis points for " +
                                     std::to_string(_pointCount) + " axes; call InitPoint before InitHandlers");
    return;
  }
  // Values are used only if there is exactly one per axis; otherwise, say four values for five
  // axes, every handle starts at its axis end, which reads as 1.
  const bool useValues = static_cast<int>(_handlerRadio.size()) == _pointCount;
  for (int i = 0; i < _pointCount; ++i) {
    auto o = engine::SceneObject::Create("Handler" + std::to_string(i), true);
    // The image must exist before the sprite and colour are set, because those setters look it up
    // and do nothing when it is missing.
    o->AddComponent<engine::Image>();
    auto* h = o->AddComponent<RadarChartHandler>();
    h->SetParent(transform());
    h->ChangeSprite(_pointSprite);
    h->ChangeColor(_pointColor);
    h->SetSize(_pointSize);
    h->SetScale({1, 1, 1});
    Vector2 pos = _points[static_cast<size_t>(i)]->anchoredPosition;
    if (useValues) {
      float v = _handlerRadio[static_cast<size_t>(i)];
      if (!std::isfinite(v)) {
        // A NaN would stay in the handle's position through every later drag.
        LogSystem::WarnT("", "{0}", who + "_handlerRadio[" + std::to_string(i) + "] is not a number; the handle sits at the centre");
        v = 0;
      }
      // Scales from the centre without clamping: on axis 0, 0.5 gives (0,50), 1.5 lies beyond the
      // end and -0.5 on the far side.
      pos *= v;
    }
    h->SetPos(pos);
    _handlers.emplace_back(h);
  }
}

float RadarChart::GetHandlerValue(int index) const {
  if (index < 0 || index >= static_cast<int>(_handlers.size())) return 0;
  RadarChartHandler* h = _handlers[static_cast<size_t>(index)].get();
  engine::RectTransform* rt = h ? h->Rect() : nullptr;
  if (!rt) return 0;
  // The axes are recomputed from the number of handles, not _pointCount, so values stay right if
  // the count is edited before a rebuild.
  auto ends = AxisEnds(static_cast<int>(_handlers.size()));
  Vector2 axis = ends[static_cast<size_t>(index)];
  // Only movement along the axis counts: on axis 0 a handle at (30,50) gives (50 * 100) / 10000 =
  // 0.5, the same as one at (0,50).
  return glm::dot(rt->anchoredPosition, axis) / glm::dot(axis, axis);
}

std::vector<float> RadarChart::GetHandlerValues() const {
  std::vector<float> out;
  // A lost handle contributes 0 instead of being left out, so entry i still belongs to axis i.
  for (int i = 0; i < static_cast<int>(_handlers.size()); ++i) out.push_back(GetHandlerValue(i));
  return out;
}

void RadarChart::SetPointSpriteName(std::string name) {
  _pointSpriteName = std::move(name);
  // The sprite is null if the name resolves to something that is not a Sprite; the name is kept
  // regardless. Existing handles keep their image until InitHandlers runs again.
  _pointSprite = std::dynamic_pointer_cast<engine::Sprite>(engine::LoadUiAsset(_pointSpriteName, "Sprite"));
}

void RadarChart::Update() {
  // The handles move under drags and scripts; the polygon follows them every frame.
  SetVerticesDirty();
}

void RadarChart::OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF& rect) {
  vh.Clear();
  const engine::Color32 c = VertexColor(color);
  const Vector2 rectMin{rect.x, rect.y}, rectSize{rect.width, rect.height};
  for (auto& ref : _handlers) {
    RadarChartHandler* h = ref.get();
    if (!h) continue;
    engine::Transform* t = h->transform();
    engine::Vector3 p = t->localPosition;
    if (engine::RectTransform* rt = h->Rect()) {
      // Where the layout puts the handle in the chart's space, known now rather than after the
      // next layout pass.
      Vector2 a = rectMin + rectSize * (rt->anchorMin + (rt->anchorMax - rt->anchorMin) * rt->pivot) + rt->anchoredPosition;
      p.x = a.x;
      p.y = a.y;
    }
    vh.AddVert(p, c, {0, 0});
  }
  // Counts vertices, not handles, because dead handles were skipped and the indices must stay
  // dense.
  const auto n = static_cast<uint32_t>(vh.currentVertCount());
  // A fan around vertex 0: five vertices give (0,2,1), (0,3,2) and (0,4,3). Writing i + 1 < n
  // avoids unsigned wrap-around at n = 0, and fewer than three vertices draw nothing.
  for (uint32_t i = 1; i + 1 < n; ++i) vh.AddTriangle(0, i + 1, i);
}

// ---- RadarChartHandler

engine::Image* RadarChartHandler::Image() {
  // A failed lookup is not remembered, so an image added later is found on the next call.
  if (!_image) _image = engine::Ref<engine::Image>(GetComponent<engine::Image>());
  return _image.get();
}

engine::RectTransform* RadarChartHandler::Rect() {
  if (!_rect && sceneObject()) _rect = engine::Ref<engine::RectTransform>(sceneObject()->rectTransform());
  return _rect.get();
}

void RadarChartHandler::SetParent(engine::Transform* parent) { transform()->SetParent(parent, false); }

void RadarChartHandler::ChangeSprite(std::shared_ptr<engine::Sprite> sprite) {
  if (auto* i = Image()) i->SetSprite(std::move(sprite));
}

void RadarChartHandler::ChangeColor(engine::Color c) {
  if (auto* i = Image()) {
    i->color = c;
    i->SetVerticesDirty();
  }
}

void RadarChartHandler::SetPos(Vector2 pos) {
  if (auto* r = Rect()) r->anchoredPosition = pos;
}

void RadarChartHandler::SetSize(Vector2 size) {
  if (auto* r = Rect()) r->sizeDelta = size;
}

void RadarChartHandler::SetScale(engine::Vector3 scale) { transform()->localScale = scale; }

// A 20 pixel movement at world scale 2 moves the handle 10 units. The x scale serves both
// directions, which assumes uniform scaling. The handle is not held to its axis; GetHandlerValue
// ignores the sideways part.
void RadarChartHandler::OnDrag(engine::PointerEventData& eventData) {
  engine::RectTransform* r = Rect();
  if (!r) return;
  const float scale = transform()->lossyScale().x;
  // A zero or broken scale has no inverse; moving by it would put an infinity in the position.
  if (scale == 0 || !std::isfinite(scale)) return;
  r->anchoredPosition += eventData.delta / scale;
}
