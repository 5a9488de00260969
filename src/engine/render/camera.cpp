/*
 * Works out what a camera sees and converts points between world, viewport and screen. Going out,
 * a world point passes through the view and projection matrices to a viewport point, which
 * pixelRect then scales to pixels. Coming back, ViewportToWorldPoint rebuilds the camera-space
 * point from the field of view or orthographic size instead of inverting the projection, so both
 * directions must change together. Cameras without a target texture share one screen size, kept in
 * g_screen.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/engine.h"

namespace engine {

namespace {

Vector2 g_screen{0, 0};

// Rotation and position only: a camera's scale does not stretch what it sees.
Matrix4x4 CameraToWorld(const Transform& t) {
  return glm::translate(Matrix4x4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
}

}  // namespace

Vector2 Camera::screenSize() {
  // Until both sides are positive a portrait default is used, so sizes derived from it do not
  // start at zero.
  if (g_screen.x > 0 && g_screen.y > 0) return g_screen;
  return {1080, 1920};
}

void Camera::SetScreenSize(Vector2 size) { g_screen = size; }

Camera* Camera::main() {
  for (SceneObject* o : SceneObject::FindGameObjectsWithTag("MainCamera"))
    if (auto* c = o->GetComponent<Camera>(); c && c->isActiveAndEnabled()) return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  Engine* e = Engine::Current();
  if (!e) return out;
  for (Scene* s : e->loadedScenes())
    for (auto& root : s->roots())
      for (Camera* c : root->GetComponentsInChildren<Camera>())
        if (c->isActiveAndEnabled()) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

Vector2 Camera::targetSize() const {
  if (targetTexture) return {static_cast<float>(targetTexture->width()), static_cast<float>(targetTexture->height())};
  return screenSize();
}

Rect Camera::pixelRect() const {
  Vector2 s = targetSize();
  float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
  // The far edges are clamped rather than the size: a rect with x 0.5 and width 1 on a target 1080
  // pixels wide gives x0 0.5 and x1 1, so 540 pixels starting at 540.
  float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
  return {x0 * s.x, y0 * s.y, std::max(0.0f, x1 - x0) * s.x, std::max(0.0f, y1 - y0) * s.y};
}

float Camera::aspect() const {
  Rect r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

// A point 5 units ahead gets z -5 here, the sign glm's projections expect; WorldToViewportPoint
// negates it back into a distance.
Matrix4x4 Camera::worldToCameraMatrix() const {
  // Camera space is GL-style (looking down -z) while the camera's forward is its +z.
  return glm::scale(Matrix4x4(1.0f), Vector3(1, 1, -1)) * glm::inverse(CameraToWorld(*transform()));
}

Matrix4x4 Camera::ProjectionForAspect(float a) const {
  if (orthographic) {
    float h = orthographicSize, w = h * a;
    return glm::ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
  }
  return glm::perspective(glm::radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  glm::vec4 view = worldToCameraMatrix() * glm::vec4(world, 1.0f);
  glm::vec4 clip = projectionMatrix() * view;
  float w = orthographic ? 1.0f : clip.w;
  if (w == 0) w = 1e-7f;
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, -view.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& vp) const {
  float nx = vp.x * 2 - 1, ny = vp.y * 2 - 1, z = vp.z;
  Vector3 local;
  if (orthographic) {
    local = {nx * orthographicSize * aspect(), ny * orthographicSize, z};
  } else {
    // Half the view's height at distance 1: at 60 degrees t is about 0.577, so the top edge at
    // distance 10 lies 5.77 units up.
    float t = std::tan(glm::radians(fieldOfView) * 0.5f);
    local = {nx * z * t * aspect(), ny * z * t, z};
  }
  return Vector3(CameraToWorld(*transform()) * glm::vec4(local, 1.0f));
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& s) const {
  Rect r = pixelRect();
  return {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z};
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& v) const {
  Rect r = pixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(const Vector3& vp) const {
  Vector3 a = ViewportToWorldPoint({vp.x, vp.y, nearClipPlane});
  // A second point one unit deeper gives the direction for both projections: parallel rays when
  // orthographic, fanning out in perspective.
  Vector3 b = ViewportToWorldPoint({vp.x, vp.y, nearClipPlane + 1});
  return {a, glm::normalize(b - a)};
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

}  // namespace engine
