// A filled radar (spider) chart: N axes evenly round a circle, one draggable handle per axis, and
// a polygon through the handles that the chart draws as its own mesh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

class RadarChartHandler;

class RadarChart : public engine::Image {
 public:
  std::string_view TypeName() const override { return "RadarChart"; }

  // Axis end points sit on a circle of this radius (UI units).
  static constexpr float kAxisRadius = 100.0f;

  int _pointCount = 0;
  std::vector<engine::Ref<engine::RectTransform>> _points;
  engine::Vector2 _pointSize{10, 10};
  std::shared_ptr<engine::Sprite> _pointSprite;
  std::string _pointSpriteName;  // the scene's name for the sprite, resolved by the asset loader
  engine::Color _pointColor{1, 1, 1, 1};
  std::vector<float> _handlerRadio;
  std::vector<engine::Ref<RadarChartHandler>> _handlers;

  // Rebuilds the axis end points "Point0".."PointN-1". A count below 1 logs an error and leaves
  // no points.
  void InitPoint();
  // Rebuilds the handles "Handler0".."HandlerN-1" at their values. Needs the N points of
  // InitPoint; without them it logs an error and builds none.
  void InitHandlers();

  // The value a handle shows now: its position projected on its axis, as a fraction of the axis
  // length (negative past the centre). 0 for an index without a live handle.
  float GetHandlerValue(int index) const;
  std::vector<float> GetHandlerValues() const;

  void SetPointSpriteName(std::string name);
  std::string pointSpriteNameValue() const { return _pointSpriteName; }

  void Update() override;
  void OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF& rect) override;
};

// The component on each handle: its image and rectangle, found on first use and kept.
class RadarChartHandler : public engine::Behaviour, public engine::IDragHandler {
 public:
  std::string_view TypeName() const override { return "RadarChartHandler"; }

  engine::Image* Image();
  engine::RectTransform* Rect();

  void SetParent(engine::Transform* parent);
  void ChangeSprite(std::shared_ptr<engine::Sprite> sprite);
  void ChangeColor(engine::Color color);
  // Anchored position.
  void SetPos(engine::Vector2 pos);
  void SetSize(engine::Vector2 size);
  void SetScale(engine::Vector3 scale);

  // Moves by the pointer's movement in screen pixels, undone by the handle's world scale so the
  // handle follows the finger whatever the canvas scale.
  void OnDrag(engine::PointerEventData& eventData) override;

 private:
  engine::Ref<engine::Image> _image;
  engine::Ref<engine::RectTransform> _rect;
};
