#include "visuals/astar/GridCubes.h"

#include "engine/core/engine.h"

engine::SceneObjectPtr GridCubes::Create(engine::Vector3 position, engine::Color color, engine::SceneObject* parent) {
  if (create) return create(position, color, parent);
  if (!engine::Engine::Current()) return nullptr;
  auto cube = engine::SceneObject::Create("Cube");
  if (parent) cube->SetParent(parent, false);
  cube->transform()->SetPosition(position);
  return cube;
}

engine::Color GridCubes::ColorOf(const engine::SceneObject& cube) { return colorOf ? colorOf(cube) : engine::Color{}; }

void GridCubes::SetColor(engine::SceneObject& cube, engine::Color color) {
  if (setColor) setColor(cube, color);
}
