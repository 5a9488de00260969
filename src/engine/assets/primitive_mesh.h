// Meshes generated in code, so scenes can name simple shapes without shipping mesh data.
// Sizes: "Cube" 1 on each side, "Sphere" diameter 1, "Capsule" diameter 1 and height 2 along y,
// "Cylinder" diameter 1 and height 2, "Plane" 10 x 10 on the xz plane facing +y, "Quad" 1 x 1 on
// the xy plane facing -z (towards a camera looking down +z). All are centred on the origin, carry
// normals and texture coordinates, and have one triangle sub-mesh wound clockwise seen from outside.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "engine/assets/mesh.h"

namespace engine {

// The shared instance of a built-in mesh, made on first use (and again if it was destroyed);
// nullptr for a name that is not built in. Callers must not edit it: copy it first.
std::shared_ptr<Mesh> GetPrimitiveMesh(std::string_view name);

// The names GetPrimitiveMesh knows, for error messages and documentation.
std::span<const std::string_view> PrimitiveMeshNames();

}  // namespace engine
