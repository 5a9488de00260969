/*
 * Pans by meeting the pointer's ray with the ground plane each physics step. The first pressed
 * step stores the pick and the camera position, and later steps measure from those, so errors do
 * not add up over a drag. Picks are kept relative to the camera, so its own movement does not
 * count as dragging.
 */
#include "visuals/cameras/PanCamera.h"

#include "visuals/cameras/Pointer.h"

void PanCamera::Awake() {
  if (!m_cam) m_cam = engine::Ref<engine::Camera>(GetComponent<engine::Camera>());
}

void PanCamera::SetCameraPosition(engine::Vector3 vPos) { transform()->SetPosition(vPos); }

void PanCamera::FixedUpdate() {
  if (!canMove) return;
  engine::Camera* cam = m_cam.get();
  if (!cam) return;
  const cameras::Pointer pointer = cameras::ReadPointer();
  ray = cam->ScreenPointToRay(engine::Vector3(pointer.position, 0));
  float enter = 0;
  xzPlane.Raycast(ray, enter);
  const engine::Vector3 hit = ray.GetPoint(enter);
  engine::Transform* t = transform();

  if (!pointer.pressed) {
    inTouch = false;
    return;
  }
  if (!inTouch) {
    mousePosStart = mousePosPrev = pointer.position;
    inTouch = true;
    dragged = false;
    vPickStart = vPickOld = hit - t->position();
    vCamRootPosOld = t->position();
    return;
  }
  if (pointer.touches > 1) return;  // pinches are not drags
  if (glm::length(pointer.position - mousePosStart) > DragCheckMin) {
    dragged = true;
    // A pointer that has barely moved since the last step leaves the camera still.
    if (glm::length(pointer.position - mousePosPrev) > DragCheckMin) {
      // A pick going from (2, -10, 5) to (3, -10, 5) gives (1, 0, 0), and the camera moves to its
      // start position minus that.
      CameraPanDir = (hit - t->position()) - vPickStart;
      t->SetPosition(vCamRootPosOld - CameraPanDir);
      vPickOld = hit - t->position();
    }
  } else if (dragged) {
    vPickOld = hit - t->position();
  }
  mousePosPrev = pointer.position;
}
