// How the grid scenes make and colour their cubes (wall cubes, click targets, path markers):
// unit cube meshes drawn with a lit material of the cube's colour, with a box collider so the
// pointer reaches them through the main camera. Tests may install other hooks.
#pragma once

#include <functional>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

struct GridCubes {
  using CreateFn = std::function<engine::SceneObjectPtr(engine::Vector3 position, engine::Color color, engine::SceneObject* parent)>;
  using ColorOfFn = std::function<engine::Color(const engine::SceneObject& cube)>;
  using SetColorFn = std::function<void(engine::SceneObject& cube, engine::Color color)>;

  static inline CreateFn create;
  static inline ColorOfFn colorOf;
  static inline SetColorFn setColor;

  // A unit cube at the world position, under parent when given; null when no engine runs.
  static engine::SceneObjectPtr Create(engine::Vector3 position, engine::Color color, engine::SceneObject* parent = nullptr);
  // The colour of the cube's material (transparent black for an object without one).
  static engine::Color ColorOf(const engine::SceneObject& cube);
  static void SetColor(engine::SceneObject& cube, engine::Color color);

  static constexpr engine::Color kBlue{0, 0, 1, 1};
  static constexpr engine::Color kGray{0.5f, 0.5f, 0.5f, 1};
};
