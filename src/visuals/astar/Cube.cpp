/*
 * Turns a press into a call with the cube's cell, truncating each coordinate toward zero.
 */
#include "visuals/astar/Cube.h"

void Cube::OnMouseDown() {
  if (!mCallBack || !transform()) return;
  const engine::Vector3 p = transform()->position();
  mCallBack(static_cast<int>(p.x), static_cast<int>(p.y));
}
