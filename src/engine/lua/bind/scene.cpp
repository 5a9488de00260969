// Copies of live objects and prefabs.
#include <stdexcept>
#include <string>

#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/scene/scene_loading.h"

namespace engine::lua::bind {

void BindScene(Registry& r) {
  // Object.Instantiate(original, parent): added to the class the core binding declared.
  r.Class<Object>("Object").Static("Instantiate", [](Object* original, Transform* parent) -> SceneObject* {
    if (!original) throw std::invalid_argument("original is nil");
    // Components stand for their scene object.
    Object* source = original;
    if (auto* c = dynamic_cast<Component*>(original)) source = c->sceneObject();
    SceneObject* into = parent ? parent->sceneObject() : nullptr;
    SceneObjectPtr copy = source ? InstantiateObject(source->shared_from_this(), into) : nullptr;
    if (!copy) throw std::invalid_argument("cannot instantiate a " + std::string(original->TypeName()));
    // The scene holds the copy; Lua keeps a weak handle.
    return copy.get();
  }, {"original", "parent"});
}

}  // namespace engine::lua::bind
