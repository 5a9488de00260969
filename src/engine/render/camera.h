// Cameras: projection, clearing, layer mask, depth order, viewport rectangle, target texture, and
// the conversions between world, screen (pixels from the lower left) and viewport (0..1) points.
#pragma once

#include "engine/core/rect.h"

#include <memory>
#include <vector>

#include "engine/assets/color.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/render/render_texture.h"

namespace engine {

enum class CameraClearFlags { SolidColor = 2, Depth = 3, Nothing = 4 };
enum class DepthTextureMode { None = 0, Depth = 1 };

struct Ray {
  Vector3 origin{0, 0, 0};
  Vector3 direction{0, 0, 1};
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};


class Camera : public Behaviour {
 public:
  std::string_view TypeName() const override { return "Camera"; }

  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
  int cullingMask = -1;  // bit per layer
  float depth = 0;       // lower renders first
  bool orthographic = false;
  float orthographicSize = 5;  // half the view's height in world units
  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Rect rect{0, 0, 1, 1};  // viewport inside the target, normalised
  std::shared_ptr<RenderTexture> targetTexture;
  DepthTextureMode depthTextureMode = DepthTextureMode::None;

  // The first enabled camera tagged "MainCamera" in the loaded scenes, or null.
  static Camera* main();
  // Enabled cameras in the order they render (depth, then creation).
  static std::vector<Camera*> allCameras();

  // The pixel size of what the camera draws into: its target texture, or the screen.
  Vector2 targetSize() const;
  Rect pixelRect() const;
  float aspect() const;

  Matrix4x4 worldToCameraMatrix() const;  // looks down +z (the camera's forward)
  Matrix4x4 projectionMatrix() const { return ProjectionForAspect(aspect()); }
  Matrix4x4 ProjectionForAspect(float aspect) const;
  Matrix4x4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }

  // z of a screen or viewport point is the distance in front of the camera in world units.
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Vector3 ScreenToViewportPoint(const Vector3& screen) const;
  Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
  Ray ScreenPointToRay(const Vector3& screen) const;
  Ray ViewportPointToRay(const Vector3& viewport) const;

  // The screen size every camera without a target uses (the renderer keeps it in step with the
  // frame; the platform's screen size until then).
  static Vector2 screenSize();
  static void SetScreenSize(Vector2 size);
};

}  // namespace engine
