/*
 * Both scripts write their setting in Start alone, so a renderer added below later is not given
 * the order.
 */
#include "visuals/cameras/DepthSettings.h"

#include "engine/render/camera.h"
#include "engine/render/renderer.h"

void CameraDepth::Start() {
  if (auto* cam = GetComponent<engine::Camera>()) cam->depthTextureMode = engine::DepthTextureMode::Depth;
}

void UIDepth::Start() {
  for (engine::Renderer* r : sceneObject()->GetComponentsInChildren<engine::Renderer>()) r->sortingOrder = order;
}
