// Pointer events on colliders, through the main camera: a component that implements this
// interface hears about the primary mouse button and the pointer over its object's colliders.
#pragma once

namespace engine {

class MouseHandler {
 public:
  virtual ~MouseHandler() = default;
  virtual void OnMouseEnter() {}
  virtual void OnMouseOver() {}  // every frame while the pointer is over it
  virtual void OnMouseExit() {}
  virtual void OnMouseDown() {}
  virtual void OnMouseDrag() {}  // every later frame while the button pressed on it is held
  virtual void OnMouseUp() {}
  virtual void OnMouseUpAsButton() {}  // released over the collider it was pressed on
};

}  // namespace engine
