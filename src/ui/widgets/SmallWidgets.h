// Small scene widgets: per-platform visibility, a blinking element, a diamond floor of tiles and
// a sprite-sheet animation for raw images.
#pragma once

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

namespace engine {
class RawImage;
}

class VisbleControl : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "VisbleControl"; }
  bool controlIOSShow = false;
  bool controlAndroidShow = false;
  bool controlEditorShow = true;  // every other platform

  void Start() override;
};

class HideSel : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "HideSel"; }
  float hideTimer = 2;
  bool show = true;
  float delTime = 0;
  engine::Vector3 scale{1, 1, 1};

  void Awake() override;
  void Update() override;
};

class TitleBuild : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "TitleBuild"; }
  static constexpr int kRows = 30;
  static constexpr int kColumns = 30;
  engine::Ref<engine::SceneObject> parentObj;
  engine::Ref<engine::SceneObject> titleObj;
  float tileWidth = 0.496f;
  float tileHeight = 0.402f;

  void Start() override;
  // Where tile (h, l) stands in the world.
  engine::Vector3 TilePosition(int h, int l) const;
};

class RawImageAnimation : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "RawImageAnimation"; }
  int TileX = 4;
  int TileY = 4;
  float Fps = 24;
  engine::Ref<engine::RawImage> image;

  void Awake() override;
  void Update() override;
  // The cell shown at that game time, as a uv rectangle (x, y, width, height).
  engine::Vector4 UvAt(double time) const;

 private:
  bool reported_ = false;
};
